// Shape elements built from the palette.
import colourAt from "./palette.mjs";

export class Shape {
  constructor(kind, size) {
    this.kind = kind;
    this.size = size;
  }
  element(i) {
    const el = document.createElement("div");
    el.className = "shape" + (this.kind === "ring" ? " ring" : "");
    el.style.width = this.size + "px";
    el.style.height = this.size + "px";
    el.style.backgroundColor = colourAt(i);
    return el;
  }
}

export const SIZES = [40, 60, 80, 100, 120, 140];
