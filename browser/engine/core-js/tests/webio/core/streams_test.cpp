// Readable streams: the reader's read driven from C++ through read_impl with
// the script's own start and pull callbacks, and the stream, reader,
// controller and strategy natives through js-page.
#include <gtest/gtest.h>

#include "core_js/webio/streams.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "webio_test_util.h"

namespace {

namespace streams = core_js::streams;
namespace vm = core_js::vm;
using core_js::Value;
using webio_test::Case;

// One read's outcome: "A/false", "undefined/true", "rejected <text>" or "throws <text>".
std::string outcome(const vm::ExecResult& r) {
  if (!r) return "throws " + r.error().display_string();
  const Value state = streams::field(*r, "_state");
  const Value value = streams::field(*r, "_value");
  if (state.is_number() && state.as_number() == 2) {
    const Value message = streams::field(value, "message");
    return "rejected " + (message.is_undefined() ? value.display_string() : message.display_string());
  }
  return streams::field(value, "value").display_string() + "/" + streams::field(value, "done").display_string();
}

core_js::value_repr::NativeResult of_bytes(const Value&, std::span<const Value> args) {
  return streams::stream_of_bytes(args.empty() ? Value() : args[0]);
}

struct ReadCase {
  // Its last expression: [reader, probe, between]; the probe's text ends the
  // outcomes, `between` runs after the first read (both optional).
  std::string_view script;
  int reads;
  std::string_view expected;  // the outcomes, then the probe's text, joined by " | "
};

void check_reads(std::initializer_list<ReadCase> cases) {
  for (const ReadCase& c : cases) {
    webio_test::ScriptHost host;
    host.globals().insert_or_assign("__of_bytes", Value::native(&of_bytes));
    const vm::ExecResult setup = host.run(c.script);
    ASSERT_TRUE(setup) << setup.error().display_string() << "\n" << c.script;
    const Value reader = vm::get_index(*setup, Value::number(0));
    const Value probe = vm::get_index(*setup, Value::number(1));
    const streams::ScriptCall call = [&](const Value& callee, Value self, std::span<const Value> args) {
      return host.call(callee, std::move(self), args);
    };
    std::string got;
    const Value between = vm::get_index(*setup, Value::number(2));
    for (int i = 0; i < c.reads; ++i) {
      got += (i ? " | " : "") + outcome(streams::read_impl(reader, call));
      if (i == 0 && vm::is_callable(between)) {
        ASSERT_TRUE(host.call(between, Value(), {}));
      }
    }
    if (vm::is_callable(probe)) {
      const vm::ExecResult text = host.call(probe, Value(), {});
      got += " | " + (text ? text->display_string() : "probe threw " + text.error().display_string());
    }
    EXPECT_EQ(got, c.expected) << c.script;
  }
}

TEST(ReadableStreams, Reads) {
  check_reads({
      // No source: done at once, and the stream is closed from then on.
      {"var s = new ReadableStream(); var c = s._controller;\n"
       "[s.getReader(), function () { try { c.enqueue(1); return 'enqueued'; } catch (e) { return e.message; } }]",
       2, "undefined/true | undefined/true | Cannot enqueue a chunk into a closed stream"},
      // start enqueues A and B and closes: A, B, done; start ran once, with the
      // source as this and the controller as argument.
      {"var n = 0; var src = {start: function (c) { n++; c.enqueue('A'); c.enqueue('B'); c.close();\n"
       "  if (this !== src || c.desiredSize !== 1) throw 'bad'; }};\n"
       "var s = new ReadableStream(src); [s.getReader(), function () { return n; }]",
       4, "A/false | B/false | undefined/true | undefined/true | 1"},
      // pull enqueues one chunk per read until it closes.
      {"var k = 0; var s = ReadableStream({pull: function (c) { if (++k > 2) c.close(); else c.enqueue(k); }});\n"
       "[s.getReader(), function () { return k + ' ' + s._closed; }]",
       4, "1/false | 2/false | undefined/true | undefined/true | 3 true"},
      // A pull that neither enqueues nor closes ends the stream.
      {"var calls = 0; var s = new ReadableStream({pull: function () { calls++; }});\n"
       "[s.getReader(), function () { return calls + ' ' + s._closed; }]",
       2, "undefined/true | undefined/true | 1 true"},
      // An error with chunks queued: reads reject with the stored value.
      {"var s = new ReadableStream({start: function (c) { c.enqueue(1); c.error('E'); }});\n"
       "[s.getReader(), function () { return s._chunks.length; }]",
       2, "rejected E | rejected E | 1"},
      // A chunk queued before close is still delivered.
      {"var s = new ReadableStream({start: function (c) { c.enqueue('last'); c.close(); }}); [s.getReader()]", 2,
       "last/false | undefined/true"},
      // A start that throws: the read throws; the next read does not start again.
      {"var n = 0; var s = new ReadableStream({start: function () { n++; throw new TypeError('boom'); }});\n"
       "[s.getReader(), function () { return n + ' ' + s._started; }]",
       2, "throws TypeError: boom | undefined/true | 1 true"},
      // A pull that throws: the read throws and the flags stay.
      {"var s = new ReadableStream({pull: function () { throw 'P'; }});\n"
       "[s.getReader(), function () { return s._closed; }]",
       1, "throws P | false"},
      // A released reader's read rejects; a new reader goes on with the queue.
      {"var s = new ReadableStream({start: function (c) { c.enqueue(1); c.enqueue(2); }});\n"
       "var r = s.getReader(); r.releaseLock(); var r2 = s.getReader();\n"
       "[r, function () { return s.locked + ' ' + r2._released; }]",
       1, "rejected This readable stream reader has been released | true false"},
      // Cancel empties the queue and never calls the source's cancel; the lock stays.
      {"var called = false; var s = new ReadableStream({cancel: function () { called = true; }});\n"
       "s._controller.enqueue(1); var r = s.getReader(); s.cancel('why');\n"
       "[r, function () { return called + ' ' + s.locked + ' ' + s._chunks.length; }]",
       1, "undefined/true | false true 0"},
      // Flags are read with ToBoolean at every step: a script may write them.
      {"var n = 0; var s = new ReadableStream({start: function () { n++; }});\n"
       "s._started = 'yes'; s._errored = 1; s._error = 'W'; [s.getReader(), function () { return n; }]",
       1, "rejected W | 0"},
      // Reopened between reads by the script: the next read sees the new flags.
      {"var s = new ReadableStream({start: function (c) { c.enqueue('x'); c.close(); }}); var r = s.getReader();\n"
       "[r, function () { return s._closed; }, function () { s._closed = 0; s._controller.enqueue('y'); }]",
       3, "x/false | y/false | undefined/true | true"},
      // A stream of one chunk: delivered without any source, then done.
      {"var s = __of_bytes('c'); [s.getReader(), function () { return s._started + ' ' + s._closed; }]", 3,
       "c/false | undefined/true | undefined/true | true true"},
      // A reader whose stream is not an object reports done.
      {"[{_stream: 5}]", 1, "undefined/true"},
      // A transform stream's readable side built as the prelude builds it: pull
      // moves one buffered chunk per read, or closes once the transform is done.
      {"function Transform() { var buf = [], done = false; var t = this;\n"
       "  this.readable = new ReadableStream({pull: function (c) {\n"
       "    if (buf.length) c.enqueue(buf.shift()); else if (done) c.close(); }});\n"
       "  this.write = function (x) { buf.push(String(x).toUpperCase()); };\n"
       "  this.close = function () { done = true; }; }\n"
       "var t = new Transform(); var r = t.readable.getReader();\n"
       "t.write('a'); t.write('b'); t.close(); [r]",
       3, "A/false | B/false | undefined/true"},
      {"var t = new ReadableStream({pull: function (c) { if (this.buf.length) c.enqueue(this.buf.shift()); },\n"
       "  buf: []}); [t.getReader()]",
       2, "undefined/true | undefined/true"},
  });
}

TEST(ReadableStreams, NativesThroughAPage) {
  static constexpr Case CASES[] = {
      {"var s = new ReadableStream(); console.log(typeof ReadableStream + ' ' + s.locked + ' ' + "
       "Object.keys(s).join(','));",
       "function false __readable_stream,_chunks,_closed,_errored,_error,_locked,locked,_started,_source,_pull,"
       "getReader,cancel,_controller"},
      {"var s = new ReadableStream({}); var r = s.getReader(); console.log(s.locked + ' ' + s._locked + ' ' + "
       "show(r.closed) + ' ' + typeof r.read);\n"
       "s.getReader();",
       "true true fulfilled undefined function\nthrew TypeError: ReadableStream is locked to a reader"},
      {"var s = new ReadableStream({}); var r = s.getReader(); r.releaseLock(); var r2 = s.getReader();\n"
       "console.log(r._released + ' ' + s.locked + ' ' + (r2 !== r));",
       "true true true"},
      {"var c; var s = new ReadableStream({}); c = s._controller; c.close(); c.enqueue(1);",
       "threw TypeError: Cannot enqueue a chunk into a closed stream"},
      {"var s = new ReadableStream({}); var c = s._controller; c.enqueue(1); c.enqueue(); c.error(7);\n"
       "console.log(s._chunks.length + ' ' + s._errored + ' ' + s._error + ' ' + s._closed + ' ' + "
       "(c._stream === s));",
       "2 true 7 true true"},
      {"var s = new ReadableStream({}); var r = s.getReader(); s._controller.enqueue(1);\n"
       "console.log(show(r.cancel()) + ' ' + s._chunks.length + ' ' + s._closed + ' ' + s.locked + ' ' + "
       "show(s.cancel()));",
       "fulfilled undefined 0 true true fulfilled undefined"},
      // The pull member is read once, at construction.
      {"var src = {}; var s = new ReadableStream(src); src.pull = function () {}; console.log(typeof s._pull);",
       "undefined"},
      // Natives on a receiver of another kind act on nothing.
      {"var s = new ReadableStream(); var o = {}; console.log(show(s.cancel.call(5)) + ' ' + "
       "typeof s._controller.close.call(o));",
       "fulfilled undefined undefined"},
      {"var a = new CountQueuingStrategy({}); var b = new ByteLengthQueuingStrategy({highWaterMark: 16});\n"
       "var c = new CountQueuingStrategy(); var d = new ByteLengthQueuingStrategy({highWaterMark: 'x'});\n"
       "console.log(a.highWaterMark + ' ' + a.size('abc') + ' ' + b.highWaterMark + ' ' + "
       "b.size(new Uint8Array(5)) + ' ' + b.size({}) + ' ' + c.highWaterMark + ' ' + d.highWaterMark);",
       "1 1 16 5 undefined 1 x"},
  };
  webio_test::check_page_cases(CASES);
}

// The same reads as scripts write them, once the interpreter runs the reader's
// `read` intrinsic (skipped while it does not).
TEST(ReadableStreams, ReadsThroughAPage) {
  const std::string probe = webio_test::run_command(
      "printf '%s' \"try { var p = new ReadableStream().getReader().read(); "
      "console.log(p && p._state === 1 ? 'wired' : 'no'); } catch (e) { console.log('no'); }\" > /tmp/webio-probe-" +
      std::to_string(getpid()) + ".js && " + std::string(JS_PAGE_TOOL) + " /tmp/webio-probe-" +
      std::to_string(getpid()) + ".js; rm -f /tmp/webio-probe-" + std::to_string(getpid()) + ".js");
  if (probe != "wired\n") GTEST_SKIP() << "the reader's read intrinsic is not run yet";
  static constexpr Case CASES[] = {
      {"var n = 0; var r = new ReadableStream({start: function (c) { n++; c.enqueue('A'); c.enqueue('B'); c.close(); }})"
       ".getReader();\n"
       "console.log([show(r.read()), show(r.read()), show(r.read()), n].join(' | '));",
       "fulfilled A/false | fulfilled B/false | fulfilled undefined/true | 1"},
      {"var s = new ReadableStream({start: function (c) { c.enqueue(1); c.error('E'); }}); var r = s.getReader();\n"
       "var a = r.read(); a.catch(function () {}); console.log(show(a)); r.releaseLock();\n"
       "var b = r.read(); b.catch(function () {}); console.log(show(b));",
       "rejected E\nrejected TypeError: This readable stream reader has been released"},
      {"var r = new ReadableStream({start: function () { throw new RangeError('s'); }}).getReader();\n"
       "try { r.read(); } catch (e) { console.log('threw ' + e.name); } console.log(show(r.read()));",
       "threw RangeError\nfulfilled undefined/true"},
      // A transform stream's readable side as the prelude builds it.
      {"var buf = [], done = false;\n"
       "var rs = new ReadableStream({pull: function (c) { if (buf.length) c.enqueue(buf.shift()); else if (done) "
       "c.close(); }});\n"
       "var r = rs.getReader(); console.log(show(r.read()));\n"
       "var r2 = new ReadableStream({pull: function (c) { if (buf.length) c.enqueue(buf.shift()); else if (done) "
       "c.close(); }}).getReader();\n"
       "buf.push('a', 'b'); done = true; console.log([show(r2.read()), show(r2.read()), show(r2.read())].join(' | '));",
       "fulfilled undefined/true\nfulfilled a/false | fulfilled b/false | fulfilled undefined/true"},
  };
  webio_test::check_page_cases(CASES);
}

}  // namespace
