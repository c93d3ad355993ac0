// Regular expressions over text, as pages and libraries use them: word
// splitting, e-mail and URL scans, replace with a callback and with $1, split
// on a separator pattern, case-insensitive alternations, anchored line tests,
// lazy quantifiers, character classes and a sticky tokenizer loop like the
// ones template engines and JavaScript lexers run. About 300 KB of generated
// text; prints one checksum line. It uses matchAll and the sticky flag, which
// the ES5 interpreters of js_workloads_compare.sh lack: time it against
// `node --jitless` (the checksum must equal node's).
var seed = 12345;
function rand(n) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
}

var WORDS = ["the", "quick", "Brown", "fox", "jumps", "over", "lazy", "dog", "Error", "warning", "queue",
  "audio", "value", "index", "Notice", "data", "render", "fatal", "module", "export", "function", "return"];
var TLDS = ["com", "org", "net", "io"];

function word() { return WORDS[rand(WORDS.length)]; }

// Prose lines with numbers, dates, e-mails, URLs, markup and comments.
function makeText(lines) {
  var out = [];
  for (var i = 0; i < lines; i++) {
    var parts = [];
    var n = 6 + rand(10);
    for (var j = 0; j < n; j++) {
      var r = rand(40);
      if (r === 0) parts.push(word() + "." + word() + "@" + word() + "." + TLDS[rand(4)]);
      else if (r === 1) parts.push("https://www." + word() + "." + TLDS[rand(4)] + "/" + word() + "/" + rand(1000) + "?q=" + word());
      else if (r === 2) parts.push("<b>" + word() + " " + word() + "</b>");
      else if (r === 3) parts.push(rand(10000) + "-" + rand(100));
      else if (r === 4) parts.push(word() + ",  " + word() + " ,");
      else parts.push(word());
    }
    var line = parts.join(" ");
    var kind = rand(8);
    if (kind === 0) line = "  # " + line;
    else if (kind === 1) line = word().charAt(0).toUpperCase() + "abel: " + line;
    else if (kind === 2) line = line + " 20" + (10 + rand(15)) + "-0" + (1 + rand(9)) + "-1" + rand(10);
    out.push(line);
  }
  return out.join("\n");
}

// Script-like source for the tokenizer.
function makeSource(statements) {
  var out = [];
  for (var i = 0; i < statements; i++) {
    var a = word(), b = word();
    switch (rand(5)) {
      case 0: out.push("var " + a + "_" + i + " = " + rand(1000) + "." + rand(100) + ";"); break;
      case 1: out.push("if (" + a + " < " + b + ") { " + a + " += \"" + word() + " \\\"q\\\" " + word() + "\"; }"); break;
      case 2: out.push("function " + a + i + "(" + b + ", $x) { return " + b + " * $x - 1; }"); break;
      case 3: out.push(a + "." + b + "(" + rand(50) + ", '" + word() + "');"); break;
      default: out.push("/* " + word() + " */ " + a + " = " + b + " || !" + a + ";"); break;
    }
  }
  return out.join("\n");
}

var checksum = 0;
function mix(v) { checksum = (checksum * 31 + v) % 1000000007; }

var text = makeText(4500);
var source = makeSource(3000);
mix(text.length);
mix(source.length);

// Words.
var words = text.match(/\w+/g);
mix(words.length);
var longest = 0;
for (var i = 0; i < words.length; i++) if (words[i].length > longest) longest = words[i].length;
mix(longest);

// E-mails with an exec loop.
var email = /[\w.+-]+@[\w-]+\.(?:com|org|net|io)\b/g;
var m, emails = 0, emailChars = 0;
while ((m = email.exec(text)) !== null) { emails++; emailChars += m[0].length; }
mix(emails);
mix(emailChars);

// URLs: scheme, host and path groups through matchAll.
var hosts = 0, paths = 0;
for (var u of text.matchAll(/(https?):\/\/([^\/\s"'<>]+)(\/[^\s"'<>]*)?/g)) {
  hosts += u[2].length;
  if (u[3] !== undefined) paths += u[3].length;
}
mix(hosts);
mix(paths);

// Replace with a callback: capitalise every word.
var capitalised = text.replace(/\b([a-z])(\w*)\b/g, function (all, first, rest) { return first.toUpperCase() + rest; });
mix(capitalised.length);
mix(capitalised.charCodeAt(capitalised.length >> 1));

// Replace with $1 and $2: swap the halves of number pairs.
var swapped = text.replace(/(\d+)-(\d+)/g, "$2-$1");
mix(swapped.indexOf("-"));
mix(swapped.length);

// Split on commas with any spacing.
var fields = text.split(/\s*,\s*/);
mix(fields.length);
mix(fields[fields.length >> 1].length);

// Case-insensitive alternation of keywords.
var keywords = text.match(/\b(?:error|warning|fatal|notice)\b/gi);
mix(keywords.length);

// Anchored tests per line.
var lines = text.split("\n");
var comments = 0, labels = 0, dated = 0, blank = 0;
for (var i = 0; i < lines.length; i++) {
  var line = lines[i];
  if (/^\s*#/.test(line)) comments++;
  if (/^[A-Z][a-z]+:/.test(line)) labels++;
  if (/\d{4}-\d{2}-\d{2}$/.test(line)) dated++;
  if (/^\s*$/.test(line)) blank++;
}
mix(comments);
mix(labels);
mix(dated);
mix(blank);

// Lazy quantifiers: the contents of bold markup.
var bold = /<b>(.*?)<\/b>/g, boldChars = 0;
while ((m = bold.exec(text)) !== null) boldChars += m[1].length;
mix(boldChars);

// Character classes: vowel runs and runs of non-letters.
mix(text.match(/[aeiou]{2,}/g).length);
mix(text.match(/[^a-z\s]+/g).length);
mix(text.replace(/[^\w\s]/g, "").length);

// A sticky tokenizer loop over script-like source.
var token = /\s+|\/\*[\s\S]*?\*\/|[A-Za-z_$][\w$]*|\d+(?:\.\d+)?|"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[{}()\[\];,.=+\-*\/<>!&|]+/y;
var kinds = [0, 0, 0, 0, 0];
var pos = 0;
while (pos < source.length) {
  token.lastIndex = pos;
  var t = token.exec(source);
  if (t === null) break;
  var s = t[0];
  var c = s.charCodeAt(0);
  if (c <= 32) kinds[0]++;
  else if (c === 34 || c === 39) kinds[1]++;
  else if (c >= 48 && c <= 57) kinds[2]++;
  else if (/^[A-Za-z_$]/.test(s)) kinds[3]++;
  else kinds[4]++;
  pos = token.lastIndex;
}
mix(pos);
for (var k = 0; k < kinds.length; k++) mix(kinds[k]);

// Template-engine placeholders: {{ name }} replaced from a table.
var template = source.slice(0, 40000).replace(/(\w+)\(/g, "{{ $1 }}(");
var filled = template.replace(/\{\{\s*(\w+)\s*\}\}/g, function (all, name) { return name.length > 4 ? name : "_"; });
mix(filled.length);

console.log("regex checksum " + checksum);
