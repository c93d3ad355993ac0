// Accessors that an object inherits from the prototypes of its base classes,
// class fields, which make own data properties whatever setter of their name
// the prototype chain holds, and getters that primitives read through their
// kind's prototype. Expected results are node's.
#include <string>

#include "../core/interp_test_util.h"

namespace {

using namespace interp_test;

TEST(InheritedAccessors, BaseClassPrototypeAccessorsGovernWrites) {
  const EvalCase cases[] = {
      // A setter on the base class's prototype runs for named and computed writes.
      {"class A {} Object.defineProperty(A.prototype, 'y', {set(v) { this._y = v + 1 }, configurable: true}); class B extends A {} var b = new B(); b.y = 1; b['y'] = 5; [b.hasOwnProperty('y'), b._y].join()",
       "false,6"},
      // Two levels down, from a constructor function base.
      {"function A() {} Object.defineProperty(A.prototype, 'y', {set(v) { this._y = v * 3 }, configurable: true}); class B extends A {} class C extends B {} var c = new C(); c.y = 2; [c.hasOwnProperty('y'), c._y].join()",
       "false,6"},
      // A getter on the base class's prototype answers named and computed reads with the instance as this.
      {"class A {} Object.defineProperty(A.prototype, 'y', {get() { return this.k + 1 }, configurable: true}); class B extends A { constructor() { super(); this.k = 4 } } var b = new B(); [b.y, b['y']].join()",
       "5,5"},
      // A getter without a setter refuses the write: ignored in sloppy code, a TypeError in strict code.
      {"class A {} Object.defineProperty(A.prototype, 'y', {get() { return 7 }, configurable: true}); class B extends A {} var b = new B(); b.y = 1; [b.hasOwnProperty('y'), Object.keys(b).length].join()",
       "false,0"},
      {"'use strict'; class A {} Object.defineProperty(A.prototype, 'y', {get() { return 7 }, configurable: true}); class B extends A {} var b = new B(); var r; try { b.y = 1; r = 'ok' } catch (e) { r = e.constructor.name } r",
       "TypeError"},
  };
  for (const EvalCase& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

TEST(InheritedAccessors, ClassFieldsDefineOwnDataProperties) {
  const EvalCase cases[] = {
      // A setter of the field's name added to the prototype later is not called.
      {"var log = []; class F { q = 1 } Object.defineProperty(F.prototype, 'q', {set(v) { log.push(v) }, configurable: true}); var f = new F(); [f.hasOwnProperty('q'), f.q, log.length].join()",
       "true,1,0"},
      {"var log = []; var k = 'r'; class F { [k] = 2 } Object.defineProperty(F.prototype, 'r', {set(v) { log.push(v) }, configurable: true}); var f = new F(); [f.hasOwnProperty('r'), f.r, log.length].join()",
       "true,2,0"},
      // A field of a derived class shadows the base class's accessor, also for later writes.
      {"var log = []; class A { set q(v) { log.push(v) } } class B extends A { q = 3 } var b = new B(); b.q = 4; [b.q, log.length, Object.keys(b).join()].join()",
       "4,0,q"},
      // Initialisers see the fields before them; fields stay writable and enumerable.
      {"class F { a = 1; b = this.a + 1 } var f = new F(); f.a = 5; [f.a, f.b, Object.keys(f).join()].join()",
       "5,2,a,b"},
  };
  for (const EvalCase& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

TEST(InheritedAccessors, PrimitivesReadGettersOfTheirPrototypes) {
  const EvalCase cases[] = {
      // A getter on String.prototype runs with the string as this, for named and computed reads, until deleted.
      {"Object.defineProperty(String.prototype, 'g1', {get() { return this + '!' }, configurable: true}); var r = ['abc'.g1, 'x'['g1']]; delete String.prototype.g1; r.push(typeof 'abc'.g1); r.join()",
       "abc!,x!,undefined"},
      // A getter on Object.prototype, reached from every primitive kind and from objects.
      {"Object.defineProperty(Object.prototype, 'g2', {get() { return 'h' + this }, configurable: true}); var r = ['abc'.g2, (5).g2, true.g2, ({}).g2]; delete Object.prototype.g2; r.join()",
       "habc,h5,htrue,h[object Object]"},
      // A strict getter sees the primitive itself.
      {"'use strict'; Object.defineProperty(String.prototype, 'g3', {get() { return typeof this }, configurable: true}); var r = 'abc'.g3; delete String.prototype.g3; r",
       "string"},
      // A getter-only member of Object.prototype refuses the write on String.prototype, so it still answers.
      {"Object.defineProperty(Object.prototype, 'g4', {get() { return 1 }, configurable: true}); String.prototype.g4 = 2; var r = 'abc'.g4; delete Object.prototype.g4; delete String.prototype.g4; r",
       "1"},
      // A setter without a getter reads as undefined.
      {"Object.defineProperty(String.prototype, 'g5', {set(v) {}, configurable: true}); var r = typeof 'abc'.g5; delete String.prototype.g5; r",
       "undefined"},
  };
  for (const EvalCase& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

}  // namespace
