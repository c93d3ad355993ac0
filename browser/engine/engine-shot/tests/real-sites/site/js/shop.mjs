// The shop page: products from the server, the current tab marked, opening
// hours in the footer.
import colourAt from "./palette.mjs";

document.querySelector(".menu .tab:nth-child(2)").classList.add("current");
document.querySelector(".hero .banner").style.borderLeft = `12px solid ${colourAt(0)}`;
fetch("data/products.json")
  .then((response) => response.json())
  .then((data) => {
    const holder = document.getElementById("products");
    for (const product of data.products) {
      const card = document.createElement("div");
      card.className = product.sale ? "product sale" : "product";
      card.style.backgroundColor = product.colour;
      holder.append(card);
    }
    document.getElementById("footer").textContent = `Open daily, ${data.hours}; ${data.products.length} products`;
  });
