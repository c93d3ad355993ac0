// Nested loops over plain arrays.
var a = [], b = [];
for (var k = 0; k < 1000; k = k + 1) { a.push(k % 13); b.push(k % 7); }
var s = 0;
for (var i = 0; i < 700; i = i + 1) {
  var x = a[i];
  for (var j = 0; j < 1000; j = j + 1) { s = s + x * b[j]; }
}
print(s);
