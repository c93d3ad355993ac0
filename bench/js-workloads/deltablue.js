// A DeltaBlue-style incremental constraint solver: variables joined by stay,
// edit, equality and scale constraints of ranked strengths; a planner that
// keeps a walkabout strength per variable, satisfies constraints incrementally
// and extracts plans to propagate edits. Runs the chain and projection tests.
var out = typeof print === "function" ? print : console.log;

// Strengths: 0 is required, larger is weaker.
var REQUIRED = 0, STRONG_PREFERRED = 1, PREFERRED = 2, STRONG_DEFAULT = 3, NORMAL = 4, WEAK_DEFAULT = 5,
    WEAKEST = 6;
function stronger(a, b) { return a < b; }
function weaker(a, b) { return a > b; }
function weakestOf(a, b) { return weaker(a, b) ? a : b; }

var NONE = 0, FORWARD = 1, BACKWARD = 2;

var planner = null;

function Variable(name, value) {
  this.value = value;
  this.constraints = [];
  this.determinedBy = null;
  this.mark = 0;
  this.walkStrength = WEAKEST;
  this.stay = true;
  this.name = name;
}
Variable.prototype.addConstraint = function (c) { this.constraints.push(c); };
Variable.prototype.removeConstraint = function (c) {
  var kept = [];
  for (var i = 0; i < this.constraints.length; i++) if (this.constraints[i] !== c) kept.push(this.constraints[i]);
  this.constraints = kept;
  if (this.determinedBy === c) this.determinedBy = null;
};

// Shared behaviour of all constraints.
function addConstraint(c) {
  c.addToGraph();
  planner.incrementalAdd(c);
}
function satisfy(c, mark) {
  c.chooseMethod(mark);
  if (!c.isSatisfied()) {
    if (c.strength === REQUIRED) throw new Error("could not satisfy a required constraint");
    return null;
  }
  c.markInputs(mark);
  var o = c.output();
  var overridden = o.determinedBy;
  if (overridden !== null) overridden.markUnsatisfied();
  o.determinedBy = c;
  if (!planner.addPropagate(c, mark)) throw new Error("cycle encountered");
  o.mark = mark;
  return overridden;
}
function destroyConstraint(c) {
  if (c.isSatisfied()) planner.incrementalRemove(c);
  c.removeFromGraph();
}

function UnaryConstraint(v, strength, isInput) {
  this.strength = strength;
  this.myOutput = v;
  this.satisfied = false;
  this.input = isInput;
  addConstraint(this);
}
UnaryConstraint.prototype.addToGraph = function () {
  this.myOutput.addConstraint(this);
  this.satisfied = false;
};
UnaryConstraint.prototype.chooseMethod = function (mark) {
  this.satisfied = this.myOutput.mark !== mark && stronger(this.strength, this.myOutput.walkStrength);
};
UnaryConstraint.prototype.isSatisfied = function () { return this.satisfied; };
UnaryConstraint.prototype.markInputs = function () {};
UnaryConstraint.prototype.output = function () { return this.myOutput; };
UnaryConstraint.prototype.recalculate = function () {
  this.myOutput.walkStrength = this.strength;
  this.myOutput.stay = !this.input;
  if (this.myOutput.stay) this.execute();
};
UnaryConstraint.prototype.markUnsatisfied = function () { this.satisfied = false; };
UnaryConstraint.prototype.inputsKnown = function () { return true; };
UnaryConstraint.prototype.removeFromGraph = function () {
  if (this.myOutput !== null) this.myOutput.removeConstraint(this);
  this.satisfied = false;
};
UnaryConstraint.prototype.execute = function () {};

function StayConstraint(v, strength) { UnaryConstraint.call(this, v, strength, false); }
StayConstraint.prototype = Object.create(UnaryConstraint.prototype);
StayConstraint.prototype.constructor = StayConstraint;

function EditConstraint(v, strength) { UnaryConstraint.call(this, v, strength, true); }
EditConstraint.prototype = Object.create(UnaryConstraint.prototype);
EditConstraint.prototype.constructor = EditConstraint;

