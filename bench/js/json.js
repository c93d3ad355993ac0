// JSON round trip: a document of 500 records written and read back ten times.
var doc = { items: [] };
for (var i = 0; i < 500; i++) {
  doc.items.push({ id: i, name: 'name ' + i, tags: ['a', 'b', 'c'], score: i / 7, ok: i % 2 === 0 });
}
var result = 0;
for (var k = 0; k < 10; k++) {
  var text = JSON.stringify(doc);
  var back = JSON.parse(text);
  result += back.items.length + text.length;
}
