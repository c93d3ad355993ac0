// A charCodeAt checksum.
var text = "";
for (var k = 0; k < 100; k++) text += "The quick brown fox jumps. ";
var h = 0, n = text.length;
for (var i = 0; i < 1200000; i = i + 1) { h = (h * 31 + text.charCodeAt(i % n)) | 0; }
print(h);
