// JSON round trips: a tree of records with strings, numbers, booleans, nulls,
// nested arrays and objects is written out and read back repeatedly; a
// checksum over the texts and the re-read values.
var out = typeof print === "function" ? print : console.log;

var seed = 7;
function rand() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
var words = ["alpha", "beta", "gamma", "delta \"quoted\"", "line\nbreak", "caf\u00e9", "tab\there", "x"];

function record(i) {
  return {
    id: i,
    name: words[i % words.length] + i,
    score: Math.floor(rand() * 100000) / 100,
    active: rand() < 0.5,
    parent: i > 0 ? i - 1 : null,
    tags: [words[(i * 3) % words.length], words[(i * 5) % words.length]],
    point: { x: i * 0.5, y: -i, label: "p" + i }
  };
}

function build(n) {
  var list = [];
  for (var i = 0; i < n; i++) list.push(record(i));
  return { version: 3, title: "records", items: list };
}

var doc = build(400);
var checksum = 0;
for (var round = 0; round < 10; round++) {
  var text = JSON.stringify(doc);
  var back = JSON.parse(text);
  checksum = (checksum + text.length) % 1000000007;
  for (var i = 0; i < back.items.length; i++) {
    var it = back.items[i];
    checksum = (checksum + it.id + Math.floor(it.score) + it.tags[1].length + (it.active ? 1 : 0)) % 1000000007;
  }
  back.items[round].score += 1;
  doc = back;
}
var pretty = JSON.stringify(doc.items.slice(0, 20), null, 2);
checksum = (checksum + pretty.length) % 1000000007;
out("json " + checksum);
