// WebCodecs as page scripts: codec objects and their state, the statics, the
// quoted codec text, VideoFrame planes, copies and RGBA conversion, AudioData
// layouts and sample conversions, chunks, PCM and G.711 decoding, PCM encoding
// and ImageDecoder over small GIF and PNG files written in the script.
#include "../dom/core/dom_test_util.h"
#include "../../../core-media/tests/jpeg_test_util.h"
#include "core_js/media/webcodecs.h"

namespace {

using dom_test::PageCase;
namespace wc = core_js::webcodecs;

// The rows that use this page take nothing from the document; the canvas row in FRAME_CASES brings
// its own html because its script looks up an element by id.
const char* const PAGE = dom_test::EMPTY_PAGE;

// err(f): "ok" or "Name: message"; cb(): output and error callbacks that print;
// u8(v): a typed array's bytes joined; later(f): f at the next checkpoint.
#define HELPERS                                                                                         \
  "function err(f) { try { f(); return 'ok'; } catch (e) { return e.name + ': ' + e.message; } }"      \
  " function cb(tag) { return {output: function (o) { console.log(tag, 'out', o.__wc_kind); },"          \
  " error: function (e) { console.log(tag, 'error', e.name, e.message); }}; }"                          \
  " function u8(v) { return Array.from(new Uint8Array(v.buffer || v)).join(); }"                        \
  " function show(p) { p.then(function (v) { console.log(JSON.stringify(v)); },"                        \
  " function (e) { console.log('rejected', e.name, e.message); }); }"

// A row holds a name, a page, a script and the whole console text it must print: lines joined by
// '|', arguments of one console.log by a space. Promise and callback lines follow the synchronous
// ones, so the first flush() in the flush case prints fourth. In the last row the callback is
// taken when decode is called: the bad delta chunk still reaches the old error callback although
// __wc_error becomes 5 before the microtasks run, while the second decode finds no function there
// and reports nothing. A deleted __wc_output acts the same way.
const PageCase CODEC_CASES[] = {
    {"constructors need both callbacks", PAGE,
     HELPERS " console.log(err(function () { new VideoDecoder({output: function () {}}); }));"
     " console.log(err(function () { new VideoDecoder(); }));"
     " console.log(err(function () { new AudioEncoder({output: {call: function () {}}, error: function () {}}); }));"
     " console.log(err(function () { new AudioDecoder(cb('a')); }), err(function () { new VideoEncoder(cb('v')); }));",
     "TypeError: VideoDecoder: output and error callbacks are required|"
     "TypeError: VideoDecoder: output and error callbacks are required|"
     "TypeError: AudioEncoder: output and error callbacks are required|ok ok"},
    {"codec property order", PAGE,
     HELPERS " console.log(Object.keys(new VideoDecoder(cb('v'))).join());"
     " console.log(Object.keys(new AudioEncoder(cb('a'))).join());",
     "__wc_kind,state,decodeQueueSize,__wc_output,__wc_error,configure,decode,flush,reset,close|"
     "__wc_kind,state,encodeQueueSize,__wc_output,__wc_error,configure,encode,flush,reset,close"},
    {"flush, reset and close", PAGE,
     HELPERS " var d = new VideoDecoder(cb('v')); show(d.flush()); d.configure({codec: 'vp8'}); d.reset();"
     " console.log(d.state, d.decodeQueueSize, d.encodeQueueSize); d.close(); d.close(); d.reset();"
     " console.log(d.state); show(d.flush());"
     " console.log(err(function () { d.configure({codec: 'vp8'}); }), err(function () { d.decode({}); }));",
     "unconfigured 0 0|closed|InvalidStateError: configure: decoder is closed "
     "InvalidStateError: decode: decoder is not configured|undefined|"
     "rejected InvalidStateError flush: codec is closed"},
    {"isConfigSupported statics", PAGE,
     HELPERS " show(VideoDecoder.isConfigSupported({codec: 'VP8', codedWidth: 2})); show(VideoDecoder.isConfigSupported());"
     " show(AudioDecoder.isConfigSupported({codec: 'ulaw', sampleRate: 8000, numberOfChannels: 1}));"
     " show(AudioDecoder.isConfigSupported({codec: 'ulaw', numberOfChannels: 1}));"
     " show(AudioDecoder.isConfigSupported({codec: 'ulaw', sampleRate: 8000, numberOfChannels: 0}));"
     " show(AudioEncoder.isConfigSupported({codec: 'alaw'})); show(AudioEncoder.isConfigSupported({codec: 'pcm-f32'}));"
     " show(VideoEncoder.isConfigSupported({codec: 'vp8'}));",
     "{\"supported\":false,\"config\":{\"codec\":\"VP8\",\"codedWidth\":2}}|{\"supported\":false,\"config\":{}}|"
     "{\"supported\":true,\"config\":{\"codec\":\"ulaw\",\"sampleRate\":8000,\"numberOfChannels\":1}}|"
     "{\"supported\":false,\"config\":{\"codec\":\"ulaw\",\"numberOfChannels\":1}}|"
     "{\"supported\":false,\"config\":{\"codec\":\"ulaw\",\"sampleRate\":8000,\"numberOfChannels\":0}}|"
     "{\"supported\":false,\"config\":{\"codec\":\"alaw\"}}|{\"supported\":true,\"config\":{\"codec\":\"pcm-f32\"}}|"
     "{\"supported\":false,\"config\":{\"codec\":\"vp8\"}}"},
    {"refused configurations keep the state and quote the codec", PAGE,
     HELPERS " var d = new VideoDecoder(cb('v')), e = new VideoEncoder(cb('e')), a = new AudioDecoder(cb('a')),"
     " n = new AudioEncoder(cb('n'));"
     " console.log(err(function () { d.configure({codec: 'vp9'}); }), d.state);"
     " console.log(err(function () { e.configure({codec: 'vp8'}); }), e.state);"
     " console.log(err(function () { e.encode({}); }));"
     " console.log(err(function () { a.configure({}); }));"
     " console.log(err(function () { n.configure({codec: 'alaw'}); }));"
     " console.log(err(function () { d.configure({codec: 'a\"b\\\\c\\t\\r\\n\\0\\x01\\x7f\\u2028é'}); }));",
     "NotSupportedError: configure: no video decoder for \"vp9\" unconfigured|"
     "NotSupportedError: configure: no video encoder for \"vp8\" unconfigured|"
     "InvalidStateError: encode: encoder is not configured|"
     "NotSupportedError: configure: unsupported audio config \"undefined\"|"
     "NotSupportedError: configure: unsupported audio encode \"alaw\"|"
     "NotSupportedError: configure: no video decoder for \"a\\\"b\\\\c\\t\\r\\n\\0\\u{1}\\u{7f}\\u{2028}é\""},
    {"one sequence counter for video decoders and audio encoders", PAGE,
     HELPERS " var d = new VideoDecoder(cb('v')), n = new AudioEncoder(cb('n')); d.configure({codec: 'vp8'});"
     " var first = d.__wc_seq_id; n.configure({codec: 'pcm-s16'}); d.configure({codec: 'vp8'});"
     " console.log(first > 0, n.__wc_seq_id - first, d.__wc_seq_id - first); d.reset();"
     " console.log(d.__wc_seq_id - first, d.state);",
     "true 1 2|2 unconfigured"},
    {"outputs and errors arrive in call order as microtasks; a removed callback drops the value", PAGE,
     HELPERS " var d = new VideoDecoder(cb('v')); d.configure({codec: 'vp8'});"
     " d.decode(new EncodedVideoChunk({type: 'delta', data: new Uint8Array([0, 1, 2])}));"
     " var a = new AudioDecoder(cb('a')); a.configure({codec: 'pcm-u8', sampleRate: 8000, numberOfChannels: 1});"
     " a.decode({__wc_data: new Uint8Array([1]).buffer}); delete a.__wc_output; a.decode({});"
     " d.__wc_error = 5; d.decode({type: 'key'}); d.flush().then(function () { console.log('flushed'); });"
     " console.log('sync');",
     "sync|v error EncodingError VideoDecoder: VP8 delta chunk decode failed: IO error: failed to fill whole buffer|"
     "a out AudioData|flushed"},
};

// Chroma sizes round up. I420 at 3 x 3 has two 2 x 2 chroma planes, so 9 + 4 + 4 = 17 bytes, and
// I420A adds a 9-byte alpha plane for 26; I422 halves only the width, giving 9 + 6 + 6 = 21. NV12
// at 5 x 3 has 15 luma bytes and two rows of three UV pairs, 15 + 12 = 27. The checks run in the
// order format, size, data type, data length: 'i420' with a zero size still reports the format. A
// size of 1e30 must end as "data is smaller", not wrap to a small product.
const PageCase FRAME_CASES[] = {
    {"plane layouts and sizes", PAGE,
     HELPERS " function f(fmt, w, h) { return new VideoFrame(new Uint8Array(4 * w * h), {format: fmt, codedWidth: w,"
     " codedHeight: h}); }"
     " var list = [['I420', 3, 3], ['I420A', 3, 3], ['I422', 3, 3], ['I444', 2, 2], ['NV12', 5, 3], ['RGBA', 2, 1],"
     " ['BGRX', 1, 2]];"
     " list.forEach(function (c) { var fr = f(c[0], c[1], c[2]); var n = fr.allocationSize();"
     " fr.copyTo(new ArrayBuffer(n)).then(function (l) { console.log(c[0], n, JSON.stringify(l)); }); });",
     "I420 17 [{\"offset\":0,\"stride\":3},{\"offset\":9,\"stride\":2},{\"offset\":13,\"stride\":2}]|"
     "I420A 26 [{\"offset\":0,\"stride\":3},{\"offset\":9,\"stride\":2},{\"offset\":13,\"stride\":2},"
     "{\"offset\":17,\"stride\":3}]|"
     "I422 21 [{\"offset\":0,\"stride\":3},{\"offset\":9,\"stride\":2},{\"offset\":15,\"stride\":2}]|"
     "I444 12 [{\"offset\":0,\"stride\":2},{\"offset\":4,\"stride\":2},{\"offset\":8,\"stride\":2}]|"
     "NV12 27 [{\"offset\":0,\"stride\":5},{\"offset\":15,\"stride\":6}]|RGBA 8 [{\"offset\":0,\"stride\":8}]|"
     "BGRX 8 [{\"offset\":0,\"stride\":4}]"},
    {"constructor checks in order", PAGE,
     HELPERS " function mk(d, i) { return err(function () { new VideoFrame(d, i); }); }"
     " console.log(mk(new Uint8Array(17), {format: 'i420', codedWidth: 0, codedHeight: 0}));"
     " console.log(mk(new Uint8Array(17), {format: 'NV21', codedWidth: 3, codedHeight: 3}));"
     " console.log(mk(new Uint8Array(17), {format: 'I420', codedWidth: 3}));"
     " console.log(mk('abc', {format: 'I420', codedWidth: 3, codedHeight: 3}));"
     " console.log(mk(new Uint8Array(16), {format: 'I420', codedWidth: 3, codedHeight: 3}));"
     " console.log(mk(new Uint8Array(16), {format: 'I420', codedWidth: 1e30, codedHeight: 1e30}));"
     " console.log(mk(new Uint8Array(16)));",
     "TypeError: VideoFrame: unsupported format|TypeError: VideoFrame: unsupported format|"
     "TypeError: VideoFrame: codedWidth/codedHeight must be positive|TypeError: VideoFrame: data is not a BufferSource|"
     "TypeError: VideoFrame: data is smaller than the coded size|"
     "TypeError: VideoFrame: data is smaller than the coded size|TypeError: VideoFrame: unsupported format"},
    {"frame members, defaults and a buffer stored whole", PAGE,
     "var f = new VideoFrame(new Uint8Array(20), {format: 'I420', codedWidth: 3, codedHeight: 3});"
     " console.log(Object.keys(f).join()); console.log(f.displayWidth, f.displayHeight, f.duration, f.timestamp,"
     " f.__wc_data.byteLength, f.allocationSize(), JSON.stringify(f.codedRect), JSON.stringify(f.colorSpace),"
     " f.codedRect === f.visibleRect);"
     " var g = new VideoFrame([1, 2, 3, 4], {format: 'RGBA', codedWidth: 1, codedHeight: 1, duration: '7',"
     " timestamp: -5, displayWidth: 9}); console.log(g.duration, g.timestamp, g.displayWidth, g.displayHeight);",
     "__wc_kind,format,codedWidth,codedHeight,codedRect,visibleRect,displayWidth,displayHeight,timestamp,duration,"
     "colorSpace,__wc_data,allocationSize,copyTo,clone,close|"
     "3 3 null 0 20 17 {\"x\":0,\"y\":0,\"width\":3,\"height\":3,\"top\":0,\"left\":0,\"right\":3,\"bottom\":3} "
     "{\"primaries\":\"bt709\",\"transfer\":\"bt709\",\"matrix\":\"bt709\",\"fullRange\":false} false|7 -5 9 1"},
    {"close, clone and closed frames", PAGE,
     HELPERS " var f = new VideoFrame([1, 2, 3, 4], {format: 'RGBA', codedWidth: 1, codedHeight: 1});"
     " delete f.displayWidth; var c = f.clone(); f.close(); f.close();"
     " console.log(f.format, f.codedWidth, f.codedHeight, f.numberOfFrames, f.numberOfChannels, f.__wc_data);"
     " console.log(err(function () { f.clone(); })); console.log(err(function () { f.copyTo(new ArrayBuffer(4)); }));"
     " console.log(err(function () { f.allocationSize(); })); console.log(c.displayWidth, c.duration, u8(c.__wc_data));"
     " c.format = 'YUV'; console.log(err(function () { c.allocationSize(); }), err(function () { c.copyTo([]); }));",
     "null 0 0 0 0 undefined|InvalidStateError: clone: VideoFrame is closed|"
     "InvalidStateError: copyTo: VideoFrame is closed|InvalidStateError: allocationSize: VideoFrame is closed|"
     "NaN null 1,2,3,4|TypeError: allocationSize: unsupported format TypeError: copyTo: unsupported format"},
    {"copyTo destinations: all or nothing into a buffer, what fits into a view", PAGE,
     HELPERS " var f = new VideoFrame([1, 2, 3, 4, 5, 6, 7, 8], {format: 'RGBA', codedWidth: 2, codedHeight: 1});"
     " var b = new ArrayBuffer(7), v = new Uint8Array(7);"
     " console.log(err(function () { f.copyTo(b); }), u8(b)); console.log(err(function () { f.copyTo(v); }), u8(v));"
     " console.log(err(function () { f.copyTo({}); })); var w = new Uint8Array(9); f.copyTo(w); console.log(u8(w));",
     "TypeError: copyTo: destination is too small 0,0,0,0,0,0,0|"
     "TypeError: copyTo: destination is too small 1,2,3,4,5,6,7|TypeError: copyTo: destination is too small|"
     "1,2,3,4,5,6,7,8,0"},
    {"frames drawn at their size read back as their RGBA", "<html><body><canvas id=c width=3 height=2></canvas></body></html>",
     "var ctx = document.getElementById('c').getContext('2d');"
     " var yuv = new VideoFrame(new Uint8Array([81, 145, 16, 235, 128, 50, 90, 54, 240, 34]),"
     " {format: 'I420', codedWidth: 3, codedHeight: 2});"
     " ctx.drawImage(yuv, 0, 0); console.log(Array.from(ctx.getImageData(0, 0, 3, 2).data).join());"
     " var bgra = new VideoFrame([10, 20, 30, 255, 40, 50, 60, 255], {format: 'BGRX', codedWidth: 2, codedHeight: 1,"
     " displayWidth: 9}); ctx.drawImage(bgra, 1, 1); console.log(Array.from(ctx.getImageData(1, 1, 2, 1).data).join());"
     " yuv.close(); ctx.drawImage(yuv, 0, 0); console.log(Array.from(ctx.getImageData(0, 0, 1, 1).data).join());",
     "255,24,0,255,255,99,74,255,0,66,0,255,255,204,179,255,255,79,54,255,0,106,0,255|"
     "30,20,10,255,60,50,40,255|255,24,0,255"},
};

// Two planar channels of three f32 frames take 12 bytes a plane and 24 interleaved, and an
// interleaved target has only plane 0, so planeIndex 1 with 's16' is refused. A frameOffset equal
// to the frame count is valid and copies nothing; one more throws. allocationSize takes frameCount
// as given (100 frames give 400 bytes), while copyTo stops at the frames that exist. Scripts can
// raise numberOfFrames after construction, so copyTo and encode must compare the layout with the
// stored bytes again; a size too large for 64 bits saturates, and prints as 18446744073709552000.
const PageCase AUDIO_CASES[] = {
    {"constructor checks and members", PAGE,
     HELPERS " function mk(i) { return err(function () { new AudioData(i); }); }"
     " var d = new Float32Array(6);"
     " console.log(mk({format: 'F32', sampleRate: 1, numberOfChannels: 1, data: d}));"
     " console.log(mk({format: 'f32-Planar', sampleRate: 1, numberOfChannels: 1, data: d}));"
     " console.log(mk({format: 's24', sampleRate: 1, numberOfChannels: 1, data: d}));"
     " console.log(mk({format: '-planar', sampleRate: 1, numberOfChannels: 1, data: d}));"
     " console.log(mk({format: 'f32planar', sampleRate: 1, numberOfChannels: 1, data: d}));"
     " console.log(mk({format: 'f32', sampleRate: 0, numberOfChannels: 1, data: d}));"
     " console.log(mk({format: 'f32', sampleRate: 1, data: d}));"
     " console.log(mk({format: 'f32', sampleRate: 1, numberOfChannels: 1, data: 'x'}));"
     " console.log(mk({format: 'f32-planar', sampleRate: 1, numberOfChannels: 2, numberOfFrames: 4, data: d}));"
     " console.log(mk({format: 'u8', sampleRate: 1, numberOfChannels: 1e30, numberOfFrames: 1e30, data: d}));"
     " var a = new AudioData({format: 'f32-planar', sampleRate: 48000, numberOfChannels: 1, numberOfFrames: 48000,"
     " data: new Float32Array(48000)}); console.log(Object.keys(a).join()); console.log(a.duration, a.timestamp);"
     " console.log(new AudioData({format: 'u8', sampleRate: NaN, numberOfChannels: 1, data: []}).duration);",
     "TypeError: AudioData: unrecognised format|TypeError: AudioData: unrecognised format|"
     "TypeError: AudioData: unrecognised format|TypeError: AudioData: unrecognised format|"
     "TypeError: AudioData: unrecognised format|"
     "TypeError: AudioData: sampleRate and numberOfChannels must be positive|"
     "TypeError: AudioData: sampleRate and numberOfChannels must be positive|"
     "TypeError: AudioData: data is not a BufferSource|TypeError: AudioData: data is smaller than the described layout|"
     "TypeError: AudioData: data is smaller than the described layout|"
     "__wc_kind,format,sampleRate,numberOfFrames,numberOfChannels,timestamp,duration,__wc_data,allocationSize,copyTo,"
     "clone,close|1000000 0|0"},
    {"planar and interleaved destinations", PAGE,
     HELPERS " var a = new AudioData({format: 'f32-planar', sampleRate: 8000, numberOfChannels: 2, numberOfFrames: 3,"
     " data: new Float32Array([1, 2, 3, 4, 5, 6])});"
     " console.log(a.allocationSize(), a.allocationSize({format: 'f32'}), a.allocationSize({planeIndex: 1}));"
     " var o = new Float32Array(3); a.copyTo(o); console.log(Array.from(o).join());"
     " a.copyTo(o, {planeIndex: 1, frameOffset: 1, frameCount: 1}); console.log(Array.from(o).join());"
     " var i = new Float32Array(6); a.copyTo(i, {format: 'f32'}); console.log(Array.from(i).join());"
     " console.log(err(function () { a.copyTo(o, {format: 's16', planeIndex: 1}); }));"
     " console.log(err(function () { a.allocationSize({planeIndex: 2}); }));"
     " console.log(err(function () { a.copyTo(new ArrayBuffer(0), {frameOffset: 3}); }),"
     " err(function () { a.copyTo(o, {frameOffset: 4}); }), err(function () { a.allocationSize({frameOffset: 4}); }));"
     " console.log(a.allocationSize({frameCount: 100}), a.allocationSize({frameCount: null}));"
     " var big = new Float32Array(5); a.copyTo(big, {frameCount: 100}); console.log(Array.from(big).join());",
     "12 24 12|1,2,3|5,2,3|1,4,2,5,3,6|TypeError: copyTo: planeIndex out of range|"
     "TypeError: allocationSize: planeIndex out of range|"
     "ok TypeError: copyTo: frameOffset out of range TypeError: allocationSize: frameOffset out of range|400 12|"
     "1,2,3,0,0"},
    {"sample conversions", PAGE,
     HELPERS " function conv(fmt, bytes, to) { var a = new AudioData({format: fmt, sampleRate: 1, numberOfChannels: 1,"
     " numberOfFrames: 1, data: bytes}); var n = a.allocationSize({format: to}); var o = new Uint8Array(n);"
     " a.copyTo(o, {format: to}); return u8(o); }"
     " console.log(conv('u8', [128], 's16'), conv('s16', [0, 128], 'u8'), conv('s16', [255, 127], 'u8'));"
     " console.log(conv('f32', new Float32Array([1]), 's16'), conv('f32', new Float32Array([-1]), 's32'),"
     " conv('f32', new Float32Array([0.5]), 'u8'), conv('f32', new Float32Array([NaN]), 'u8'),"
     " conv('f32', new Float32Array([NaN]), 's16'), conv('f32', new Float32Array([-7]), 's16'));"
     " console.log(conv('s16', [0, 192], 'f32'), conv('s32', [0, 0, 0, 128], 'f32'),"
     " conv('f32', new Float32Array([1.5 / 32768]), 's16'), conv('f32', new Float32Array([-1.5 / 32768]), 's16'));",
     "0,0 0 255|255,127 0,0,0,128 192 0 0,0 0,128|0,0,0,191 0,0,128,191 2,0 254,255"},
    {"closed objects, clone and counts raised above the data", PAGE,
     HELPERS " var a = new AudioData({format: 's16', sampleRate: 8000, numberOfChannels: 1, numberOfFrames: 2,"
     " data: [1, 0, 2, 0], timestamp: 9}); var c = a.clone();"
     " console.log(c.numberOfFrames, c.timestamp, c.duration, u8(c.__wc_data)); a.numberOfFrames = 1e9;"
     " console.log(err(function () { a.copyTo(new Uint8Array(8)); }), a.allocationSize({frameCount: 1e300}));"
     " var e = new AudioEncoder(cb('e')); e.configure({codec: 'pcm-u8'});"
     " console.log(err(function () { e.encode(a); })); a.close();"
     " console.log(a.format, a.codedWidth, err(function () { a.clone(); }), err(function () { a.copyTo([]); }),"
     " err(function () { a.allocationSize(); }), err(function () { e.encode(a); }));",
     "2 9 250 1,0,2,0|TypeError: copyTo: data is smaller than the described layout 18446744073709552000|"
     "TypeError: encode: data is smaller than the described layout|null 0 InvalidStateError: clone: AudioData is closed "
     "InvalidStateError: copyTo: AudioData is closed InvalidStateError: allocationSize: AudioData is closed "
     "TypeError: encode: argument is not an AudioData"},
    {"no channels with a huge frame count copies and encodes nothing", PAGE,
     HELPERS " var a = new AudioData({format: 'u8', sampleRate: 8000, numberOfChannels: 1, data: [1, 2]});"
     " a.numberOfChannels = 0; a.numberOfFrames = 1e300; var o = new Uint8Array(2);"
     " console.log(err(function () { a.copyTo(o, {format: 's16'}); }), u8(o), a.allocationSize());"
     " var e = new AudioEncoder({output: function (c) { console.log('chunk', c.byteLength); }, error: function () {}});"
     " e.configure({codec: 'pcm-s16'}); e.encode(a);",
     "ok 0,0 0|chunk 0"},
};

// A copy into a short view fills what fits and then throws, while a short ArrayBuffer is rejected
// before the copy. Decoding counts whole frames only: five bytes of stereo s16 make one 4-byte
// frame, lasting 1 / 8000 s = 125 microseconds, yet the odd byte stays in the stored data. A
// channel count forced to 0 through __cfg_ch is reported as 1, and a chunk without data still
// gives an output. In the encoding row the TypeError prints first because it is thrown
// synchronously, while the chunks arrive as microtasks.
const PageCase CHUNK_CASES[] = {
    {"chunk checks, members and copyTo", PAGE,
     HELPERS " console.log(err(function () { new EncodedVideoChunk({type: 'Key', data: [1]}); }),"
     " err(function () { new EncodedAudioChunk({type: 'delta'}); }));"
     " var c = new EncodedAudioChunk({type: 'key', data: new Uint8Array([4, 5, 6])}); console.log(Object.keys(c).join());"
     " console.log(c.duration, c.timestamp, c.byteLength); var b = new ArrayBuffer(3);"
     " console.log(c.copyTo(b), u8(b), err(function () { c.copyTo(new ArrayBuffer(2)); }));"
     " var v = new Uint8Array(2); console.log(err(function () { c.copyTo(v); }), u8(v));",
     "TypeError: EncodedChunk: type must be 'key' or 'delta' TypeError: EncodedChunk: data is not a BufferSource|"
     "__wc_kind,type,timestamp,duration,byteLength,__wc_data,copyTo|null 0 3|undefined 4,5,6 "
     "TypeError: copyTo: destination is too small|TypeError: copyTo: destination is too small 4,5"},
    {"PCM and G.711 decoding", PAGE,
     HELPERS " function dec(cfg, bytes) { var d = new AudioDecoder({output: function (a) {"
     " console.log(cfg.codec, a.format, a.numberOfFrames, a.numberOfChannels, a.duration, u8(a.__wc_data)); },"
     " error: function () {}}); d.configure(cfg); d.decode(new EncodedAudioChunk({type: 'key', data: bytes})); return d; }"
     " dec({codec: 'ulaw', sampleRate: 8000, numberOfChannels: 1}, [0xFF, 0x00]);"
     " dec({codec: 'alaw', sampleRate: 8000, numberOfChannels: 1}, [0xD5, 0x55]);"
     " dec({codec: 'pcm-s16', sampleRate: 8000, numberOfChannels: 2}, [1, 2, 3, 4, 5]);"
     " var z = new AudioDecoder({output: function (a) { console.log('ch', a.numberOfChannels); }, error: function () {}});"
     " z.configure({codec: 'pcm-u8', sampleRate: 8000, numberOfChannels: 1}); z.__cfg_ch = 0; z.decode({});"
     " z.decode(new EncodedAudioChunk({type: 'key', data: []}));",
     "ulaw s16 2 1 250 0,0,132,130|alaw s16 2 1 250 8,0,248,255|pcm-s16 s16 1 2 125 1,2,3,4,5|ch 1|ch 1"},
    {"PCM encoding is interleaved", PAGE,
     HELPERS " var e = new AudioEncoder({output: function (c) { console.log(c.type, c.byteLength, c.timestamp, c.duration,"
     " u8(c.__wc_data), Object.keys(c).join()); }, error: function () {}}); e.configure({codec: 'pcm-s16'});"
     " e.encode(new AudioData({format: 'f32-planar', sampleRate: 8000, numberOfChannels: 2, numberOfFrames: 2,"
     " data: new Float32Array([0.5, 1, -0.5, -1]), timestamp: 3}));"
     " e.encode(new AudioData({format: 'u8', sampleRate: 8000, numberOfChannels: 1, data: []}));"
     " console.log(err(function () { e.encode(5); }));",
     "TypeError: encode: argument is not an AudioData|"
     "key 8 3 250 0,64,0,192,255,127,0,128 __wc_kind,type,timestamp,duration,byteLength,__wc_data,copyTo|"
     "key 0 0 0  __wc_kind,type,timestamp,duration,byteLength,__wc_data,copyTo"},
};

// A 2 x 1 GIF of `count` frames (red then green ...) with the given delays in
// centiseconds and loop count, built in the script.
#define GIF_HELPERS                                                                                          \
  " function gif(delays, loop) { var b = [71, 73, 70, 56, 57, 97, 2, 0, 1, 0, 0xF1, 0, 0,"                   \
  " 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255];"                                                         \
  " if (loop !== undefined) b.push(0x21, 0xFF, 11, 78, 69, 84, 83, 67, 65, 80, 69, 50, 46, 48, 3, 1,"         \
  " loop & 255, loop >> 8, 0);"                                                                               \
  " delays.forEach(function (d, i) { b.push(0x21, 0xF9, 4, 0, d & 255, d >> 8, 0, 0, 0x2C, 0, 0, 0, 0, 2, 0,"\
  " 1, 0, 0, 2, 2, i === 0 ? 0x04 : 0x4C, 0x0A, 0); }); b.push(0x3B); return new Uint8Array(b); }"

// GIF delays are centiseconds and frame times microseconds, so delays 10, 20, 0 give durations
// 100000, 200000 and null, and a timestamp is the sum of the durations before it: 0, 100000,
// 300000. Without a loop block repetitionCount is Infinity. A single-frame GIF has no duration
// even with a delay of 30. An index past the end rejects the promise, but decode after close
// throws at the call. Decodes asked for before close still settle afterwards.
const PageCase IMAGE_CASES[] = {
    {"types", PAGE,
     HELPERS " function mk(t) { return err(function () { new ImageDecoder({type: t, data: [1]}); }); }"
     " var d = new ImageDecoder({type: ' image/png ; q=1', data: [1]}); console.log(JSON.stringify(d.type));"
     " console.log(mk('IMAGE/PNG'), mk('image/jpg'), err(function () { new ImageDecoder({type: 'image/png'}); }));"
     " show(ImageDecoder.isTypeSupported('image/webp')); show(ImageDecoder.isTypeSupported('image/avif'));"
     " console.log(Object.keys(d).join(), Object.keys(d.tracks).join(), Object.keys(d.tracks.selectedTrack).join());",
     "\" image/png ; q=1\"|NotSupportedError: ImageDecoder: unsupported type \"IMAGE/PNG\" "
     "NotSupportedError: ImageDecoder: unsupported type \"image/jpg\" TypeError: ImageDecoder: data is not a BufferSource|"
     "__wc_kind,type,complete,completed,tracks,__wc_data,decode,reset,close length,selectedIndex,selectedTrack,ready "
     "animated,frameCount,repetitionCount,selected|true|false"},
    {"animated GIF track, timing and range", PAGE,
     HELPERS GIF_HELPERS " var d = new ImageDecoder({type: 'image/gif', data: gif([10, 20, 0])});"
     " var t = d.tracks.selectedTrack; console.log(t.animated, t.frameCount, t.repetitionCount);"
     " console.log(new ImageDecoder({type: 'image/gif', data: gif([10, 20, 0], 5)}).tracks.selectedTrack.repetitionCount);"
     " [0, 1, 2].forEach(function (i) { d.decode({frameIndex: i}).then(function (r) { var f = r.image;"
     " console.log(i, f.timestamp, f.duration, f.codedWidth, f.codedHeight, r.complete); }); });"
     " show(d.decode({frameIndex: 3}));",
     "true 3 Infinity|5|0 0 100000 2 1 true|1 100000 200000 2 1 true|2 300000 null 2 1 true|"
     "rejected EncodingError decode: frameIndex 3 out of range (3 frames)"},
    {"single-frame GIF, still paths, bad bytes and close", PAGE,
     HELPERS GIF_HELPERS " var g = new ImageDecoder({type: 'image/png', data: gif([30])});"
     " console.log(g.tracks.selectedTrack.animated, g.tracks.selectedTrack.frameCount);"
     " g.decode({frameIndex: -3}).then(function (r) { console.log(r.image.timestamp, r.image.duration,"
     " u8(r.image.__wc_data)); }); show(g.decode({frameIndex: 1}));"
     " var x = new ImageDecoder({type: 'image/webp', data: [1, 2, 3]}); show(x.decode({frameIndex: 1}));"
     " x.decode().then(null, function (e) { console.log(e.name, e.message.indexOf('decode failed: ')); });"
     " console.log(x.reset(), x.close(), x.reset(), err(function () { x.decode(); }));",
     "false 1|undefined undefined undefined InvalidStateError: decode: ImageDecoder is closed|"
     "0 null 255,0,0,255,255,0,0,255|rejected EncodingError decode: frameIndex 1 out of range (1 frames)|"
     "rejected EncodingError decode: frameIndex 1 out of range (1 frame)|EncodingError 0"},
    {"a GIF declaring 16000 x 16000 is refused from its header", PAGE,
     HELPERS " var d = new ImageDecoder({type: 'image/gif', data: new Uint8Array([71, 73, 70, 56, 57, 97, 1, 0, 1, 0,"
     " 0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 0x80, 0x3E, 0x80, 0x3E, 0, 2, 1, 4, 0])});"
     " console.log(d.tracks.selectedTrack.frameCount); show(d.decode());",
     "1|rejected EncodingError decode failed: GIF 16000x16000 picture exceeds the budget of 16777216 pixels"},
};

class CodecCases : public dom_test::PageCases {};
// In the canvas row the 3 x 2 I420 frame has two chroma columns: columns 0 and 1 share the pair
// (90, 240) and column 2 takes (54, 34), which is why the third pixel of both rows turns green.
// The BGRX frame is drawn at its coded width of 2 despite displayWidth 9; stretched, its second
// pixel would still read 30,20,10. Drawing a closed frame changes nothing, so pixel (0, 0) keeps
// 255,24,0.
class FrameCases : public dom_test::PageCases {};
// The conversion row prints little-endian bytes. u8 is centred on 128, so f32 0.5 becomes 0.5 *
// 128 + 128 = 192. For s16 the scale is 32768 with clamping: 1 gives 32767 (255,127) and -7 gives
// -32768 (0,128). Halves round away from zero: 1.5 steps give 2 and -1.5 give -2 (254,255). NaN
// becomes 0 even for u8, where silence would be 128.
class AudioCases : public dom_test::PageCases {};
// The encoding row feeds planes [0.5, 1] and [-0.5, -1] and expects the samples as 0.5, -0.5, 1,
// -1, which in s16 are 16384, -16384, 32767 and -32768. Two frames of two channels at two bytes
// make the 8 bytes reported, and 2 / 8000 s is the duration of 250 microseconds.
class ChunkCases : public dom_test::PageCases {};
// The bytes, not the declared type, choose the decoder: a GIF passed as 'image/png' still decodes
// as a GIF. The type string itself is matched case-sensitively after spaces and parameters are
// dropped, but the type member keeps the text as given. A negative frameIndex selects frame 0. The
// range messages differ on purpose in the table: "(1 frames)" for a GIF and "(1 frame)" for the
// still path.
class ImageCases : public dom_test::PageCases {};

// The comparison covers the complete console text, so an extra line, a missing one or a changed
// order between callbacks fails the row, not only a wrong value. googletest ties a TEST_P body to
// one fixture, hence the same body once per table.
TEST_P(CodecCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }
TEST_P(FrameCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }
TEST_P(AudioCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }
TEST_P(ChunkCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }
TEST_P(ImageCases, Print) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }

