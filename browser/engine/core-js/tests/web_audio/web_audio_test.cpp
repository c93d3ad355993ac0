// Web Audio as page scripts: objects and their defaults, size errors, graphs
// rendered offline (waveforms, buffer sources, delays, shapers, panners, the
// compressor, convolvers, splitters and mergers, cycles), analyser read-out
// and decodeAudioData over WAVE bytes.
#include "../dom/core/dom_test_util.h"

namespace {

using dom_test::PageCase;

// The scripts need only the audio API, so each case shares a page without markup. A case lists its
// name, the page, the script and the expected console output, where calls are joined by | and the
// arguments of one call by spaces.
const char* const PAGE = dom_test::EMPTY_PAGE;

// r(ctx, f): renders and calls f with the buffer; ch(b, i): channel i rounded
// to 6 places as text.
#define HELPERS                                                                                          \
  "function r(ctx, f) { ctx.startRendering().then(f, function (e) { console.log('rejected', e.name, e.message); }); }" \
  " function ch(b, i) { return Array.from(b.getChannelData(i)).map(function (x) {"                     \
  " return Math.round(x * 1e6) / 1e6 + 0; }).join(','); }"                                                \
  " function err(f) { try { f(); return 'ok'; } catch (e) { return e.name + ': ' + e.message; } }"      \
  " function src(ctx, v) { var s = ctx.createConstantSource(); s.offset.value = v; s.start(); return s; }"

// Counts are truncated, then clamped or defaulted, and numeric strings are not converted: a
// splitter asked for '3' keeps its default of 6, 2.9 gives 2, and mergers asked for 0 and 100 get
// 1 and 32. Size limits are inclusive: a length of 33554432 is accepted and one more throws. The
// key-order case lists the double-underscore fields too, so adding or moving any property on a
// node or parameter changes its expected text.
const PageCase OBJECT_CASES[] = {
    {"AudioContext ignores its options", PAGE,
     "var c = new AudioContext({sampleRate: 48000}); console.log(c.sampleRate, c.numberOfChannels, c.length, c.state);",
     "44100 2 0 suspended"},
    {"offline constructor forms", PAGE,
     "var a = new OfflineAudioContext(0, -5, 22050), b = new OfflineAudioContext({length: 10}),"
     " c = new OfflineAudioContext('2', 100, 8000), d = new webkitOfflineAudioContext(NaN, NaN, 0);"
     " console.log(a.numberOfChannels, a.length, a.sampleRate, b.numberOfChannels, b.length, b.sampleRate,"
     " c.numberOfChannels, d.numberOfChannels, d.length, d.sampleRate);",
     "1 0 22050 1 10 44100 1 1 0 0"},
    {"sizes beyond the limits throw NotSupportedError", PAGE,
     HELPERS " console.log(err(function () { new OfflineAudioContext(33, 1, 44100); }));"
     " console.log(err(function () { new OfflineAudioContext(2, 33554433, 44100); }));"
     " console.log(err(function () { new OfflineAudioContext(2, 33554432, 44100); }));"
     " var c = new AudioContext(); console.log(err(function () { c.createBuffer(64, 1, 8000); }));"
     " console.log(err(function () { c.createBuffer(1, 1e12, 8000); }));",
     "NotSupportedError: OfflineAudioContext: unsupported channel count or length|"
     "NotSupportedError: OfflineAudioContext: unsupported channel count or length|ok|"
     "NotSupportedError: createBuffer: unsupported channel count or length|"
     "NotSupportedError: createBuffer: unsupported channel count or length"},
    {"node and parameter property orders", PAGE,
     "var c = new AudioContext(); console.log(Object.keys(c.createOscillator()).join());"
     " console.log(Object.keys(c.createPanner()).join()); console.log(Object.keys(c.listener).join());"
     " console.log(Object.keys(c.createGain().gain).join()); console.log(Object.keys(c.destination).join());",
     "__anode,__inputs,channelCount,connect,disconnect,start,stop,type,frequency,detune|"
     "__anode,__inputs,channelCount,connect,disconnect,positionX,positionY,positionZ,orientationX,orientationY,"
     "orientationZ,panningModel,distanceModel,refDistance,maxDistance,rolloffFactor,setPosition,setOrientation,"
     "__listener|positionX,positionY,positionZ,forwardX,forwardY,forwardZ,upX,upY,upZ,setPosition,setOrientation|"
     "value,defaultValue,__events,setValueAtTime,linearRampToValueAtTime,exponentialRampToValueAtTime,"
     "setTargetAtTime,cancelScheduledValues|__anode,__inputs,channelCount,connect,disconnect,maxChannelCount"},
    {"splitter and merger counts", PAGE,
     "var c = new AudioContext(); console.log(c.createChannelSplitter().numberOfOutputs,"
     " c.createChannelMerger(0).numberOfInputs, c.createChannelMerger(100).numberOfInputs,"
     " c.createChannelSplitter('3').numberOfOutputs, c.createChannelSplitter(2.9).numberOfOutputs);",
     "6 1 32 6 2"},
    {"start and stop defaults", PAGE,
     "var c = new AudioContext(); var o = c.createOscillator(); o.start(); o.stop(); console.log(o.__start, o.__stop);"
     " o.start('1'); o.stop(2); console.log(o.__start, o.__stop);",
     "0 Infinity|0 2"},
    {"connect records duplicates, ignores parameters and non-nodes", PAGE,
     "var c = new AudioContext(); var a = c.createGain(), b = c.createGain(), o = c.createOscillator();"
     " console.log(a.connect(o.frequency) === o.frequency, o.frequency.__inputs, a.connect(5));"
     " a.connect(b); a.connect(b, 1, '2'); console.log(b.__inputs.length, b.__inputs[1].__srcout,"
     " b.__inputs[1].__dstin, b.__inputs[0].__srcnode === a, a.disconnect() === a);",
     "true undefined 5|2 1 0 true true"},
    {"listener and panner setters", PAGE,
     "var c = new AudioContext(); c.listener.setOrientation(0, 0, -1); var l = c.listener;"
     " console.log(l.upX.value, l.upY.value, l.upZ.value, l.forwardZ.value); var p = c.createPanner();"
     " p.setPosition(1, 'x'); console.log(p.positionX.value, p.positionY.value, p.positionZ.value,"
     " p.positionX.__events.length, p.__listener === l);",
     "0 1 0 -1|1 0 0 0 true"},
    {"createBuffer and its channels", PAGE,
     "var c = new AudioContext(); var b = c.createBuffer(0, 10, 8000); console.log(b.numberOfChannels, b.duration,"
     " c.createBuffer(2, 4).sampleRate); var d = c.createBuffer(2, 2, 8000);"
     " console.log(d.getChannelData(0) === d.getChannelData(0), d.getChannelData(0).join(),"
     " d.getChannelData(5) === d.getChannelData(5), d.getChannelData(5).length);"
     " d.copyToChannel(new Float32Array([1, 2, 3]), 0); d.copyToChannel([7, 8], 1);"
     " console.log(d.getChannelData(0).join(), d.getChannelData(1).join(), Array.isArray(d.getChannelData(0)),"
     " d.getChannelData(0) instanceof Float32Array); d.getChannelData(1)[0] = 0.5; console.log(d.getChannelData(1)[0]);",
     "1 0.00125 44100|true 0,0 false 0|1,2 0,0 false true|0.5"},
    {"automation scheduling overwrites value; cancel empties the list", PAGE,
     "var c = new AudioContext(); var g = c.createGain().gain; console.log(g.setValueAtTime(3, 1) === g, g.value);"
     " g.setTargetAtTime(0.25, 10, 1); console.log(g.value, g.__events.length, JSON.stringify(g.__events[1]));"
     " g.cancelScheduledValues(5); console.log(g.__events.length, g.value, g.defaultValue);",
     "true 3|0.25 2 {\"kind\":3,\"value\":0.25,\"time\":10,\"tc\":1}|0 0.25 1"},
};

// At 4 frames per second a 1 Hz oscillator has phases 0, 0.25, 0.5 and 0.75, which gives the
// sawtooth -1, -0.5, 0, 0.5. Start 0.5 and stop 1.25 are frames 2 and 5, with the stop frame
// itself silent. Playback at rate 0.5 visits positions 0, 0.5, 1, 1.5 and drops the fraction, so
// each sample sounds twice; the buffer's own 22050 does not alter the pace. One context can be
// rendered repeatedly, and each render uses the node settings of that moment.
const PageCase RENDER_CASES[] = {
    {"waveforms at 1 Hz rendered at 4 Hz; the phase advances after the sample", PAGE,
     HELPERS " ['sine', 'square', 'sawtooth', 'triangle'].forEach(function (t) {"
     " var c = new OfflineAudioContext(1, 4, 4); var o = c.createOscillator(); o.type = t; o.frequency.value = 1;"
     " o.connect(c.destination); o.start(); r(c, function (b) { console.log(t, ch(b, 0)); }); });",
     "sine 0,1,0,-1|square 1,1,-1,-1|sawtooth -1,-0.5,0,0.5|triangle -1,0,1,0"},
    {"detune 1200 doubles the frequency; a late start holds the oscillator back", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 4, 4); var o = c.createOscillator(); o.type = 'sawtooth';"
     " o.frequency.value = 0.5; o.detune.value = 1200; o.connect(c.destination); o.start();"
     " r(c, function (b) { console.log(ch(b, 0)); }); var d = new OfflineAudioContext(1, 6, 4);"
     " var p = d.createOscillator(); p.type = 'square'; p.frequency.value = 1; p.connect(d.destination);"
     " p.start(0.5); p.stop(1.25); r(d, function (b) { console.log(ch(b, 0)); });",
     "-1,-0.5,0,0.5|0,0,1,1,-1,0"},
    {"a buffer source plays at half rate without interpolation, or loops", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 8, 8000); var buf = c.createBuffer(1, 3, 22050);"
     " buf.copyToChannel(new Float32Array([1, 2, 3]), 0); var s = c.createBufferSource(); s.buffer = buf;"
     " s.playbackRate.value = 0.5; s.connect(c.destination); s.start(); r(c, function (b) { console.log(ch(b, 0)); });"
     " s.playbackRate.value = 1; s.loop = true; r(c, function (b) { console.log(ch(b, 0)); });"
     " s.buffer = null; r(c, function (b) { console.log(ch(b, 0)); });",
     "1,1,2,2,3,3,0,0|1,2,3,1,2,3,1,2|0,0,0,0,0,0,0,0"},
    {"a rendered buffer plays as any buffer does", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 3, 8000); src(c, 1).connect(c.destination);"
     " r(c, function (b) { var d = new OfflineAudioContext(1, 3, 8000); var s = d.createBufferSource();"
     " s.buffer = b; s.connect(d.destination); s.start(); r(d, function (e) { console.log(ch(b, 0), '/', ch(e, 0),"
     " b.getChannelData(0) instanceof Float32Array, b.getChannelData(7).length); }); });",
     "1,1,1 / 1,1,1 true 0"},
    {"a delay of 0 still delays one frame; a long delay is silence", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 5, 4); var o = c.createOscillator(); o.type = 'sawtooth';"
     " o.frequency.value = 1; o.start(); var d = c.createDelay(); o.connect(d).connect(c.destination);"
     " r(c, function (b) { console.log(ch(b, 0)); }); d.delayTime.value = 0.5; r(c, function (b) { console.log(ch(b, 0)); });"
     " d.delayTime.value = 1e300; r(c, function (b) { console.log(ch(b, 0)); });",
     "0,-1,-0.5,0,0.5|0,0,-1,-0.5,0|0,0,0,0,0"},
    {"wave shaper curves", PAGE,
     HELPERS " [[-1, 1], [7], []].forEach(function (curve) { var c = new OfflineAudioContext(1, 1, 8000);"
     " var a = src(c, 0), b = src(c, 0.5), w1 = c.createWaveShaper(), m = c.createChannelMerger(2);"
     " w1.curve = curve; a.connect(w1); b.connect(w1); w1.connect(c.destination); r(c, function (x) {"
     " console.log(JSON.stringify(curve), ch(x, 0)); }); });",
     "[-1,1] 0.5|[7] 7|[] 0.5"},
    {"stereo panner equal-power gains; one channel takes the average", PAGE,
     HELPERS " [0, 1, -1].forEach(function (pan) { var c = new OfflineAudioContext(2, 1, 8000); var p = c.createStereoPanner();"
     " p.pan.value = pan; src(c, 1).connect(p).connect(c.destination); r(c, function (b) {"
     " console.log(pan, ch(b, 0), ch(b, 1)); }); }); var m = new OfflineAudioContext(1, 1, 8000);"
     " var q = m.createStereoPanner(); src(m, 1).connect(q).connect(m.destination);"
     " r(m, function (b) { console.log(ch(b, 0)); });",
     "0 0.707107 0.707107|1 0 1|-1 1 0|0.707107"},
    {"a third channel is silent; input 1 and output 1 of a gain are silence", PAGE,
     HELPERS " var c = new OfflineAudioContext(3, 2, 8000); var p = c.createStereoPanner(); p.pan.value = 1;"
     " src(c, 0.5).connect(p).connect(c.destination); var g = c.createGain(); src(c, 9).connect(g);"
     " g.connect(c.destination, 0, 1); g.connect(c.destination, 1, 0);"
     " r(c, function (b) { console.log(ch(b, 0), '/', ch(b, 1), '/', ch(b, 2)); });",
     "0,0 / 0.5,0.5 / 0,0"},
    {"panner positions and distance models", PAGE,
     HELPERS " function pan(x, y, z, model, rolloff) { var c = new OfflineAudioContext(2, 1, 8000);"
     " var p = c.createPanner(); p.setPosition(x, y, z); if (model) p.distanceModel = model;"
     " if (rolloff) p.rolloffFactor = rolloff; src(c, 1).connect(p).connect(c.destination);"
     " r(c, function (b) { console.log(x, y, z, model || '', ch(b, 0), ch(b, 1)); }); }"
     " pan(1, 0, 0); pan(-1, 0, 0); pan(0, 0, -1); pan(1, 0, 1); pan(2, 0, 0); pan(2, 0, 0, 'exponential', 2);"
     " pan(2, 0, 0, 'linear');",
     "1 0 0  0 1|-1 0 0  1 0|0 0 -1  0.707107 0.707107|1 0 1  0 0.707107|2 0 0  0 0.5|"
     "2 0 0 exponential 0 0.25|2 0 0 linear 0 0.9999"},
    {"the compressor with instant attack and no knee", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 3, 8000); var k = c.createDynamicsCompressor();"
     " k.attack.value = 0; k.release.value = 0; k.knee.value = 0; src(c, 1).connect(k).connect(c.destination);"
     " r(c, function (b) { console.log(ch(b, 0), Math.abs(b.getChannelData(0)[0] - Math.pow(10, -22 / 20)) < 1e-7,"
     " k.reduction); });",
     "0.079433,0.079433,0.079433 true 0"},
    {"convolver with and without normalizing", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 2, 8000); var v = c.createConvolver(); var h = c.createBuffer(1, 1, 8000);"
     " h.getChannelData(0)[0] = 0.5; v.buffer = h; v.normalize = false; src(c, 0.8).connect(v).connect(c.destination);"
     " r(c, function (b) { console.log(ch(b, 0)); }); v.normalize = true; r(c, function (b) { console.log(ch(b, 0)); });",
     "0.4,0.4|0.8,0.8"},
    {"a stereo response with a shorter right channel reads zeros", PAGE,
     HELPERS " var c = new OfflineAudioContext(2, 3, 8000); var v = c.createConvolver(); v.normalize = false;"
     " var h = c.createBuffer(2, 2, 8000); h.__pcm[0] = new Float32Array([1, 1]);"
     " h.__pcm[1] = new Float32Array([2]); v.buffer = h;"
     " src(c, 1).connect(v).connect(c.destination); r(c, function (b) { console.log(ch(b, 0), '/', ch(b, 1)); });",
     "1,2,2 / 2,2,2"},
    {"splitter and merger", PAGE,
     HELPERS " var c = new OfflineAudioContext(2, 1, 8000); var p = c.createStereoPanner(); p.pan.value = 1;"
     " var s = c.createChannelSplitter(2), m = c.createChannelMerger(2); src(c, 0.25).connect(p);"
     " p.connect(s); s.connect(m, 1, 0); s.connect(m, 0, 1); m.connect(c.destination);"
     " r(c, function (b) { console.log(ch(b, 0), ch(b, 1)); }); var d = new OfflineAudioContext(2, 1, 8000);"
     " var q = d.createStereoPanner(); q.pan.value = 1; var one = d.createChannelMerger(1);"
     " src(d, 1).connect(q).connect(one).connect(d.destination); r(d, function (b) { console.log(ch(b, 0), ch(b, 1)); });",
     "0.25 0|0.5 0.5"},
    {"a cycle acts as a one-frame delay and does not hang", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 5, 8000); var a = c.createGain(), b = c.createGain();"
     " b.gain.value = 0.5; src(c, 1).connect(a); a.connect(b); b.connect(a); a.connect(c.destination);"
     " r(c, function (x) { console.log(ch(x, 0)); });",
     "1,1.5,1.75,1.875,1.9375"},
    {"automation of a gain over the render", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 5, 4); var g = c.createGain(); g.gain.setValueAtTime(0, 0);"
     " g.gain.linearRampToValueAtTime(1, 1); src(c, 2).connect(g).connect(c.destination);"
     " r(c, function (b) { console.log(ch(b, 0)); });",
     "0,0.5,1,1.5,2"},
    {"a render reads the context as it stands and is bounded", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 2, 8000); src(c, 1).connect(c.destination); c.length = 3;"
     " r(c, function (b) { console.log(b.length, b.duration, ch(b, 0)); }); c.numberOfChannels = 40; r(c);"
     " c.numberOfChannels = 1; c.length = 1e7; var v = c.createConvolver(); v.normalize = false;"
     " var h = c.createBuffer(1, 300, 8000); v.buffer = h; src(c, 1).connect(v).connect(c.destination); r(c);"
     " var e = new AudioContext(); r(e, function (b) { console.log(b.numberOfChannels, b.length, b.duration); });",
     "3 0.000375 1,1,1|rejected NotSupportedError startRendering: render too large|"
     "rejected NotSupportedError startRendering: render too large|2 0 0"},
    {"biquads at rates without a frequency range and a linear panner whose maximum is below its reference", PAGE,
     HELPERS " [1, 0, -8000, NaN].forEach(function (rate) { var c = new OfflineAudioContext(1, 3, rate);"
     " var f = c.createBiquadFilter(); f.type = 'peaking'; src(c, 1).connect(f).connect(c.destination);"
     " r(c, function (b) { console.log(rate, b.getChannelData(0).length); }); });"
     " var d = new OfflineAudioContext(2, 1, 8000); var p = d.createPanner(); p.distanceModel = 'linear';"
     " p.refDistance = 2; p.maxDistance = 1; p.setPosition(3, 0, 0); src(d, 1).connect(p).connect(d.destination);"
     " r(d, function (b) { console.log(ch(b, 1)); });",
     "1 3|0 3|-8000 3|NaN 3|1000000000"},
    {"a long chain of nodes renders", PAGE,
     HELPERS " var c = new OfflineAudioContext(1, 1, 8000); var n = src(c, 1);"
     " for (var i = 0; i < 20000; i++) { var g = c.createGain(); n.connect(g); n = g; } n.connect(c.destination);"
     " r(c, function (b) { console.log(ch(b, 0)); });",
     "1"},
};