function BinaryConstraint(v1, v2, strength) {
  this.strength = strength;
  this.v1 = v1;
  this.v2 = v2;
  this.direction = NONE;
  addConstraint(this);
}
BinaryConstraint.prototype.chooseMethod = function (mark) {
  if (this.v1.mark === mark) {
    this.direction = this.v2.mark !== mark && stronger(this.strength, this.v2.walkStrength) ? FORWARD : NONE;
  }
  if (this.v2.mark === mark) {
    this.direction = this.v1.mark !== mark && stronger(this.strength, this.v1.walkStrength) ? BACKWARD : NONE;
  }
  if (weaker(this.v1.walkStrength, this.v2.walkStrength)) {
    this.direction = stronger(this.strength, this.v1.walkStrength) ? BACKWARD : NONE;
  } else {
    this.direction = stronger(this.strength, this.v2.walkStrength) ? FORWARD : BACKWARD;
  }
};
BinaryConstraint.prototype.addToGraph = function () {
  this.v1.addConstraint(this);
  this.v2.addConstraint(this);
  this.direction = NONE;
};
BinaryConstraint.prototype.isSatisfied = function () { return this.direction !== NONE; };
BinaryConstraint.prototype.markInputs = function (mark) { this.input().mark = mark; };
BinaryConstraint.prototype.input = function () { return this.direction === FORWARD ? this.v1 : this.v2; };
BinaryConstraint.prototype.output = function () { return this.direction === FORWARD ? this.v2 : this.v1; };
BinaryConstraint.prototype.recalculate = function () {
  var ihn = this.input(), o = this.output();
  o.walkStrength = weakestOf(this.strength, ihn.walkStrength);
  o.stay = ihn.stay;
  if (o.stay) this.execute();
};
BinaryConstraint.prototype.markUnsatisfied = function () { this.direction = NONE; };
BinaryConstraint.prototype.inputsKnown = function (mark) {
  var i = this.input();
  return i.mark === mark || i.stay || i.determinedBy === null;
};
BinaryConstraint.prototype.removeFromGraph = function () {
  if (this.v1 !== null) this.v1.removeConstraint(this);
  if (this.v2 !== null) this.v2.removeConstraint(this);
  this.direction = NONE;
};

// v2 = v1 * scale + offset, both ways.
function ScaleConstraint(src, scale, offset, dest, strength) {
  this.direction = NONE;
  this.scale = scale;
  this.offset = offset;
  BinaryConstraint.call(this, src, dest, strength);
}
ScaleConstraint.prototype = Object.create(BinaryConstraint.prototype);
ScaleConstraint.prototype.constructor = ScaleConstraint;
ScaleConstraint.prototype.addToGraph = function () {
  BinaryConstraint.prototype.addToGraph.call(this);
  this.scale.addConstraint(this);
  this.offset.addConstraint(this);
};
ScaleConstraint.prototype.removeFromGraph = function () {
  BinaryConstraint.prototype.removeFromGraph.call(this);
  if (this.scale !== null) this.scale.removeConstraint(this);
  if (this.offset !== null) this.offset.removeConstraint(this);
};
ScaleConstraint.prototype.markInputs = function (mark) {
  BinaryConstraint.prototype.markInputs.call(this, mark);
  this.scale.mark = this.offset.mark = mark;
};
ScaleConstraint.prototype.execute = function () {
  if (this.direction === FORWARD) this.v2.value = this.v1.value * this.scale.value + this.offset.value;
  else this.v1.value = (this.v2.value - this.offset.value) / this.scale.value;
};
ScaleConstraint.prototype.recalculate = function () {
  var ihn = this.input(), o = this.output();
  o.walkStrength = weakestOf(this.strength, ihn.walkStrength);
  o.stay = ihn.stay && this.scale.stay && this.offset.stay;
  if (o.stay) this.execute();
};

function EqualityConstraint(v1, v2, strength) { BinaryConstraint.call(this, v1, v2, strength); }
EqualityConstraint.prototype = Object.create(BinaryConstraint.prototype);
EqualityConstraint.prototype.constructor = EqualityConstraint;
EqualityConstraint.prototype.execute = function () { this.output().value = this.input().value; };

function Plan() { this.steps = []; }
Plan.prototype.addConstraint = function (c) { this.steps.push(c); };
Plan.prototype.execute = function () {
  for (var i = 0; i < this.steps.length; i++) this.steps[i].execute();
};

