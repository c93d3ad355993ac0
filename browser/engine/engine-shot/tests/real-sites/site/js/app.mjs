// The module page's entry point: shapes from shapes.mjs, counted in the title.
import { Shape, SIZES } from "./shapes.mjs";
import * as palette from "./palette.mjs";

const holder = document.getElementById("shapes");
SIZES.forEach((size, i) => holder.append(new Shape(i % 2 ? "ring" : "square", size).element(i)));
document.getElementById("heading").textContent = `Shapes: ${holder.children.length} of ${Object.keys(palette.PALETTE).length}`;