// Results are read right after startRendering without waiting for its promise, so the window must
// be filled before that call returns. An fftSize of 100 gives a window of 128 and 1000 gives 1024.
// A render of 100 frames sits at the end of the 1024, leaving 1024 - 100 = 924 zeros in front.
// Bytes are 128 * (1 + v) clamped to 0..255: 0.5 gives 192, while 1 and 2 both give 255.
const PageCase ANALYSER_CASES[] = {
    {"before any render", PAGE,
     "var c = new AudioContext(); var a = c.createAnalyser(); var u = new Uint8Array(2048); a.getByteTimeDomainData(u);"
     " var f = new Uint8Array(1024); f.fill(9); a.getByteFrequencyData(f); var x = new Float32Array(1024);"
     " a.getFloatFrequencyData(x); console.log(Array.from(u).every(function (v) { return v === 128; }),"
     " Array.from(f).every(function (v) { return v === 0; }), Array.from(x).every(function (v) { return v === -Infinity; }),"
     " c.__analysers.length, c.__analysers[0] === a);",
     "true true true 1 true"},
    {"an AudioContext render fills the window with zeros", PAGE,
     "var c = new AudioContext(); var a = c.createAnalyser(); a.fftSize = 100; c.startRendering();"
     " console.log(a.__timedomain.length, a.__timedomain.every(function (v) { return v === 0; }));",
     "128 true"},
    {"a short render leaves leading zeros; an unconnected analyser is rendered", PAGE,
     "var c = new OfflineAudioContext(1, 100, 8000); var a = c.createAnalyser(); a.fftSize = 1000;"
     " var s = c.createConstantSource(); s.offset.value = 0.5; s.start(); s.connect(a); c.startRendering();"
     " var t = a.__timedomain; console.log(t.length, t[923], t[924], t[1023]);",
     "1024 0 0.5 0.5"},
    {"byte time-domain rows", PAGE,
     "var r = []; [1, -1, 0.5, 2].forEach(function (v) { var c = new OfflineAudioContext(1, 32, 8000);"
     " var a = c.createAnalyser(); a.fftSize = 32; var s = c.createConstantSource(); s.offset.value = v; s.start();"
     " s.connect(a); c.startRendering(); var u = new Uint8Array(32); a.getByteTimeDomainData(u); r.push(u[0]); });"
     " console.log(r.join());",
     "255,0,192,255"},
    {"getters stop at the target's length and write nothing into plain arrays", PAGE,
     "var c = new OfflineAudioContext(1, 2048, 8000); var a = c.createAnalyser(); var s = c.createConstantSource();"
     " s.start(); s.connect(a); c.startRendering(); a.fftSize = 64; var t = new Float32Array(100);"
     " a.getFloatTimeDomainData(t); var f = new Float32Array(100); f.fill(7); a.getFloatFrequencyData(f);"
     " var p = [5]; a.getFloatTimeDomainData(p); a.getByteFrequencyData(p); var short = new Float32Array(3);"
     " a.fftSize = 1e9; a.getFloatTimeDomainData(short); var big = new Float32Array(20000); a.getFloatFrequencyData(big);"
     " console.log(t[63], t[64], f[31] !== 7, f[32], p.join(), Array.from(short).join(), big[16383] !== 0, big[16384]);",
     "1 0 true 7 5 1,1,1 true 0"},
    {"a spectrum of eight ones", PAGE,
     "var c = new OfflineAudioContext(1, 32, 8000); var a = c.createAnalyser(); a.fftSize = 32;"
     " var s = c.createConstantSource(); s.start(); s.connect(a); c.startRendering(); a.fftSize = 8; var f = new Float64Array(8); f.fill(1);"
     " a.getFloatFrequencyData(f); var w = 0; for (var i = 0; i < 8; i++) w += 0.42 - 0.5 * Math.cos(2 * Math.PI * i / 7)"
     " + 0.08 * Math.cos(4 * Math.PI * i / 7); console.log(Math.abs(f[0] - 20 * Math.log10(0.2 * w / 8)) < 1e-9,"
     " f[4], f[3] < f[0]);",
     "true 1 true"},
    {"equal decibel bounds give 0 or 255", PAGE,
     "var c = new OfflineAudioContext(1, 32, 8000); var a = c.createAnalyser(); a.fftSize = 32; var s = c.createConstantSource();"
     " s.start(); s.connect(a); c.startRendering(); a.minDecibels = -50; a.maxDecibels = -50;"
     " var u = new Uint8Array(16); a.getByteFrequencyData(u); console.log(u[0], u[15]);",
     "255 0"},
};

