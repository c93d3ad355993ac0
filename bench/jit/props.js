// Property updates on plain objects.
var o = {x: 0, y: 1000000, z: 0};
for (var i = 0; i < 1200000; i = i + 1) { o.x = o.x + i; o.y = o.y - 1; o.z = o.x % 1000; }
print(o.x + " " + o.y + " " + o.z);
