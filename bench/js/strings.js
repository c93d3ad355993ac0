// String building: pieces collected in an array and joined.
var parts = [];
for (var i = 0; i < 20000; i++) {
  parts.push('item-' + i);
}
var text = parts.join(',');
var rows = [];
for (var j = 0; j < 200; j++) {
  rows.push(parts.slice(j, j + 50).join(' '));
}
var result = text.length + rows.join('\n').length;