// decodeAudioData over WAVE bytes built by the script: w(fmtTag, channels,
// rate, bits, dataBytes[, fmtExtra]) gives the file as a Uint8Array.
#define WAVE                                                                                              \
  "function le(n, k) { var o = []; for (var i = 0; i < k; i++) o.push((n >>> (8 * i)) & 255); return o; }"  \
  " function w(tag, chs, rate, bits, data, extra) { var fmt = le(tag, 2).concat(le(chs, 2), le(rate, 4),"    \
  " le(rate * chs * bits / 8, 4), le(chs * bits / 8, 2), le(bits, 2), extra || []);"                        \
  " var body = [87, 65, 86, 69, 102, 109, 116, 32].concat(le(fmt.length, 4), fmt, [100, 97, 116, 97],"    \
  " le(data.length, 4), data); return new Uint8Array([82, 73, 70, 70].concat(le(body.length, 4), body)); }" \
  " function dec(bytes, label) { var c = new OfflineAudioContext(1, 1, 48000); var calls = [];"            \
  " var p = c.decodeAudioData(bytes, function (b) { calls.push('ok'); }, function (e) { calls.push(e.name); });" \
  " p.then(function (b) { console.log(label, b.numberOfChannels, b.length, b.sampleRate,"                   \
  " b.__pcm.map(function (x) { return x.join(' '); }).join('/'), calls.join()); },"                        \
  " function (e) { console.log(label, e.name, e.message, calls.join()); }); }"

