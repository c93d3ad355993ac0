// ArraySpeciesCreate in map, filter and flatMap: an array receiver's
// `constructor` and its Symbol.species choose the result's constructor, which
// gets the length (map) or 0 (filter, flatMap) before any callback runs; a
// species that cannot construct is a TypeError; thrown values pass through.
// Expected texts are node's answers.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

TEST(ArraySpecies, ConstructorChoosesTheResult) {
  const Case cases[] = {
      {"var log = []; var a = [1, 2, 3]; a.constructor = {};"
       "a.constructor[Symbol.species] = function (n) { log.push('new ' + n) };"
       "var r = a.map(function (x) { return x * 2 }); return log.join() + '|' + r[0] + ',' + r[2] + '|' + ('length' in r)",
       "new 3|2,6|false"},
      {"var log = []; var a = [1, 2, 3]; a.constructor = {};"
       "a.constructor[Symbol.species] = function (n) { log.push('new ' + n) };"
       "var r = a.filter(function (x) { return x !== 2 }); return log.join() + '|' + r[0] + ',' + r[1] + '|' + r[2]",
       "new 0|1,3|undefined"},
      {"var a = [1]; a.constructor = {}; a.constructor[Symbol.species] = null;"
       "return Array.isArray(a.map(function (x) { return x }))",
       "true"},
      {"var a = [1]; a.constructor = undefined; return Array.isArray(a.filter(function (x) { return x }))", "true"},
      {"class MyA extends Array {} var m = new MyA(); m.push(1, 2);"
       "return (m.map(function (x) { return x }) instanceof MyA) + ',' +"
       " (m.filter(function () { return true }) instanceof MyA) + ',' +"
       " (m.flatMap(function (x) { return [x] }) instanceof MyA)",
       "true,true,true"},
      // An array-like receiver is not an array: its constructor is never read.
      {"var o = {0: 1, length: 1, constructor: {}}; o.constructor[Symbol.species] = function () { throw 1 };"
       "return Array.isArray(Array.prototype.map.call(o, function (x) { return x }))",
       "true"},
  };
  expect_cases(cases);
}

TEST(ArraySpecies, RefusalsAndThrowsComeBeforeTheCallbacks) {
  const Case cases[] = {
      {"var a = [1]; a.constructor = 0; return a.map(function (x) { return x })",
       "throws TypeError: object.constructor is not an object"},
      {"var a = [1]; a.constructor = {}; a.constructor[Symbol.species] = parseInt;"
       "return a.filter(function (x) { return x })",
       "throws TypeError: object.constructor[Symbol.species] is not a constructor"},
      {"var a = [1]; a.constructor = {}; a.constructor[Symbol.species] = () => {};"
       "return a.flatMap(function (x) { return x })",
       "throws TypeError: object.constructor[Symbol.species] is not a constructor"},
      {"var a = [1]; a.constructor = {get [Symbol.species]() { throw new RangeError('s') }}; var called = 0;"
       "try { a.map(function () { called++ }) } catch (e) { return e.name + ' ' + called }",
       "RangeError 0"},
      {"var called = 0; var a = [1]; a.constructor = {};"
       "a.constructor[Symbol.species] = function () { throw new SyntaxError('c') };"
       "try { a.filter(function () { called++ }) } catch (e) { return e.name + ' ' + called }",
       "SyntaxError 0"},
  };
  expect_cases(cases);
}

}  // namespace
