// esprima parsing a large file: the driver (bench/js_workloads_compare.sh)
// puts esprima's source in front of this program, bound to `esprima`, and the
// text to parse in SOURCE. The program parses it, tokenizes it and walks the
// tree; prints the node and token counts and a hash of the node types.
var out = typeof print === "function" ? print : console.log;

var nodes = 0, typeHash = 0;
function walk(node) {
  if (node === null || typeof node !== "object") return;
  if (Object.prototype.toString.call(node) === "[object Array]") {
    for (var i = 0; i < node.length; i++) walk(node[i]);
    return;
  }
  if (typeof node.type === "string") {
    nodes++;
    typeHash = (typeHash * 31 + node.type.length + node.type.charCodeAt(0)) % 1000000007;
  }
  for (var key in node) {
    if (key !== "loc" && key !== "range") walk(node[key]);
  }
}

var ast = esprima.parseScript(SOURCE);
walk(ast);
var tokens = esprima.tokenize(SOURCE);
var punct = 0;
for (var t = 0; t < tokens.length; t++) if (tokens[t].type === "Punctuator") punct++;
out("esprima " + nodes + " " + tokens.length + " " + punct + " " + typeHash);
