// Regular-expression matching over generated text: global exec loops, tests,
// replaces with strings and functions, and splits; counts and a hash.
var out = typeof print === "function" ? print : console.log;

var seed = 42;
function rand() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
var pieces = ["alpha", "beta", "user@example.com", "x@y.org", "mail", "a.b", "2024-05-17", "42", "Hello",
              "http://www.example.org/path?q=1", "(555) 123-4567", "foo_bar", "\u00e9t\u00e9", "#tag"];
var parts = [];
for (var i = 0; i < 12000; i++) parts.push(pieces[Math.floor(rand() * pieces.length)] + (rand() < 1 / 7 ? "\n" : " "));

function countMatches(re, s) {
  var n = 0, m;
  re.lastIndex = 0;
  while ((m = re.exec(s)) !== null) {
    n++;
    if (m[0].length === 0) re.lastIndex++;
  }
  return n;
}

// The text is matched in blocks of about 40 lines, as a page script matches
// the texts of elements; whole-text scans would time mujs's UTF-8 indexing.
var blocks = [];
for (var b = 0; b < parts.length; b += 300) blocks.push(parts.slice(b, b + 300).join(""));

var h = 0;
var patterns = [
  /\w+@\w+\.com/g,
  /\b\d{4}-\d{2}-\d{2}\b/g,
  /https?:\/\/[^\s\/]+(\/[^\s?]*)?(\?\S*)?/g,
  /\(\d{3}\) \d{3}-\d{4}/g,
  /[A-Z][a-z]+/g,
  /^\w+/gm,
  /(\w)\1/g,
  /#[a-z]+/gi,
  /[aeiou]{2,}/g
];
for (var bi = 0; bi < blocks.length; bi++) {
  var block = blocks[bi];
  for (var p = 0; p < patterns.length; p++) h = (h * 31 + countMatches(patterns[p], block)) % 1000000007;

  var lines = block.split("\n");
  var tested = 0;
  for (var l = 0; l < lines.length; l++) {
    if (/example\.(com|org)/.test(lines[l])) tested++;
    if (/^\s*$/.test(lines[l])) tested += 1000;
  }
  h = (h * 31 + tested) % 1000000007;

  var replaced = block.replace(/(\d+)-(\d+)-(\d+)/g, "$3/$2/$1");
  h = (h * 31 + replaced.length) % 1000000007;
  var upper = block.replace(/(^|\s)([a-z])/g, function (m, space, c) { return space + c.toUpperCase(); });
  for (var k = 0; k < upper.length; k += 97) h = (h * 31 + upper.charCodeAt(k)) % 1000000007;
  var words = block.split(/[\s@.]+/);
  h = (h * 31 + words.length) % 1000000007;
}
out("regex " + h);
