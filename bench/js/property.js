// Property reads and writes on a few plain objects in a loop.
var o = { a: 1, b: 2, c: 3 };
var p = { x: 0, y: 0 };
var sum = 0;
for (var i = 0; i < 100000; i++) {
  o.a = o.b + i;
  p.x = o.a - o.c;
  p.y = p.x + o.b;
  sum += p.y;
}
var result = sum;
