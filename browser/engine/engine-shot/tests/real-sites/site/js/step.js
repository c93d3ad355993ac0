// One link of the loader page's chain: draws its step, then inserts the next
// link from a timer.
(function () {
  const n = (window.loaderSteps = (window.loaderSteps || 0) + 1);
  const box = document.createElement("div");
  box.className = "step";
  box.style.background = ["#d2452c", "#e8a33d", "#2f9c8f", "#2e6fb7", "#a64a8f"][n - 1];
  document.getElementById("steps").appendChild(box);
  if (n < 5) {
    setTimeout(() => {
      const script = document.createElement("script");
      script.src = `js/step.js?${n + 1}`;
      document.head.appendChild(script);
    }, 5);
  } else {
    note("chain", `${n} steps`);
  }
})();