// With no name generator given, googletest numbers the rows by position, as in
// Table/CodecCases.Print/0. A row inserted in the middle renumbers those after it, which matters
// for test filters that name an index.
INSTANTIATE_TEST_SUITE_P(Table, CodecCases, ::testing::ValuesIn(CODEC_CASES));
INSTANTIATE_TEST_SUITE_P(Table, FrameCases, ::testing::ValuesIn(FRAME_CASES));
INSTANTIATE_TEST_SUITE_P(Table, AudioCases, ::testing::ValuesIn(AUDIO_CASES));
INSTANTIATE_TEST_SUITE_P(Table, ChunkCases, ::testing::ValuesIn(CHUNK_CASES));
INSTANTIATE_TEST_SUITE_P(Table, ImageCases, ::testing::ValuesIn(IMAGE_CASES));

// A 6000 x 4000 JPEG is past the decoding budget and decodes at 6/8 of each
// side: the frame is coded at that size and displayed at the declared one.
TEST(ImageDecoderBudget, AScaledJpegFrameKeepsItsDeclaredDisplaySize) {
  // The file reaches the script as decimal text inside an array literal, since a script string is
  // the only input the page gets here.
  std::string bytes;
  // The separator goes before a byte unless it is the first, so no trailing comma is left.
  // std::to_string promotes the uint8_t to int and writes its number, not a character.
  for (std::uint8_t b : jpeg_test::flat_jpeg(6000, 4000, false)) bytes += (bytes.empty() ? "" : ",") + std::to_string(b);
  // 6000 * 6 / 8 = 4500 and 4000 * 6 / 8 = 3000. visibleRect follows the coded size, so its width
  // is 4500 too; only displayWidth and displayHeight keep the declared 6000 x 4000. For scale, 7/8
  // would be 5250 x 3500 = 18375000 pixels, above the 16777216 that the GIF message names, while
  // 6/8 gives 13500000.
  EXPECT_EQ(dom_test::run(PAGE, "var d = new ImageDecoder({type: 'image/jpeg', data: new Uint8Array([" + bytes + "])});"
                                " d.decode().then(function (r) { var f = r.image; console.log(f.codedWidth,"
                                " f.codedHeight, f.displayWidth, f.displayHeight, f.visibleRect.width); });"),
            "4500 3000 6000 4000 4500");
}