const PageCase DECODE_CASES[] = {
    {"PCM depths and the empty data chunk", PAGE,
     WAVE " dec(w(1, 1, 8000, 8, [128, 0, 255]), 'u8'); dec(w(1, 1, 8000, 16, [0, 128, 255, 127]), 's16');"
     " dec(w(1, 2, 22050, 24, [0, 0, 128, 255, 255, 127]), 's24'); dec(w(1, 1, 44100, 16, []), 'empty');"
     " dec(w(3, 1, 8000, 32, [0, 0, 192, 63]), 'f32'); dec(w(1, 1, 8000, 32, [0, 0, 0, 128]), 's32');",
     "u8 1 3 8000 0 -1 0.9921875 ok|s16 1 2 8000 -1 0.999969482421875 ok|"
     "s24 2 1 22050 -1/0.9999998807907104 ok|empty 1 0 44100  ok|f32 1 1 8000 1.5 ok|s32 1 1 8000 -1 ok"},
    {"unsupported formats fail at the first sample", PAGE,
     WAVE " dec(w(1, 1, 8000, 12, [0, 0]), '12bit'); dec(w(85, 1, 8000, 16, []), 'mp3-empty');"
     " dec(w(85, 1, 8000, 16, [0, 0]), 'mp3-frame'); dec(w(3, 1, 8000, 64, [0, 0, 0, 0, 0, 0, 0, 0]), 'f64');"
     " dec(w(1, 0, 8000, 16, [0, 0]), 'nochannels');",
     "12bit EncodingError decodeAudioData: unsupported or malformed audio data EncodingError|"
     "mp3-empty 1 0 8000  ok|"
     "mp3-frame EncodingError decodeAudioData: unsupported or malformed audio data EncodingError|"
     "f64 EncodingError decodeAudioData: unsupported or malformed audio data EncodingError|"
     "nochannels EncodingError decodeAudioData: unsupported or malformed audio data EncodingError"},
    {"extensible format needs 26 bytes; a cut-short data chunk keeps whole frames", PAGE,
     WAVE " var ext = [22, 0, 16, 0, 0, 0, 0, 0, 1, 0]; dec(w(0xFFFE, 1, 8000, 16, [0, 64], ext), 'ext');"
     " dec(w(0xFFFE, 1, 8000, 16, [0, 64]), 'ext-short'); var f = w(1, 1, 8000, 16, [0, 64, 0, 192, 1]);"
     " f[40] = 200; dec(f, 'cut');",
     "ext 1 1 8000 0.5 ok|"
     "ext-short EncodingError decodeAudioData: unsupported or malformed audio data EncodingError|"
     "cut 1 2 8000 0.5 -0.5 ok"},
    {"chunk walk: LIST before data, odd pad byte, later data replaces earlier", PAGE,
     WAVE " var f = Array.from(w(1, 1, 8000, 16, [0, 64])); var list = [76, 73, 83, 84, 3, 0, 0, 0, 1, 2, 3, 0];"
     " var g = f.slice(0, 36).concat(list, f.slice(36)); dec(new Uint8Array(g), 'list');"
     " var h = f.concat([100, 97, 116, 97, 2, 0, 0, 0, 0, 192]); dec(new Uint8Array(h), 'later');",
     "list 1 1 8000 0.5 ok|later 1 1 8000 -0.5 ok"},
    {"other containers, short input and views", PAGE,
     WAVE " dec(new Uint8Array([73, 68, 51, 4, 0, 0, 0, 0]), 'id3'); dec(new Uint8Array([82, 73, 70]), 'short');"
     " var big = w(1, 1, 8000, 16, [0, 64]); var pad = new Uint8Array(big.length + 4); pad.set(big, 2);"
     " dec(new Uint8Array(pad.buffer, 2, big.length), 'view'); dec('text', 'string');"
     " var c = new AudioContext(); var p = c.decodeAudioData(big); console.log(typeof p.then);",
     "function|id3 EncodingError decodeAudioData: unsupported or malformed audio data EncodingError|"
     "short EncodingError decodeAudioData: unsupported or malformed audio data EncodingError|"
     "view 1 1 8000 0.5 ok|string EncodingError decodeAudioData: unsupported or malformed audio data EncodingError"},
};

