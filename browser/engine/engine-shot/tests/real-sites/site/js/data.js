// Fills the page from its server: fetch() for the items, XMLHttpRequest for
// the bar lengths, fetch().text() for the status line.
const status = [];
fetch("data/items.json")
  .then((response) => response.json())
  .then((items) => {
    const list = document.getElementById("items");
    for (const item of items) {
      const card = document.createElement("div");
      card.className = "item";
      const chip = document.createElement("div");
      chip.className = "chip";
      chip.style.background = item.colour;
      const name = document.createElement("p");
      name.className = "name";
      name.textContent = item.name;
      card.append(chip, name);
      list.append(card);
    }
    status.push(items.length + " items");
    show();
  });

const request = new XMLHttpRequest();
request.open("GET", "data/bars.json");
request.onload = () => {
  const bars = JSON.parse(request.responseText);
  const holder = document.getElementById("bars");
  bars.forEach((length) => {
    const bar = document.createElement("div");
    bar.style.width = length * 8 + "px";
    holder.appendChild(bar);
  });
  status.push(bars.length + " bars");
  show();
};
request.send();

fetch("data/motto.txt")
  .then((response) => response.text())
  .then((text) => {
    status.push(text.trim());
    show();
  });

function show() {
  document.getElementById("status").textContent = status.slice().sort().join(" / ");
}