// The fixed-point BT.709 conversion of the frames' colour space (values as
// chromium draws them), nearest chroma, and the RGB orders.
struct RgbaCase {
  // One of the pixel format names that the VideoFrame constructor takes, spelled in capitals
  // because the match is case-sensitive.
  const char* format;
  // Coded size in pixels; the test hands the same numbers over again as doubles, so no row here
  // has a display size that differs from the coded one.
  std::uint64_t w, h;
  // The planes back to back without row padding, in the order the format lays them out: Y, U, V
  // and then alpha for I420A, Y and then UV pairs for NV12. It may be longer than the format
  // needs, never shorter, because the test expects a conversion to succeed.
  std::vector<std::uint8_t> data;
  // Expected pixels row by row, four bytes each in the order R, G, B, A, hence w * h * 4 bytes.
  std::vector<std::uint8_t> rgba;
};

class RgbaCases : public ::testing::TestWithParam<RgbaCase> {};

// This calls the conversion directly, without a script or a canvas between, so a mismatch here
// points at the pixel arithmetic or plane addressing and not at drawing.
TEST_P(RgbaCases, Convert) {
  const RgbaCase& c = GetParam();
  const core_js::Value frame = wc::make_video_frame_obj(c.format, c.w, c.h, core_js::Value::null(), c.data, 0,
                                                        static_cast<double>(c.w), static_cast<double>(c.h));
  auto out = wc::video_frame_rgba(frame);
  // An ASSERT, since the lines below dereference the optional; with an EXPECT a refused frame
  // would go on to read an empty one.
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->width, c.w);
  EXPECT_EQ(out->height, c.h);
  // Comparing the vectors checks the length as well, so a result with padding or a missing alpha
  // byte fails too.
  EXPECT_EQ(out->rgba, c.rgba);
}

