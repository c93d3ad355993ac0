// Sort with a comparator: 2,000 pseudo-random numbers, ten times.
var seed = 1;
var result = 0;
for (var round = 0; round < 10; round++) {
  var a = [];
  for (var i = 0; i < 2000; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    a.push(seed % 10000);
  }
  a.sort(function (x, y) { return x - y; });
  result += a[0] + a[1999];
}
