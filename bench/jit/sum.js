// Numeric sums over a var counter.
var s = 0, t = 0;
for (var i = 0; i < 1500000; i = i + 1) { s = s + i * 0.5; t = t - (i & 7); }
print(s + " " + t);
