// The colours the module pages share.
export const PALETTE = {
  rust: "#d2452c",
  amber: "#e8a33d",
  teal: "#2f9c8f",
  azure: "#2e6fb7",
  plum: "#a64a8f",
};

export function describe(count) {
  return `${count} blocks in ${Object.keys(PALETTE).length} colours`;
}

export default function colourAt(i) {
  const values = Object.values(PALETTE);
  return values[i % values.length];
}
