// The natives convert their receiver and arguments as the standard's ToString,
// ToNumber, ToPrimitive and ToPropertyKey do: an object's own valueOf, toString,
// Symbol.toPrimitive and getters run, in the order the method reads them, and a
// value they throw is the method's throw. Expected texts are node's answers.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

// Objects that log each conversion method they run into `log`.
constexpr const char* OBSERVER =
    "var log = []; function obs(name, text, number) { return {"
    " toString: function () { log.push('toString:' + name); return text },"
    " valueOf: function () { log.push('valueOf:' + name); return number } } }";

// Puts the observer helpers in front of a script body, so the body can call obs() and read log
// directly. The returned string owns its text, which is why the sources built from it are
// std::string and not C string literals.
std::string observed(const char* body) { return std::string(OBSERVER) + "; " + body; }

// The log part of each result pins down which conversion methods ran and in what order, so a
// method that converts an argument twice or too early fails even when its result is right.
TEST(NativeConversions, StringAndNumberMethodsConvertInOrder) {
  // Passing {} as obs's text or number makes that method return an object, which is not a
  // primitive, so the conversion has to go on to the other method. This is how one argument gets
  // two log entries: 'max' is asked for a number, valueOf gives {}, and toString then supplies 11.
  const std::string sources[] = {
      observed("var r = String.prototype.padStart.call(obs('this', {}, 'abc'), obs('max', 11, {}), obs('fill', {}, 'de'));"
               "return r + ' ' + log.join()"),
      observed("return 'abcabc'.lastIndexOf(obs('search', 'c', 0), obs('pos', 0, 4)) + ' ' + log.join()"),
      observed("return 'x'.concat(obs('a', 'A', 1), 2, obs('b', {}, 'B')) + ' ' + log.join()"),
      observed("return (1.005).toFixed(obs('digits', 0, 2)) + ' ' + (255).toString(obs('radix', 0, 16)) + ' ' + log.join()"),
  };
  // Entries pair with sources by index. 'abc' padded to 11 needs 8 filler characters, 'de' four
  // times. lastIndexOf from position 4 skips the 'c' at 5 and finds the one at 2. 1.005 is stored
  // as a double slightly below 1.005, so two digits give 1.00.
  const char* expected[] = {
      "dedededeabc toString:this,valueOf:this,valueOf:max,toString:max,toString:fill,valueOf:fill",
      "2 toString:search,valueOf:pos",
      "xA2B toString:a,toString:b,valueOf:b",
      "1.00 ff valueOf:digits,valueOf:radix",
  };
  for (std::size_t i = 0; i < std::size(sources); ++i) EXPECT_EQ(objects_test::run(sources[i]), expected[i]) << sources[i];
}

TEST(NativeConversions, ThrownValuesAndTypeErrorsPassThrough) {
  // Most scripts throw a plain string or number, so getting that exact value back shows it was not
  // wrapped in an Error. The hasOwnProperty case has a null receiver as well as a throwing key:
  // 'key first' shows the key is converted before the receiver is checked.
  const Case cases[] = {
      {"try { 'abc'.indexOf({toString: function () { throw 'from toString' }}) } catch (e) { return e }",
       "from toString"},
      {"try { 'abc'.at(Symbol()) } catch (e) { return e.constructor === TypeError }", "true"},
      {"try { (1).toPrecision({valueOf: function () { throw 7 }}) } catch (e) { return e }", "7"},
      {"try { isNaN({valueOf: function () { return {} }, toString: function () { return {} }}) }"
       " catch (e) { return e.constructor === TypeError }",
       "true"},
      {"try { escape({toString: function () { throw 'escaped' }}) } catch (e) { return e }", "escaped"},
      {"try { new Error({toString: function () { throw 'message' }}) } catch (e) { return e }", "message"},
      {"try { new Error('m', {get cause() { throw 'cause' }}) } catch (e) { return e }", "cause"},
      {"try { Object.prototype.hasOwnProperty.call(null, {toString: function () { throw 'key first' }}) }"
       " catch (e) { return e }",
       "key first"},
      {"var o = Object.defineProperty({}, Symbol.toStringTag, {get: function () { throw 'tag' }});"
       " try { o.toString() } catch (e) { return e }",
       "tag"},
  };
  expect_cases(cases);
}

TEST(NativeConversions, ObjectAndReflectRunAccessorsAndIterators) {
  // A getter that throws while an entry is being read must still close the iterator, so return()
  // runs before the error reaches the script. In the Reflect.set case the setter is found through
  // target's prototype but runs with receiver as this, so seen lands on receiver and target stays
  // untouched.
  const Case cases[] = {
      {"var closed = false; var it = {[Symbol.iterator]: function () { return {"
       " next: function () { return {done: false, value: {get 0() { throw 'key' }}} },"
       " return: function () { closed = true; return {} } } }};"
       " try { Object.fromEntries(it) } catch (e) { return e + ' ' + closed }",
       "key true"},
      {"function* g() { yield [{toString: function () { return 'k' }}, 1] }"
       " return JSON.stringify(Object.fromEntries({[Symbol.iterator]: g}))",
       "{\"k\":1}"},
      {"var proto = {set x(v) { this.seen = v }}; var target = Object.create(proto); var receiver = {};"
       " return Reflect.set(target, 'x', 42, receiver) + ' ' + receiver.seen + ' ' + target.seen",
       "true 42 undefined"},
      {"return Reflect.set(Object.defineProperty({}, 'x', {get: function () { return 1 }}), 'x', 2)", "false"},
  };
  expect_cases(cases);
}

// A setter reads the time value before it converts its arguments (the current
// standard; node 20 reads it after, and answers "1970-5" to the first case).
TEST(NativeConversions, DatesReadTheirTimeBeforeConverting) {
  // In the first case the argument moves d to 1970 during its own conversion, yet the month is
  // applied to the 2020 time read earlier; months count from 0, so 5 is June. toJSON asks for a
  // number first and, as 1 is finite, goes on to call the object's own toISOString.
  const Case cases[] = {
      {"var d = new Date(2020, 0, 1); var arg = {valueOf: function () { d.setTime(0); return 5 }};"
       " d.setMonth(arg); return d.getFullYear() + '-' + d.getMonth()",
       "2020-5"},
      {"var log = []; Date.UTC({valueOf: function () { log.push('y'); return 2000 }},"
       " {valueOf: function () { log.push('m'); return 0 }}); return log.join()",
       "y,m"},
      {"try { new Date(0).setHours({valueOf: function () { throw 'hours' }}) } catch (e) { return e }", "hours"},
      {"return new Date({valueOf: function () { return 86400000 }}).getTime()", "86400000"},
      {"var o = {toISOString: function () { return 'iso' }, valueOf: function () { return 1 }};"
       " return Date.prototype.toJSON.call(o)",
       "iso"},
      {"return Date.prototype[Symbol.toPrimitive].call({toString: function () { return 'text' }}, 'string')", "text"},
  };
  expect_cases(cases);
}

}  // namespace
