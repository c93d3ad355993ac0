// String building: concatenation in loops, joins of arrays of pieces,
// slicing, case changes, searching and character codes; a hash of the results.
var out = typeof print === "function" ? print : console.log;

// Hashes the length and both ends of a string: indexing deep into a long
// string is linear in mujs (UTF-8 strings), which would time that instead.
function hash(s, h) {
  var sample = s.length > 4000 ? s.slice(0, 2000) + s.slice(s.length - 2000) : s;
  for (var i = 0; i < sample.length; i += 3) h = (h * 31 + sample.charCodeAt(i)) % 1000000007;
  return (h + s.length) % 1000000007;
}

// Appends build blocks of 100 lines that are then joined (appends to one
// long string are quadratic in mujs, which would time only that).
function buildLines(n) {
  var blocks = [];
  for (var b = 0; b < n; b += 100) {
    var s = "";
    for (var i = b; i < n && i < b + 100; i++) s += "line " + i + ": " + (i % 3 === 0 ? "fizz" : "buzz") + "\n";
    blocks.push(s);
  }
  return blocks.join("");
}

function buildTable(rows) {
  var parts = [];
  parts.push("<table>");
  for (var r = 0; r < rows; r++) {
    var cells = [];
    for (var c = 0; c < 5; c++) cells.push("<td class=\"c" + c + "\">" + (r * c) + "</td>");
    parts.push("<tr>" + cells.join("") + "</tr>");
  }
  parts.push("</table>");
  return parts.join("\n");
}

function transform(s) {
  var lines = s.split("\n");
  var done = [];
  for (var l = 0; l < lines.length; l++) {
    var words = lines[l].split(" ");
    var acc = "";
    for (var i = 0; i < words.length; i++) {
      var w = words[i];
      if (w.length === 0) continue;
      acc += w.charAt(0).toUpperCase() + w.slice(1).toLowerCase();
      if (w.indexOf("1") >= 0) acc += "#";
    }
    done.push(acc);
  }
  return done.join(" ");
}

var h = 0;
for (var round = 0; round < 6; round++) {
  var lines = buildLines(3000 + round);
  h = hash(lines, h);
  var table = buildTable(400 + round);
  h = hash(table, h);
  h = hash(transform(lines.replace(/: /g, " ")), h);
  var rows = table.split("\n"), count = 0;
  for (var r = 0; r < rows.length; r++) {
    var pos = 0;
    while ((pos = rows[r].indexOf("</td>", pos)) >= 0) { count++; pos += 5; }
  }
  h = (h + count) % 1000000007;
  var tail = table.slice(table.length - 3000), rev = "";
  for (var k = tail.length - 1; k >= 0; k--) rev += tail.charAt(k);
  h = hash(rev, h);
  h = hash(lines.substring(100, 5000).split("\n").reverse().join("|"), h);
}
out("strings " + h);