// Luma 16 maps to 0 and 235 to 255. For (81, 90, 240) red is 1.164 * 65 + 1.793 * 112, about 276,
// clamped to 255; green comes to about 24; blue falls below 0 and becomes 0. The values belong to
// the fixed-point form: for (145, 54, 34) the exact blue factor 2.112 gives about -6, thus 0, but
// the row expects 2, so a floating-point rewrite would fail it. The X formats force alpha to 255,
// A formats pass it through, and the spare byte 99 in the last row is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, RgbaCases,
    ::testing::Values(RgbaCase{"I444", 1, 1, {16, 128, 128}, {0, 0, 0, 255}},
                      RgbaCase{"I444", 1, 1, {235, 128, 128}, {255, 255, 255, 255}},
                      RgbaCase{"I444", 1, 1, {81, 90, 240}, {255, 24, 0, 255}},
                      RgbaCase{"I444", 1, 1, {145, 54, 34}, {0, 216, 2, 255}},
                      RgbaCase{"I444", 1, 1, {255, 255, 0}, {48, 255, 255, 255}},
                      // 3 x 1 I420: chroma 2 x 1, column 2 takes chroma column 1.
                      RgbaCase{"I420", 3, 1, {81, 81, 81, 90, 128, 240, 128},
                               {255, 24, 0, 255, 255, 24, 0, 255, 76, 76, 76, 255}},
                      RgbaCase{"I420A", 1, 1, {235, 128, 128, 7}, {255, 255, 255, 7}},
                      // One UV pair for all four pixels.
                      RgbaCase{"NV12", 2, 2, {16, 235, 81, 145, 90, 240},
                               {201, 0, 0, 255, 255, 204, 179, 255, 255, 24, 0, 255, 255, 99, 74, 255}},
                      RgbaCase{"I422", 1, 2, {235, 16, 128, 128, 128, 128}, {255, 255, 255, 255, 0, 0, 0, 255}},
                      RgbaCase{"BGRA", 1, 1, {10, 20, 30, 40}, {30, 20, 10, 40}},
                      RgbaCase{"BGRX", 1, 1, {10, 20, 30, 40}, {30, 20, 10, 255}},
                      RgbaCase{"RGBX", 1, 1, {10, 20, 30, 40}, {10, 20, 30, 255}},
                      RgbaCase{"RGBA", 1, 1, {10, 20, 30, 40, 99}, {10, 20, 30, 40}}));

