// Math methods in a loop.
var s = 0;
for (var i = 0; i < 900000; i = i + 1) { s = s + Math.sqrt(i) + Math.floor(i / 3) - Math.abs(Math.sin(i)); }
print(s);
