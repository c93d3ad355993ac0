// Blob and File: parts, types, slices, File members and the read methods.
#include <gtest/gtest.h>

#include "page_support.h"

namespace {

using files_test::Case;
using files_test::page_output;

// A helper prelude: prints a blob's size, type and bytes once its bytes() settle.
constexpr const char* SHOW =
    "function show(b) { b.bytes().then(u => console.log(b.size + ' [' + b.type + '] ' + Array.from(u).join(','))); }\n";

TEST(Blob, PartsTypesAndSlices) {
  // Views add just their own window: the DataView starts at offset 1 of 1,2,3 and gives 2,3. The
  // Uint16Array value 0x201 shows its low byte first. A negative slice start counts from the end,
  // so -3 of 6 starts at byte 3, and an end before the start gives an empty blob. A slice takes
  // its type from the third argument, not from its source: 'a/b' is gone after slice().
  const Case cases[] = {
      {"show(new Blob(['ab', new Uint8Array([99]), [100, 101]]))", "5 [] 97,98,99,100,101"},
      {"show(new Blob('xyz'))", "3 [] 120,121,122"},
      {"show(new Blob())", "0 [] "},
      {"show(new Blob(null))", "4 [] 110,117,108,108"},
      {"show(new Blob([null, undefined, 1.5, {}]))", "31 [] "
                                                      "110,117,108,108,117,110,100,101,102,105,110,101,100,49,46,53,"
                                                      "91,111,98,106,101,99,116,32,79,98,106,101,99,116,93"},
      {"show(new Blob([], {type: 'Text/HTML'}))", "0 [text/html] "},
      {"show(new Blob([], {type: null}))", "0 [] "},
      {"show(new Blob([], {type: 5}))", "0 [5] "},
      {"show(new Blob([], {type: 'A\\u00c9\\u0001B'}))", "0 [a\u00c9\x01" "b] "},
      {"show(new Blob([new Blob(['a']), new Blob(['bc'])]))", "3 [] 97,98,99"},
      {"show(new Blob([new Uint16Array([0x201]).buffer]))", "2 [] 1,2"},
      {"show(new Blob([new DataView(new Uint8Array([1, 2, 3]).buffer, 1)]))", "2 [] 2,3"},
      {"show(new Blob(['abcdef']).slice(-3))", "3 [] 100,101,102"},
      {"show(new Blob(['abcdef']).slice(4, 2))", "0 [] "},
      {"show(new Blob(['abcdef']).slice(undefined, 2))", "2 [] 97,98"},
      {"show(new Blob(['abcdef']).slice('x'))", "0 [] "},
      {"show(new Blob(['abcdef']).slice(1, 3, 'TEXT/Plain'))", "2 [text/plain] 98,99"},
      {"show(new Blob(['abcdef']).slice(-1.5))", "2 [] 101,102"},
      {"show(new Blob(['abcdef'], {type: 'a/b'}).slice())", "6 [] 97,98,99,100,101,102"},
  };
  // bytes() answers through a promise, so these cases also rely on the promise callbacks having
  // run before page_output collects the console lines.
  for (const Case& c : cases) EXPECT_EQ(page_output(std::string(SHOW) + c.script), c.expected) << c.script;
}

// The constructor has to take its own copy of the part. If it kept a reference to the array, the
// write of 9 before show would turn the output into 9,2.
TEST(Blob, SourceChangesAfterConstructionAreNotSeen) {
  EXPECT_EQ(page_output(std::string(SHOW) + "var u = new Uint8Array([1, 2]); var b = new Blob([u]); u[0] = 9; show(b);"),
            "2 [] 1,2");
}

TEST(Blob, ReadMethodsAndClass) {
  // The byte 0xff can't occur in UTF-8, so text() gives one replacement character, U+FFFD (65533),
  // instead of rejecting.
  EXPECT_EQ(page_output("new Blob([new Uint8Array([0xff])]).text().then(t => console.log(t.length, t.charCodeAt(0)));"),
            "1 65533");
  // A leading byte order mark is kept by text(): EF BB BF becomes U+FEFF (65279) and 0x41 the
  // second character, hence length 2.
  EXPECT_EQ(page_output("new Blob([new Uint8Array([0xef, 0xbb, 0xbf, 0x41])]).text().then(t => "
                        "console.log(t.length, t.charCodeAt(0)));"),
            "2 65279");
  EXPECT_EQ(page_output("new Blob(['abc']).arrayBuffer().then(a => console.log(a.byteLength, a instanceof ArrayBuffer));"),
            "3 true");
  // The methods show up in Object.keys, so they are enumerable members of the blob object itself,
  // and their order is part of the expected text. Adding or moving a member changes this string
  // and the longer one for File.
  EXPECT_EQ(page_output("var b = new Blob(['q']); console.log(Object.prototype.toString.call(b), b instanceof Blob, "
                        "b instanceof File, typeof b.stream, Object.keys(b).join());"),
            "[object Blob] true false undefined size,type,text,arrayBuffer,bytes,slice");
  // A method taken off its blob reads no bytes.
  EXPECT_EQ(page_output("var t = new Blob(['abc']).text; t().then(s => console.log('[' + s + ']'));"), "[]");
}

TEST(File, MembersAndBrands) {
  // With no lastModified option the value is 0 and not the current time, which keeps the output
  // fixed. A file lists the blob members first, then its own three.
  EXPECT_EQ(page_output("var f = new File(['a'], 'n.txt'); console.log(f.name, f.lastModified, "
                        "'[' + f.webkitRelativePath + ']', '[' + f.type + ']', f instanceof File, f instanceof Blob, "
                        "Object.prototype.toString.call(f), Object.keys(f).join());"),
            "n.txt 0 [] [] true true [object File] "
            "size,type,text,arrayBuffer,bytes,slice,name,webkitRelativePath,lastModified");
  EXPECT_EQ(page_output("var f = new File(['a']); console.log(f.name, f.size);"), "undefined 1");
  // lastModified goes through number conversion: '12' becomes 12, 'soon' becomes NaN and null
  // becomes 0. The type is lowered as for a Blob.
  EXPECT_EQ(page_output("console.log(new File([], 'x', {lastModified: '12'}).lastModified, "
                        "new File([], 'x', {lastModified: 'soon'}).lastModified, "
                        "new File([], 'x', {lastModified: null}).lastModified, "
                        "new File([], 'x', {type: 'IMAGE/png'}).type);"),
            "12 NaN 0 image/png");
  // Slicing a file gives a plain Blob: the name is lost and the class tag changes with it.
  EXPECT_EQ(page_output("var s = new File(['abc'], 'n').slice(1); console.log(s instanceof File, s instanceof Blob, "
                        "String(s.name), Object.prototype.toString.call(s));"),
            "false true undefined [object Blob]");
  // A look-alike property such as __blob__ doesn't make an object pass instanceof Blob.
  EXPECT_EQ(page_output("console.log(new FileReader() instanceof FileReader, new Blob([]) instanceof FileReader, "
                        "({__blob__: 1}) instanceof Blob);"),
            "true false true");
}

}  // namespace
