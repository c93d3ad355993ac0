// concat, slice and splice over any receiver: positions converted through
// valueOf in order, concat spreading what Symbol.isConcatSpreadable (a getter
// too) says, elements read through getters, the result made through the
// receiver's species, thrown values passed on. Expected texts are node's answers.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

// The log "s,e" fixes start before end, which scripts can observe through valueOf. splice returns
// what it removed and edits the receiver: from [1,2,3,4], removing 2 at index 1 returns 2,3 and
// leaves 1,4, or 1,a,b,c,4 with three inserts.
TEST(ArrayCopies, PositionsConvertThroughValueOf) {
  const Case cases[] = {
      {"var log = []; var r = [1, 2, 3, 4].slice({valueOf: function () { log.push('s'); return 1 }},"
       " {valueOf: function () { log.push('e'); return 3 }}); return log.join() + '|' + r.join()",
       "s,e|2,3"},
      {"var a = [1, 2, 3, 4]; var r = a.splice({valueOf: function () { return 1 }}, {valueOf: function () { return 2 }});"
       "return r.join() + '|' + a.join()",
       "2,3|1,4"},
      {"var a = [1, 2, 3, 4]; var r = a.splice(1, 2, 'a', 'b', 'c'); return r.join() + '|' + a.join()", "2,3|1,a,b,c,4"},
      {"return [1, 2, 3].slice(Symbol())", "throws TypeError: Cannot convert a Symbol value to a number"},
      {"var o = {length: 3, 0: 'a', get 1() { return 'g' }, 2: 'c'}; return Array.prototype.slice.call(o, 1).join()",
       "g,c"},
  };
  expect_cases(cases);
}

// The flag wins over being an array: a plain object set to true is spread, and an array set to
// false goes in as one element, giving length 2.
TEST(ArrayCopies, ConcatSpreadsWhatItsFlagSays) {
  // In the row with length 2 ** 53 - 1 one element is already placed, so the total would be 2 **
  // 53, past the largest allowed length. It must be refused before the spread starts, as walking
  // that many indices would not end in practice.
  const Case cases[] = {
      {"return [1, 2, 3].concat([4], 5, 'x').join()", "1,2,3,4,5,x"},
      {"var o = {length: 2, 0: 'a', 1: 'b'}; o[Symbol.isConcatSpreadable] = true; return [0].concat(o).join()", "0,a,b"},
      {"var a = [1, 2]; a[Symbol.isConcatSpreadable] = false; return [0].concat(a).length", "2"},
      {"var o = {}; Object.defineProperty(o, Symbol.isConcatSpreadable, {get() { throw new RangeError('sp') }});"
       "return [].concat(o)",
       "throws RangeError: sp"},
      {"var o = {length: {toString() { throw new SyntaxError('len') }}}; o[Symbol.isConcatSpreadable] = true;"
       "return [].concat(o)",
       "throws SyntaxError: len"},
      {"var o = {length: 2 ** 53 - 1}; o[Symbol.isConcatSpreadable] = true; return [1].concat(o)",
       "throws TypeError: Invalid array length"},
      {"return Array.prototype.concat.call(null)",
       "throws TypeError: Array.prototype.concat called on null or undefined"},
  };
  expect_cases(cases);
}

// The constructor's argument shows what is known beforehand: slice(1) of three elements passes 2,
// splice(0, 2) passes 2, and concat passes 0 and grows the result as it goes.
TEST(ArrayCopies, ResultsThroughTheSpecies) {
  // These species functions return nothing, so the result is a plain object from new; its length
  // exists only because the operation sets it at the end. A subclass needs no such setup, since it
  // inherits the species of Array.
  const Case cases[] = {
      {"var log = []; var a = [1, 2, 3]; a.constructor = {};"
       "a.constructor[Symbol.species] = function (n) { log.push('new ' + n) };"
       "var r = a.slice(1); return log.join() + '|' + r[0] + ',' + r[1] + '|' + r.length",
       "new 2|2,3|2"},
      {"var log = []; var a = [1, 2, 3]; a.constructor = {};"
       "a.constructor[Symbol.species] = function (n) { log.push('new ' + n) };"
       "var r = a.concat([4]); return log.join() + '|' + r[3] + '|' + r.length",
       "new 0|4|4"},
      {"var log = []; var a = [1, 2, 3]; a.constructor = {};"
       "a.constructor[Symbol.species] = function (n) { log.push('new ' + n) };"
       "var r = a.splice(0, 2); return log.join() + '|' + r[0] + ',' + r[1] + '|' + r.length + '|' + a.join()",
       "new 2|1,2|2|3"},
      {"class MyA extends Array {} var m = MyA.from([1, 2, 3]);"
       "return (m.slice(1) instanceof MyA) + ',' + (m.concat(1) instanceof MyA) + ',' + (m.splice(0, 1) instanceof MyA)",
       "true,true,true"},
      {"return [].concat.length + ',' + [].slice.length + ',' + [].splice.length + ',' + [].slice.name", "1,2,2,slice"},
  };
  expect_cases(cases);
}

}  // namespace