// One object is changed step by step, so the order counts: a refusal proves something only if the
// rest of the frame is valid at that moment. set_prop works on the object that the const handle
// refers to, and the later calls see the change.
TEST(WebCodecsRgba, OnlyLiveFramesThatSayTheyAreFrames) {
  dom_test::run("");  // a session for the byte store
  const core_js::Value frame =
      wc::make_video_frame_obj("RGBA", 1, 1, core_js::Value::null(), {1, 2, 3, 4}, 0, 1, 1);
  // The baseline: this same frame converts before anything is altered, so the refusals below come
  // from the altered members.
  EXPECT_TRUE(wc::video_frame_rgba(frame).has_value());
  // Only the kind changes; format, size and bytes still describe a good 1 x 1 RGBA picture.
  wc::set_prop(frame, "__wc_kind", core_js::Value::string("Frame"));
  EXPECT_FALSE(wc::video_frame_rgba(frame).has_value());
  // The two functions differ here: video_frame_rgba insists on the kind, while video_frame_dims
  // goes by the members alone. A caller that needs a real frame can't rely on the dims having a
  // value.
  EXPECT_TRUE(wc::video_frame_dims(frame).has_value());  // still readable as a frame by its members
  // The kind is put back first; otherwise the size checks below would pass merely because the kind
  // was still wrong.
  wc::set_prop(frame, "__wc_kind", core_js::Value::string("VideoFrame"));
  // At this width the layout needs vastly more than the four stored bytes. The size computation
  // must end in a refusal and not wrap round to something that four bytes satisfy.
  wc::set_prop(frame, "codedWidth", core_js::Value::number(1e30));  // data too short for that size
  EXPECT_FALSE(wc::video_frame_rgba(frame).has_value());
  // A zero width needs no bytes at all, so the length check alone would let it through; it has to
  // be refused as a size. Closing a frame also sets codedWidth to 0.
  wc::set_prop(frame, "codedWidth", core_js::Value::number(0));
  EXPECT_FALSE(wc::video_frame_rgba(frame).has_value());
}

