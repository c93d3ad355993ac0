// A lodash pipeline: the driver (bench/js_workloads_compare.sh) puts lodash's
// source in front of this program, bound to `_`. Orders are generated, then
// filtered, mapped, grouped, sorted, counted, chunked and reduced through
// lodash's chains and collection functions; prints a checksum.
var out = typeof print === "function" ? print : console.log;

var seed = 11;
function rand() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
var regions = ["north", "south", "east", "west", "central"];
var products = ["apple", "pear", "plum", "fig", "kiwi", "lime", "date", "nut"];
var orders = _.times(3000, function (i) {
  return {
    id: i,
    region: regions[Math.floor(rand() * regions.length)],
    product: products[Math.floor(rand() * products.length)],
    quantity: 1 + Math.floor(rand() * 20),
    price: Math.floor(rand() * 10000) / 100,
    tags: _.sampleSize ? [products[i % 8], regions[i % 5]] : []
  };
});

var checksum = 0;
function mix(n) { checksum = (checksum * 31 + Math.floor(n)) % 1000000007; }

for (var round = 0; round < 3; round++) {
  var totals = _.chain(orders)
    .filter(function (o) { return o.quantity > round; })
    .map(function (o) { return _.assign({}, o, { total: o.quantity * o.price }); })
    .groupBy("region")
    .mapValues(function (list) { return _.sumBy(list, "total"); })
    .value();
  _.forEach(_.keys(totals).sort(), function (k) { mix(totals[k]); });

  var top = _.chain(orders)
    .sortBy(["product", function (o) { return -o.price; }, "id"])
    .uniqBy("product")
    .map("id")
    .value();
  _.forEach(top, mix);

  var counts = _.countBy(orders, function (o) { return o.product + "/" + o.region; });
  _.forEach(_.sortBy(_.toPairs(counts), 0), function (pair) { mix(pair[1] + pair[0].length); });

  var chunks = _.chunk(_.map(orders, "quantity"), 7);
  mix(_.reduce(chunks, function (acc, c) { return acc + _.max(c) - _.min(c); }, 0));

  var flat = _.flatMap(_.take(orders, 500), function (o) { return o.tags; });
  mix(_.uniq(flat).length + _.size(_.keyBy(orders, "id")));

  var picked = _.map(_.filter(orders, { region: "east", product: "fig" }), function (o) {
    return _.pick(o, ["id", "quantity"]);
  });
  mix(_.sumBy(picked, "quantity") + _.findIndex(orders, function (o) { return o.price > 99; }));
  var merged = _.merge({}, { a: { b: [1, 2, { c: round }] } }, { a: { b: [3], d: "x" } });
  mix(JSON.stringify(merged).length + _.camelCase("Foo Bar baz-" + round).length);
  var sorted = _.orderBy(_.take(orders, 800), ["quantity", "price"], ["desc", "asc"]);
  mix(sorted[0].id + sorted[799].id);
}
out("lodash " + checksum);
