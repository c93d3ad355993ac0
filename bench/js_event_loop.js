// A 50,000-link then chain and 10,000 timers, for the event-loop comparison
// (bench/js_event_loop_compare.sh): the same script under js-page and node.
// The page session runs at most 1,000 timer callbacks per timer drain, so a page
// load runs only part of the 10,000 (node runs them all); the printed line
// comes from the chain, which both run in full.
var p = Promise.resolve(0);
for (var i = 0; i < 50000; i++) p = p.then(function (v) { return v + 1; });
p.then(function (v) { console.log('chain ' + v); });
var fired = 0;
for (var t = 0; t < 10000; t++) setTimeout(function () { fired++; }, 0);
