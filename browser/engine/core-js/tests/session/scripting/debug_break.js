var total = 0;

// the loop
for (var i = 0; i < 3; i++) {
  total += i;
}
console.log("total " + total);
