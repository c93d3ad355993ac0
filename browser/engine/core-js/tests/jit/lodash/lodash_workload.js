var out = [];
function rnd(seed) { var x = seed; return function () { x = (x * 1103515245 + 12345) % 2147483648; return x / 2147483648; }; }
var r = rnd(7);
var data = [];
for (var i = 0; i < 300; i = i + 1) data.push({id: i, v: Math.floor(r() * 1000), s: "k" + (i % 17), f: r() - 0.5});
var nums = [];
for (var j = 0; j < 500; j = j + 1) nums.push(Math.floor(r() * 100) - 50);
for (var round = 0; round < 40; round = round + 1) {
  out.push(_.sum(nums), _.max(nums), _.min(nums), _.mean(nums).toFixed(6));
  out.push(JSON.stringify(_.chunk(nums.slice(0, 12), 5)));
  out.push(_.uniq(nums).length, _.sortBy(nums).slice(0, 5).join(), _.difference(nums, [1, 2, 3]).length);
  out.push(JSON.stringify(_.countBy(data, "s")).length, _.groupBy(data, function (d) { return d.v % 7; })[3].length);
  out.push(_.map(_.filter(data, function (d) { return d.v > 500; }), "id").length);
  out.push(_.reduce(data, function (a, d) { return a + d.f; }, 0).toFixed(8));
  out.push(JSON.stringify(_.pick(data[round], ["id", "s"])), JSON.stringify(_.omit(data[round], ["f"])));
  out.push(_.camelCase("hello world " + round), _.padStart("" + round, 5, "0"), _.kebabCase("Foo Bar" + round));
  out.push(_.clamp(round * 10, 50, 300), _.round(data[round].f, 3), _.range(0, round, 3).join());
  out.push(_.flatten([[1, 2], [3, [4]], round]).length, _.zip([1, 2], ["a", "b"]).join(";"));
  out.push(JSON.stringify(_.merge({a: {b: round}}, {a: {c: 2}})), _.isEqual({x: [1, round]}, {x: [1, round]}));
  nums[round] = round * 3;
}
print(out.join("\n"));