// Several of these cases pin identity as well as values. getChannelData must return the same array
// for a valid channel, or a script's writes to it would be lost, while an index out of range gives
// a new empty array on each call. connect returns its destination so that calls can be chained,
// records a repeated connection a second time, and leaves no __inputs on a parameter.
// copyToChannel stops at the channel's length and ignores a plain array.
class ObjectCases : public dom_test::PageCases {};
class RenderCases : public dom_test::PageCases {};
// The getters read the window captured by the last render but size their output from the current
// fftSize. After lowering it to 64, only 64 samples and 32 bins are written, and the rest of the
// target keeps what it held. An fftSize of 1e9 is held to 16384 bins. Before any render, silence
// reads as byte 128 in the time domain, and as byte 0 or -Infinity in the spectrum.
class AnalyserCases : public dom_test::PageCases {};
// The file builder puts the data chunk at offset 36 and its length at offset 40, and the edits in
// the scripts count on that. Setting byte 40 to 200 claims more data than exists, so the five
// bytes present give two 16-bit frames and the odd byte is dropped. The ten extra format bytes
// bring the chunk to 26, with the real tag in the last two.
class DecodeCases : public dom_test::PageCases {};

// Scheduling and cancelling are easy to misread in the expected text. setTargetAtTime for time 10
// changes value to 0.25 immediately, and cancelScheduledValues(5) removes even the event at time
// 1, leaving value at 0.25 and not restoring the default of 1. Likewise start('1') stores 0, since
// a string is not taken as a time.
TEST_P(ObjectCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }
// The cycle settles as x = 1 + 0.5 * previous x, giving 1, 1.5, 1.75, because the edge that closes
// the loop reads the frame before. For the panner, distance 2 gives 1 / (1 + 1) = 0.5 by default,
// 2^-2 = 0.25 for the exponential model with rolloff 2, and 1 - 1/9999, printed as 0.9999, for the
// linear one. The compressor takes 0 dB to -24 + 24 / 12 = -22 dB, about 0.079433.
TEST_P(RenderCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }
// The spectrum case rebuilds the expected level by hand: a Blackman window over eight points with
// 7 as the divisor, its sum divided by 8, and a factor of 0.2 left by smoothing of 0.8 from an
// empty history. Eight points give four bins, so f[4] keeps its 1. With equal decibel bounds there
// is no range to scale over, and a bin becomes 255 or 0 by the side of the bound it falls on.
TEST_P(AnalyserCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }
// Each decode must report through both its callback and its promise, with the callback first, as
// the last word of each line shows. An empty buffer prints two spaces where its samples would be.
// In the last case 'function' comes first because it is logged synchronously, before any promise
// reaction runs. The view case starts 2 bytes into a larger buffer, so the decoder has to honour
// the view's offset and length.
TEST_P(DecodeCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }

// Each table needs a fixture class of its own, because an instantiation runs all the TEST_P bodies
// of its fixture. The shared prefix does not clash, since the class name is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(Table, ObjectCases, ::testing::ValuesIn(OBJECT_CASES));
// Two rows here guard against renders that would not finish. 1e7 frames are within the length
// limit, but with a 300-sample response they are rejected through the promise as too much work.
// The chain of 20000 gains must render too, so walking the graph cannot cost a deep native call
// for each node.
INSTANTIATE_TEST_SUITE_P(Table, RenderCases, ::testing::ValuesIn(RENDER_CASES));
INSTANTIATE_TEST_SUITE_P(Table, AnalyserCases, ::testing::ValuesIn(ANALYSER_CASES));
INSTANTIATE_TEST_SUITE_P(Table, DecodeCases, ::testing::ValuesIn(DECODE_CASES));

}  // namespace
