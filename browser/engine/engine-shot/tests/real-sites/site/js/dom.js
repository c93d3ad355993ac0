// Builds the swatch grid, then restyles it: classes, inline styles, moved,
// cloned, replaced and removed nodes.
const grid = document.getElementById("grid");
const colours = ["#d2452c", "#e8a33d", "#f2d649", "#7dbb4c", "#2f9c8f", "#2e6fb7",
  "#5b4aa6", "#a64a8f", "#603d2d", "#8c8c8c", "#1d3a4f", "#c7d9e8"];
colours.forEach((colour, i) => {
  const box = document.createElement("div");
  box.className = "box";
  box.style.backgroundColor = colour;
  box.dataset.index = String(i);
  grid.appendChild(box);
});
for (const box of grid.querySelectorAll(".box")) {
  const i = Number(box.dataset.index);
  if (i % 3 === 2) box.classList.add("tall");
  if (i === 4) box.classList.toggle("framed");
  if (i === 7) box.setAttribute("style", "background-color: #222222; width: 60px");
}
// The last swatch moves to the front, the second is replaced by a copy of the
// fourth, the tenth goes away.
grid.insertBefore(grid.lastElementChild, grid.firstElementChild);
const copy = grid.children[4].cloneNode(true);
copy.style.backgroundColor = "#ffffff";
grid.replaceChild(copy, grid.children[2]);
grid.removeChild(grid.children[10]);

const strips = document.getElementById("strips");
["accent", "calm", "sun", "plum"].forEach((name, i) => {
  const strip = document.createElement("div");
  strip.className = "strip " + name;
  strip.style.width = (200 + i * 150) + "px";
  strips.append(strip);
});
document.getElementById("title").textContent = "Swatches: " + grid.children.length;
document.getElementById("note").textContent = grid.children.length + " swatches, " + strips.childElementCount + " strips";