function Planner() { this.currentMark = 0; }
Planner.prototype.newMark = function () { return ++this.currentMark; };
Planner.prototype.incrementalAdd = function (c) {
  var mark = this.newMark();
  var overridden = satisfy(c, mark);
  while (overridden !== null) overridden = satisfy(overridden, mark);
};
Planner.prototype.incrementalRemove = function (c) {
  var o = c.output();
  c.markUnsatisfied();
  c.removeFromGraph();
  var unsatisfied = this.removePropagateFrom(o);
  for (var s = REQUIRED; s <= WEAKEST; s++) {
    for (var i = 0; i < unsatisfied.length; i++) {
      var u = unsatisfied[i];
      if (u.strength === s) this.incrementalAdd(u);
    }
  }
};
Planner.prototype.makePlan = function (sources) {
  var mark = this.newMark();
  var plan = new Plan();
  var todo = sources;
  while (todo.length > 0) {
    var c = todo.pop();
    if (c.output().mark !== mark && c.inputsKnown(mark)) {
      plan.addConstraint(c);
      c.output().mark = mark;
      this.addConstraintsConsumingTo(c.output(), todo);
    }
  }
  return plan;
};
Planner.prototype.extractPlanFromConstraints = function (constraints) {
  var sources = [];
  for (var i = 0; i < constraints.length; i++) {
    var c = constraints[i];
    if (c.input && c.input === true && c.isSatisfied()) sources.push(c);
  }
  return this.makePlan(sources);
};
Planner.prototype.addPropagate = function (c, mark) {
  var todo = [c];
  while (todo.length > 0) {
    var d = todo.pop();
    if (d.output().mark === mark) {
      this.incrementalRemove(c);
      return false;
    }
    d.recalculate();
    this.addConstraintsConsumingTo(d.output(), todo);
  }
  return true;
};
Planner.prototype.removePropagateFrom = function (o) {
  o.determinedBy = null;
  o.walkStrength = WEAKEST;
  o.stay = true;
  var unsatisfied = [];
  var todo = [o];
  while (todo.length > 0) {
    var v = todo.pop();
    for (var i = 0; i < v.constraints.length; i++) {
      var c = v.constraints[i];
      if (!c.isSatisfied()) unsatisfied.push(c);
    }
    var determining = v.determinedBy;
    for (var j = 0; j < v.constraints.length; j++) {
      var next = v.constraints[j];
      if (next !== determining && next.isSatisfied()) {
        next.recalculate();
        todo.push(next.output());
      }
    }
  }
  return unsatisfied;
};
Planner.prototype.addConstraintsConsumingTo = function (v, coll) {
  var determining = v.determinedBy;
  for (var i = 0; i < v.constraints.length; i++) {
    var c = v.constraints[i];
    if (c !== determining && c.isSatisfied()) coll.push(c);
  }
};

function change(v, newValue) {
  var edit = new EditConstraint(v, PREFERRED);
  var plan = planner.extractPlanFromConstraints([edit]);
  for (var i = 0; i < 10; i++) {
    v.value = newValue;
    plan.execute();
  }
  destroyConstraint(edit);
}

// A chain of n equalities; editing the first propagates to the last.
function chainTest(n) {
  planner = new Planner();
  var prev = null, first = null, last = null;
  for (var i = 0; i <= n; i++) {
    var v = new Variable("v" + i, 0);
    if (prev !== null) new EqualityConstraint(prev, v, REQUIRED);
    if (i === 0) first = v;
    if (i === n) last = v;
    prev = v;
  }
  new StayConstraint(last, STRONG_DEFAULT);
  var edit = new EditConstraint(first, PREFERRED);
  var plan = planner.extractPlanFromConstraints([edit]);
  var sum = 0;
  for (var k = 0; k < 100; k++) {
    first.value = k;
    plan.execute();
    if (last.value !== k) throw new Error("chain test failed");
    sum += last.value;
  }
  return sum;
}

// n source/destination pairs joined by scale constraints sharing one scale
// and one offset; editing them must keep every pair consistent.
function projectionTest(n) {
  planner = new Planner();
  var scale = new Variable("scale", 10);
  var offset = new Variable("offset", 1000);
  var src = null, dst = null, dests = [];
  for (var i = 0; i < n; i++) {
    src = new Variable("src" + i, i);
    dst = new Variable("dst" + i, i);
    dests.push(dst);
    new StayConstraint(src, NORMAL);
    new ScaleConstraint(src, scale, offset, dst, REQUIRED);
  }
  change(src, 17);
  if (dst.value !== 1170) throw new Error("projection 1 failed");
  change(dst, 1050);
  if (src.value !== 5) throw new Error("projection 2 failed");
  change(scale, 5);
  var sum = 0;
  for (var j = 0; j < n - 1; j++) {
    if (dests[j].value !== j * 5 + 1000) throw new Error("projection 3 failed");
    sum += dests[j].value;
  }
  change(offset, 2000);
  for (var k = 0; k < n - 1; k++) {
    if (dests[k].value !== k * 5 + 2000) throw new Error("projection 4 failed");
    sum += dests[k].value;
  }
  return sum;
}

var total = 0;
for (var round = 0; round < 8; round++) {
  total += chainTest(100 + round);
  total += projectionTest(100 + round);
}
out("deltablue " + total);