// The codes are chosen to cover both signs and to give different results in the two laws, so
// swapping the decoders or losing the sign shows up at once.
TEST(WebCodecsG711, FixedCodes) {
  struct Code {
    std::uint8_t code;
    // The expected 16-bit sample under either law for the same code byte.
    int alaw, ulaw;
  };
  // A-law flips the code with 0x55 first: 0xFF becomes 0xAA, positive with segment 2 and step 10,
  // so (10 * 16 + 8 + 256) * 2 = 848. Mu-law inverts all bits: 0xD5 becomes 0x2A, again segment 2
  // and step 10, so (10 * 8 + 132) * 4 - 132 = 716. Code 0x00 is the negative extreme of mu-law,
  // (15 * 8 + 132) * 128 - 132 = 32124, but a middling value in A-law.
  for (const Code& c : {Code{0xD5, 8, 716}, Code{0x55, -8, -716}, Code{0xFF, 848, 0}, Code{0x00, -5504, -32124}}) {
    // The cast makes a failure message print the code as a number; a uint8_t would be streamed as
    // a character.
    EXPECT_EQ(wc::alaw_decode(c.code), c.alaw) << int(c.code);
    EXPECT_EQ(wc::ulaw_decode(c.code), c.ulaw) << int(c.code);
  }
}

// The decoder streams live in session state outside the page's objects, so something has to drop
// them between pages or they would pile up from one page to the next.
TEST(WebCodecsSession, StreamsAreForgottenWhenAPageStarts) {
  // The decoder is neither reset nor closed, so the script itself gives no reason for its stream
  // to go. The chunk is a plain object that carries __wc_data, which decode accepts in place of an
  // EncodedVideoChunk.
  dom_test::run(
      "var d = new VideoDecoder({output: function () {}, error: function () {}}); d.configure({codec: 'vp8'});"
      " d.decode({type: 'key', __wc_data: new Uint8Array([1]).buffer});");
  // The stream is still counted after run() has returned, so the end of a run doesn't clear it.
  // The count is exactly 1 whatever ran before, because this run started a page of its own and so
  // dropped older streams.
  EXPECT_EQ(wc::vp8_streams(), 1u);
  // An empty script is enough: starting the page does the clearing, and nothing in it touches
  // WebCodecs.
  dom_test::run("");
  EXPECT_EQ(wc::vp8_streams(), 0u);
}

}  // namespace
