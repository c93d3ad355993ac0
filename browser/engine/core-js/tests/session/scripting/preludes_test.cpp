// The built-in preludes: the WebAssembly shim over stub hooks, the stream
// fallbacks, and the in-page DevTools dispatcher as the server reaches it.
#include "core_js/session/standalone.h"
#include "core_js/builtins/member_access.h"
#include "core_js/interp/debugger.h"
#include "scripting_test_util.h"

namespace {

using namespace scripting_test;

// Shared by log_native, which appends, and run_with, which clears and returns it. A native
// callback has no other way to hand lines back to the test.
std::vector<std::string>& logged() {
  static std::vector<std::string> LINES;
  return LINES;
}

// Joins the display strings of its arguments with single spaces, so log('rejected', 'boom') adds
// the one line "rejected boom". It returns an empty Value, as a page would expect of a logging
// call.
core_js::vm::NativeResult log_native(const Value&, std::span<const Value> args) {
  std::string line;
  for (const Value& a : args) line += (line.empty() ? "" : " ") + a.display_string();
  logged().push_back(line);
  return Value();
}

// The prelude's text followed by the test's script, run stand-alone with `log`
// and whatever `extend` binds; the lines logged.
std::vector<std::string> run_with(std::size_t prelude, std::string_view script, vm::GlobalsHook extend) {
  // The lines live in a static, so those of an earlier run must go first.
  logged().clear();
  // Prelude and test script are compiled as one source, so the script sees what the prelude
  // defines. By the tests below, index 0 is the WebAssembly shim and index 1 the stream fallbacks;
  // reordering the preludes breaks these numbers.
  const std::string source = std::string(vm::builtin_preludes()[prelude]) + std::string(script);
  auto r = vm::compile_and_run(source, extend);
  // A failure becomes one more line, so the comparison in the test prints the error text instead
  // of just showing lines missing.
  if (!r) logged().push_back("failed: " + r.error());
  return logged();
}

// Stub hooks: instance 7 for any byte array of length 4, -1 otherwise; an
// instance memory of 64 KiB shared by every caller; export "add".
core_js::vm::NativeResult stub_instantiate(const Value&, std::span<const Value> args) {
  // The length is read as a script property and compared as text, so plain arrays do as well as
  // typed ones. A call without arguments counts as invalid.
  const bool ok = !args.empty() && core_js::vm::get_member(args[0], "length").display_string() == "4";
  // The shim treats -1 as an invalid module and shows any accepted id as the module's `__wid`,
  // which is why 7 turns up in the expected lines.
  return Value::number(ok ? 7 : -1);
}

// The shim calls `__wasm_instantiate` as a global, so the stub has to be bound before the
// prelude's code runs.
void wasm_stubs(vm::Globals& g) {
  g.insert_or_assign("log", Value::native(&log_native));
  g.insert_or_assign("__wasm_instantiate", Value::native(&stub_instantiate));
}

TEST(WasmShim, PageMemoryGrowsFromTwoToThreePages) {
  // A WebAssembly page is 65536 bytes, so 2 pages are 131072 bytes and 3 are 196608. grow()
  // returns the old page count, here 2. Arguments are evaluated from left to right, so the first
  // byteLength is read before the growth and the second after it. A memory without `initial` has
  // no pages.
  EXPECT_EQ(run_with(0,
                     "var m = new WebAssembly.Memory({initial: 2});\n"
                     "log(m.buffer.byteLength, m.grow(1), m.buffer.byteLength, typeof m.__wid);\n"
                     "log(new WebAssembly.Memory({}).buffer.byteLength);\n"
                     "log(Object.keys(WebAssembly).join());",
                     &wasm_stubs),
            (std::vector<std::string>{"131072 2 196608 number", "0",
                                      "validate,compile,instantiate,Module,Instance,Memory,Table,Global,CompileError,LinkError,RuntimeError"}));
}

TEST(WasmShim, InvalidModulesThrowAndReject) {
  // [1] has length 1, so the stub answers -1. The constructor throws at once, while instantiate()
  // and compile() report through a rejected promise. Their lines therefore come after the
  // constructor's, in the order of the calls.
  EXPECT_EQ(run_with(0,
                     "try { new WebAssembly.Module([1]); } catch (e) { log(e.name, e.message); }\n"
                     "WebAssembly.instantiate([1]).then(null, function (e) { log('instantiate', e.message); });\n"
                     "WebAssembly.compile([1]).then(null, function (e) { log('compile', e.message); });",
                     &wasm_stubs),
            (std::vector<std::string>{"CompileError WebAssembly.Module(): invalid module", "instantiate invalid module",
                                      "compile invalid module"}));
}

TEST(WasmShim, InstancesOfOneModuleShareItsNativeInstance) {
  // The four bytes satisfy the stub's length test. Lines logged directly come first and those from
  // promises after them, so the Global values "0 3" precede both instantiate() results. Given
  // bytes, instantiate() resolves to an object with `module` and `instance`; given a Module, it
  // resolves to the instance itself, whose one key is `exports`.
  EXPECT_EQ(run_with(0,
                     "var m = new WebAssembly.Module([0, 97, 115, 109]);\n"
                     "var a = new WebAssembly.Instance(m, {}), b = new WebAssembly.Instance(m, {});\n"
                     "log(m.__wid, Object.keys(a).join(), typeof a.exports);\n"
                     "WebAssembly.instantiate([0, 97, 115, 109]).then(function (r) { log(r.module.__wid, typeof r.instance.exports); });\n"
                     "WebAssembly.instantiate(m).then(function (i) { log(Object.keys(i).join()); });\n"
                     "log(new WebAssembly.Global({value: 'i32'}).value, new WebAssembly.Global({}, 3).value);",
                     &wasm_stubs),
            (std::vector<std::string>{"7 exports object", "0 3", "7 object", "exports"}));
}

TEST(WasmShim, AnExistingWebAssemblyIsKept) {
  EXPECT_EQ(run_with(0, "log(WebAssembly.mine);",
                     [](vm::Globals& g) {
                       // The hook binds its own WebAssembly object before the prelude runs. If the
                       // shim replaced it, `mine` would read as undefined.
                       wasm_stubs(g);
                       g.insert_or_assign("WebAssembly", core_js::vm::make_object(core_js::vm::OwnedPairs{
                                                             {"mine", Value::string("kept")}}));
                     }),
            (std::vector<std::string>{"kept"}));
}

// Takes away the engine's own stream constructors, so that the scripts run against the versions
// the prelude defines. With them in place the tests would not reach the fallback code.
void without_readable_stream(vm::Globals& g) {
  g.insert_or_assign("log", Value::native(&log_native));
  g.erase("ReadableStream");
  g.erase("WritableStream");
  g.erase("TransformStream");
}

TEST(StreamFallbacks, FallbackReaderIsDoneOnAnEmptyQueueEvenWhenOpen) {
  // In the streams standard a read on an open but empty stream stays pending; the fallback answers
  // done at once. Direct logging puts "true" for `locked` first. The three first reads then settle
  // in the order they were made, and the second read of `rs` comes last because it is chained to
  // the first. A throw in start() reaches the reader as a rejected read.
  EXPECT_EQ(run_with(1,
                     "var r = new ReadableStream({}).getReader();\n"
                     "r.read().then(function (x) { log(x.value, x.done); });\n"
                     "var s = new ReadableStream({start: function (c) { c.enqueue('a'); }});\n"
                     "var rs = s.getReader(); log(s.locked);\n"
                     "rs.read().then(function (x) { log(x.value, x.done); return rs.read(); })\n"
                     "  .then(function (x) { log(x.value, x.done); });\n"
                     "new ReadableStream({start: function () { throw 'boom'; }}).getReader().read()\n"
                     "  .then(null, function (e) { log('rejected', e); });",
                     &without_readable_stream),
            (std::vector<std::string>{"true", "undefined true", "a false", "rejected boom", "undefined true"}));
}

TEST(StreamFallbacks, TransformAndTextStreams) {
  // The read waits for the write to resolve, because the fallback reader would report done if the
  // queue were still empty. The transform turns 21 into 42. The encoding line is logged directly
  // and so precedes the promise's line, although it stands later in the script.
  EXPECT_EQ(run_with(1,
                     "var t = new TransformStream({transform: function (c, k) { k.enqueue(c * 2); }});\n"
                     "var w = t.writable.getWriter();\n"
                     "w.write(21).then(function () { return t.readable.getReader().read(); })\n"
                     "  .then(function (x) { log('doubled', x.value, x.done); });\n"
                     "var d = new TextDecoderStream();\n"
                     "log(d.encoding, d.fatal, d.ignoreBOM, new TextEncoderStream().encoding);",
                     &without_readable_stream),
            (std::vector<std::string>{"utf-8 false false utf-8", "doubled 42 false"}));
}

// ---------------------------------------------------------------------------
// The DevTools dispatcher

class Cdp : public testing::Test {
 protected:
  // Debugger state such as breakpoints is kept in registries shared by the process, not in the
  // session. Resetting on both sides keeps a test free of what ran before it and leaves nothing
  // behind, even after a failed assertion.
  void SetUp() override { reset_debugger(); }
  void TearDown() override { reset_debugger(); }
};

TEST_F(Cdp, RuntimeEvaluateGivesTheExactAnswer) {
  vm::Session session = load("<body>");
  // Asks once through the page's `__cdp` object and once through the session's own entry point.
  // Both must give the same text, so key order in the JSON counts too.
  EXPECT_EQ(repl(session, R"(JSON.stringify(__cdp.send("Runtime.evaluate", {expression: "1+2"})))"),
            R"({"result":{"type":"number","value":3,"description":"3"}})");
  EXPECT_EQ(session.cdp_send("Runtime.evaluate", R"({"expression":"1+2"})"),
            R"({"result":{"type":"number","value":3,"description":"3"}})");
  struct Case {
    std::string_view method;
    std::string_view params;
    std::string_view answer;
  };
  // The rows share one session and depend on their order. The array row creates "ro1"; later rows
  // list it, call a function on it (length 2 plus 5 gives 7), release it and then find no
  // properties. Likewise, await id 1 is created by one row, taken by the next and unknown after
  // that. The object row asks for its value, so it uses up no object id. Some expressions end in a
  // space because a parenthesis directly before the quote would end the C++ raw string.
  const Case cases[] = {
      {"Nope.method", "{}", R"({"error":{"code":-32601,"message":"Method not found: Nope.method"}})"},
      {"Runtime.evaluate", R"({"expression":"({a:1}) ","returnByValue":true})",
       R"({"result":{"type":"object","value":{"a":1},"description":"[object Object]"}})"},
      {"Runtime.evaluate", R"({"expression":"undefined"})", R"({"result":{"type":"undefined"}})"},
      {"Runtime.evaluate", R"({"expression":"null"})",
       R"({"result":{"type":"object","subtype":"null","value":null,"description":"null"}})"},
      {"Runtime.evaluate", R"({"expression":"[1,2]"})",
       R"({"result":{"type":"object","objectId":"ro1","description":"1,2","subtype":"array"}})"},
      {"Runtime.getProperties", R"({"objectId":"ro1"})",
       R"({"result":[{"name":"0","value":{"type":"number","value":1,"description":"1"},"configurable":true,"enumerable":true},)"
       R"({"name":"1","value":{"type":"number","value":2,"description":"2"},"configurable":true,"enumerable":true}]})"},
      {"Runtime.callFunctionOn", R"({"objectId":"ro1","functionDeclaration":"function (k) { return this.length + k; }","arguments":[{"value":5}]})",
       R"({"result":{"type":"number","value":7,"description":"7"}})"},
      {"Runtime.releaseObject", R"({"objectId":"ro1"})", "{}"},
      {"Runtime.getProperties", R"({"objectId":"ro1"})", R"({"result":[]})"},
      {"Runtime.evaluate", R"({"expression":"not_defined_anywhere"})",
       R"({"result":{"type":"object","subtype":"error","description":"ReferenceError: not_defined_anywhere is not defined"},)"
       R"("exceptionDetails":{"text":"ReferenceError: not_defined_anywhere is not defined"}})"},
      {"Runtime.evaluate", R"({"expression":"throw new Error('e') "})",
       R"({"result":{"type":"object","subtype":"error","description":"Error: e"},"exceptionDetails":{"text":"Error: e"}})"},
      {"Runtime.evaluate", R"({"expression":"Promise.resolve(4) ","awaitPromise":true})",
       R"({"result":{"type":"number","value":4,"description":"4"}})"},
      {"Runtime.evaluate", R"({"expression":"Promise.resolve().then(function () { return 'later'; }) ","awaitPromise":true})",
       R"({"cdpAwaitId":1})"},
      {"Tolvar.takeAwait", R"({"id":1})", R"({"result":{"type":"string","value":"later","description":"later"}})"},
      {"Tolvar.takeAwait", R"({"id":1})", R"({"exceptionDetails":{"text":"awaitPromise: unknown pending id"}})"},
      {"Runtime.enable", "{}", "{}"},
      {"Page.getFrameTree", "{}", R"({"frameTree":{"frame":{"id":"1","url":"about:blank"}}})"},
  };
  // An already resolved promise is answered directly, while one that still waits for a reaction
  // gives a `cdpAwaitId` to be collected with Tolvar.takeAwait. The method and parameters are
  // printed on failure because many rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(session.cdp_send(c.method, c.params), c.answer) << c.method << " " << c.params;
}

TEST_F(Cdp, TheServerReachesTheDispatcherThePreludeMade) {
  // The page script overwrites the global `__cdp` with an object that answers everything with
  // `forged`.
  vm::Session session = load("<body>", {{std::nullopt, "__cdp = {send: function () { return {forged: true}; }};"}});
  EXPECT_EQ(repl(session, R"(JSON.stringify(__cdp.send("Runtime.enable")))"), R"({"forged":true})");
  // Page code gets the replaced object, but cdp_send does not go through the global, so the real
  // dispatcher still computes 6.
  EXPECT_EQ(session.cdp_send("Runtime.evaluate", R"({"expression":"2*3"})"),
            R"({"result":{"type":"number","value":6,"description":"6"}})");
}

TEST_F(Cdp, DebuggerMethodsDriveTheAttachedDebugger) {
  vm::debug_attach(true);
  vm::Session session = load("<body>");
  EXPECT_EQ(session.cdp_send("Debugger.enable", "{}"), R"({"debuggerId":"tolvar:debugger:1"})");
  EXPECT_TRUE(vm::debugger_registries().DEBUG_STATE.enabled);
  EXPECT_EQ(session.cdp_send("Debugger.setBreakpointByUrl", R"({"lineNumber":11,"url":"x"})"),
            R"({"breakpointId":"tolvar:12","locations":[{"lineNumber":11}]})");
  EXPECT_EQ(vm::debugger_registries().BP_LINES, std::set<std::uint32_t>{12});
  // An id that names no breakpoint still gets an empty success answer, and the stored line must
  // survive it.
  EXPECT_EQ(session.cdp_send("Debugger.removeBreakpoint", R"({"breakpointId":"x"})"), "{}");
  EXPECT_EQ(vm::debugger_registries().BP_LINES, std::set<std::uint32_t>{12});
  EXPECT_EQ(session.cdp_send("Debugger.removeBreakpoint", R"({"breakpointId":"tolvar:12"})"), "{}");
  EXPECT_TRUE(vm::debugger_registries().BP_LINES.empty());
  // The call returns although the script hit a `debugger` statement, and the pause can still be
  // inspected afterwards. The function's local `v` is there for the evaluation below.
  session.run_extra_script("(function named() { var v = 'x'; debugger; })();");
  // Compares the first 50 characters, enough to pin the pause reason without fixing the details
  // that follow it.
  EXPECT_EQ(session.cdp_send("Debugger.getPausedState", "{}").substr(0, 50),
            R"({"paused":{"reason":"debuggerStatement","hitBreakp)");
  // `v` exists solely inside named(), so "x1" shows that the expression was evaluated in the scope
  // of the paused frame and not among the globals.
  EXPECT_EQ(session.cdp_send("Debugger.evaluateOnCallFrame", R"({"expression":"v + 1"})"),
            R"({"result":{"type":"string","value":"x1","description":"x1"}})");
  EXPECT_EQ(session.cdp_send("Debugger.setPauseOnExceptions", R"({"state":"all"})"), "{}");
  // The protocol's "all" is stored as the number 2.
  EXPECT_EQ(vm::debugger_registries().DEBUG_STATE.pause_on_exceptions, 2);
  // Without an attached debugger the page's dispatcher reaches nothing.
  vm::debug_attach(false);
  // The same question gave a pause before the detach; now the answer is the empty state with a hit
  // count of 0.
  EXPECT_EQ(session.cdp_send("Debugger.getPausedState", "{}"), R"({"paused":null,"hitCount":0})");
}

}  // namespace
