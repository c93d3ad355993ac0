// The least of testharness.js that the DOM files of the conformance set use:
// synchronous tests, cleanups and the assertions below. Each test prints one
// line, "PASS name" or "FAIL name: message". Everything is declared at the
// top level so that the page's later scripts see it as globals.
function wpt_fail(message) {
  var e = new Error(message);
  e.wptAssertion = true;
  throw e;
}
function wpt_show(v) {
  if (typeof v === 'string') return JSON.stringify(v);
  if (v === null) return 'null';
  if (v !== undefined && typeof v === 'object' && v.nodeType !== undefined) return 'node ' + v.nodeName;
  return String(v);
}
function wpt_same(a, b) {
  if (a !== a && b !== b) return true;
  if (a === 0 && b === 0) return 1 / a === 1 / b;
  return a === b;
}
function assert_equals(actual, expected, description) {
  if (!wpt_same(actual, expected))
    wpt_fail((description ? description + ': ' : '') + 'expected ' + wpt_show(expected) + ' but got ' + wpt_show(actual));
}
function assert_not_equals(actual, expected, description) {
  if (wpt_same(actual, expected)) wpt_fail((description ? description + ': ' : '') + 'got disallowed value ' + wpt_show(actual));
}
function assert_true(actual, description) {
  if (actual !== true) wpt_fail((description ? description + ': ' : '') + 'expected true got ' + wpt_show(actual));
}
function assert_false(actual, description) {
  if (actual !== false) wpt_fail((description ? description + ': ' : '') + 'expected false got ' + wpt_show(actual));
}
function assert_array_equals(actual, expected, description) {
  var prefix = description ? description + ': ' : '';
  if (actual === null || actual === undefined) wpt_fail(prefix + 'value is ' + wpt_show(actual));
  if (actual.length !== expected.length)
    wpt_fail(prefix + 'lengths differ, expected ' + expected.length + ' got ' + actual.length);
  for (var i = 0; i < expected.length; i++)
    if (!wpt_same(actual[i], expected[i]))
      wpt_fail(prefix + 'property ' + i + ', expected ' + wpt_show(expected[i]) + ' but got ' + wpt_show(actual[i]));
}
function assert_throws(code, func, description) {
  var prefix = description ? description + ': ' : '';
  try {
    func();
  } catch (e) {
    if (e && e.wptAssertion) throw e;
    var wanted = typeof code === 'string' ? code : code && code.name;
    if (wanted && (!e || e.name !== wanted)) wpt_fail(prefix + 'expected ' + wanted + ' but got ' + (e && e.name));
    return;
  }
  wpt_fail(prefix + 'function did not throw');
}
function test(func, name) {
  var cleanups = [];
  var self = { add_cleanup: function (f) { cleanups.push(f); } }
  var message = null;
  try {
    func.call(self);
  } catch (e) {
    message = e && e.message !== undefined ? e.message : String(e);
  }
  // As in testharness.js, a failing cleanup is a harness error, not a failure
  // of the test.
  for (var i = 0; i < cleanups.length; i++) {
    try { cleanups[i](); } catch (e) { console.log('HARNESS cleanup of ' + name + ': ' + (e && e.message)); }
  }
  console.log(message === null ? 'PASS ' + name : 'FAIL ' + name + ': ' + message);
}
