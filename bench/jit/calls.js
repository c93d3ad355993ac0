// A loop calling a small function and a method.
function add(p, q) { return p + q * 2; }
var pt = {x: 3, y: 4, dot: function (k) { return this.x * k + this.y; }};
var t = 0;
for (var i = 0; i < 800000; i = i + 1) { t = (add(t, i) + pt.dot(i)) % 1000003; }
print(t);
