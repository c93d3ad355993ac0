// The accent logos, drawn from logo.svg at build time: the URL of each PNG.
declare module "logo:*" {
  const url: string;
  export default url;
}
