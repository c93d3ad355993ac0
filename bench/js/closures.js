// Closures: make a function per step and call it.
function adder(x) { return function (y) { return x + y; }; }
function counter() { var n = 0; return function () { n += 1; return n; }; }
var sum = 0;
var c = counter();
for (var i = 0; i < 40000; i++) {
  sum += adder(i)(1) + c();
}
var result = sum;
