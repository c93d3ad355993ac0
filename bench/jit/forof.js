// for-of over a plain array, read in place with its length read at each step.
var a = [];
for (var i = 0; i < 150000; i = i + 1) a.push(i * 0.5);
var s = 0;
for (var r = 0; r < 10; r = r + 1) { for (const x of a) { s = s + x; } }
print(s);
