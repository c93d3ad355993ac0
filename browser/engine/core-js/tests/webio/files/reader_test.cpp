// FileReader: the result is there when the read call returns; the handler,
// then the listeners of each event run later as microtasks.
#include <gtest/gtest.h>

#include "page_support.h"

namespace {

using files_test::Case;
using files_test::page_output;

// A reader that logs every event its handlers and listeners see.
constexpr const char* LOGGED_READER =
    "var r = new FileReader(); var log = [];\n"
    "for (const t of ['load', 'loadend', 'error', 'abort', 'progress']) {\n"
    "  r['on' + t] = e => log.push('on' + e.type + (e.target === r && e.currentTarget === r ? '' : '!'));\n"
    "  r.addEventListener(t, e => log.push(e.type));\n"
    "}\n"
    "function done() { Promise.resolve().then(() => Promise.resolve()).then(() => console.log(log.join(' '))); }\n";

// Each script reads r.result straight after the read call, with no event awaited, so the table
// fails if reading ever becomes asynchronous.
TEST(FileReader, ResultsByKind) {
  // A data URL falls back to application/octet-stream when the blob's type is empty, and also when
  // it is the text 'undefined'. The bytes C3 A9 show how the kinds differ: readAsBinaryString
  // gives two characters, 195 and 169, while readAsText gives the single character 233, even with
  // the label 'latin1'. A byte order mark stays in the text as 65279.
  const Case cases[] = {
      {"r.readAsText(new Blob(['hi'])); console.log(r.readyState, r.result);", "2 hi"},
      {"r.readAsDataURL(new Blob(['hi'], {type: 'text/plain'})); console.log(r.result);",
       "data:text/plain;base64,aGk="},
      {"r.readAsDataURL(new Blob(['hi'])); console.log(r.result);", "data:application/octet-stream;base64,aGk="},
      {"r.readAsDataURL(new Blob([], {type: 'undefined'})); console.log(r.result);",
       "data:application/octet-stream;base64,"},
      {"r.readAsBinaryString(new Blob([new Uint8Array([0xc3, 0xa9])])); "
       "console.log(r.result.length, r.result.charCodeAt(0), r.result.charCodeAt(1));",
       "2 195 169"},
      {"r.readAsText(new Blob([new Uint8Array([0xc3, 0xa9])]), 'latin1'); console.log(r.result.length, r.result.charCodeAt(0));",
       "1 233"},
      {"r.readAsText(new Blob([new Uint8Array([0xef, 0xbb, 0xbf, 0x41])])); console.log(r.result.charCodeAt(0));", "65279"},
      {"r.readAsArrayBuffer(new Blob(['abc'])); console.log(r.result.byteLength, r.result instanceof ArrayBuffer);",
       "3 true"},
      {"r.readAsText(new File(['f'], 'n')); console.log(r.result);", "f"},
  };
  // The prefix declares r, which the scripts in the table use without creating it. Each case runs
  // in a page of its own, so no result carries over.
  for (const Case& c : cases) {
    EXPECT_EQ(page_output(std::string("var r = new FileReader();\n") + c.script), c.expected) << c.script;
  }
}

TEST(FileReader, EventOrderAndTiming) {
  // The 0 shows that no event has run when the read call returns. done() waits a few microtask
  // turns before it prints, so that the queued events reach the log first. The logger adds "!"
  // when target or currentTarget is not the reader; its absence here checks both.
  EXPECT_EQ(page_output(std::string(LOGGED_READER) + "r.readAsText(new Blob(['x'])); console.log(log.length); done();"),
            "0|onload load onloadend loadend");
  // A handler set after the read call is not called for that read.
  EXPECT_EQ(page_output("var r = new FileReader(); var n = 0; r.readAsText(new Blob(['x'])); r.onload = () => n++;"
                        "Promise.resolve().then(() => console.log(n));"),
            "0");
  // abort() with no read under way still sets readyState to 2 and sends both of its events.
  EXPECT_EQ(page_output(std::string(LOGGED_READER) + "r.abort(); console.log(r.readyState); done();"),
            "2|onabort abort onloadend loadend");
  // The read is already complete when abort() runs, so its queued events are not withdrawn: load
  // and loadend come first, then abort and a second loadend.
  EXPECT_EQ(page_output(std::string(LOGGED_READER) + "r.readAsText(new Blob(['x'])); r.abort(); done();"),
            "onload load onloadend loadend onabort abort onloadend loadend");
}

TEST(FileReader, NotABlob) {
  // A bad argument does not throw. It sets readyState to 2 and fills error, an object whose own
  // keys are name and message, then sends error and loadend in place of load.
  EXPECT_EQ(page_output(std::string(LOGGED_READER) +
                        "r.readAsText('plain'); console.log(r.readyState, r.result, r.error.name, r.error.message, "
                        "Object.keys(r.error).join()); done();"),
            "2 null NotFoundError FileReader: argument is not a Blob name,message|onerror error onloadend loadend");
  // The previous result stays.
  EXPECT_EQ(page_output("var r = new FileReader(); r.readAsText(new Blob(['ok'])); r.readAsDataURL();"
                        "console.log(r.result, r.error.name);"),
            "ok NotFoundError");
}

TEST(FileReader, Listeners) {
  // f adds 1 per call, so 2 means that both registrations ran, with removeEventListener leaving
  // them in place. The 'LOAD' listener would have added 100, so event names are matched by case.
  // Adding a listener with no callback is harmless to the read.
  EXPECT_EQ(page_output("var r = new FileReader(); var n = 0; var f = () => n++;"
                        "r.addEventListener('load', f); r.addEventListener('load', f); r.removeEventListener('load', f);"
                        "r.addEventListener('LOAD', () => n += 100); r.addEventListener('load');"
                        "r.readAsText(new Blob([])); Promise.resolve().then(() => console.log(n));"),
            "2");
  // This pins the names and the order of the reader's enumerable members, methods included.
  EXPECT_EQ(page_output("var r = new FileReader(); console.log(Object.keys(r).join());"),
            "readyState,result,error,onload,onloadend,onerror,onprogress,onabort,readAsText,readAsDataURL,"
            "readAsArrayBuffer,readAsBinaryString,abort,addEventListener,removeEventListener");
}

}  // namespace
