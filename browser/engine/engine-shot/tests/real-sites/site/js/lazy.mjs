// Imported at run time by the loader page, outside any static module graph.
import { PALETTE } from "./palette.mjs";

export function describe() {
  return `${Object.keys(PALETTE).length} colours`;
}
