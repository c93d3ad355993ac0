// The product logo in each accent colour.
import amber from "logo:amber";
import emerald from "logo:emerald";
import indigo from "logo:indigo";
import rose from "logo:rose";
import sky from "logo:sky";
import violet from "logo:violet";

export const LOGOS = { indigo, sky, emerald, rose, amber, violet } as const;
export type Accent = keyof typeof LOGOS;
