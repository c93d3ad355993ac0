// MediaSource, SourceBuffer and TimeRanges as page scripts: type checks,
// errors and their order, object URLs, attachment, listeners, the event trace
// with `updating` and `buffered` read inside each handler, and the members a
// video element reads from the registry, checked against ffprobe.
#include <cmath>
#include <thread>

#include "../dom/core/dom_test_util.h"
#include "core_js/media/media_source.h"
#include "media_test_support.h"

namespace {

using dom_test::PageCase;

// The case that attaches one source to a second element through setAttribute needs w; the other
// scripts work on v or touch no element at all.
const char* const VIDEO_PAGE = "<html><body><video id=v></video><video id=w></video></body></html>";

// A macro, because adjacent string literals join at compile time and a script can continue the
// text directly. It declares v, ms, url and err but attaches nothing, so ms stays closed until a
// script assigns url to a src. err turns an outcome into text, 'ok' when f returns and otherwise
// the error's name and message, so one console.log can show several checks in order.
#define OPEN_MS                                                                                      \
  "var v = document.getElementById('v'); var ms = new MediaSource(); var url = URL.createObjectURL(ms);" \
  " function err(f) { try { f(); return 'ok'; } catch (e) { return e.name + ': ' + e.message; } }"

// In the expected texts '|' separates the console lines. Events are queued, so what the script
// logs itself comes first: in the attachment case 'open' is printed before three sourceopen lines,
// two for the src assignments and one for setAttribute, while the url with a trailing space adds
// none. In the appendBuffer case abort() stands between steps because a successful append, remove
// or changeType leaves updating true, and the next append or remove would then fail with
// InvalidStateError instead of giving the result being checked.
const PageCase MSE_CASES[] = {
    {"isTypeSupported", VIDEO_PAGE,
     "console.log(['video/webm; codecs=\"vp9\"', 'audio/webm;codecs=opus', 'video/mp4; codecs=\"vp09.00.10.08\"',"
     " 'VIDEO/WEBM', 'video/webm; codecs=\"vp9, opus\"', 'video/mp4', 'video/mp4; codecs=avc1.42E01E',"
     " 'audio/webm; codecs=vorbis', 'audio/mp4', 'video/webm; codecs=', \"video/webm; codecs='vp8'\","
     " ' video/webm ; codecs=vp08.00 ; x=1', 'video/mp4;codecs=vp8,vp9', 'video/mp4;codecs=vp0']"
     ".map(function (t) { return MediaSource.isTypeSupported(t); }).join(' '), MediaSource.isTypeSupported());",
     "true true true true true false false false false false true true true false false"},
    {"construction, readyState and duration", VIDEO_PAGE,
     "var ms = new MediaSource(); console.log(ms.readyState, ms.duration, ms.sourceBuffers.length,"
     " Object.keys(ms).join());",
     "closed NaN 0 __mse_id,readyState,duration,sourceBuffers,activeSourceBuffers,addSourceBuffer,endOfStream,"
     "addEventListener,removeEventListener"},
    {"addSourceBuffer checks the type before the state", VIDEO_PAGE,
     OPEN_MS " console.log(err(function () { ms.addSourceBuffer(''); }));"
             " console.log(err(function () { ms.addSourceBuffer('video/mp4'); }));"
             " console.log(err(function () { ms.addSourceBuffer('video/webm'); }));"
             " console.log(err(function () { ms.addSourceBuffer('a\"b\\\\c\\n'); }));"
             " console.log(err(function () { ms.addSourceBuffer.call({readyState: 'open'}, 'video/webm'); }));",
     "TypeError: addSourceBuffer: empty type|NotSupportedError: addSourceBuffer: unsupported type \"video/mp4\"|"
     "InvalidStateError: addSourceBuffer: MediaSource is not open|"
     "NotSupportedError: addSourceBuffer: unsupported type \"a\\\"b\\\\c\\n\"|InvalidStateError: not a MediaSource"},
    {"object URLs: MediaSource ids and the opaque counter", VIDEO_PAGE,
     "var a = new MediaSource(), b = new MediaSource(); console.log(URL.createObjectURL(a), URL.createObjectURL(b),"
     " URL.createObjectURL(a), URL.createObjectURL(new Blob(['x'])), URL.createObjectURL({}),"
     " URL.revokeObjectURL(URL.createObjectURL(a)));",
     "blob:tolvar-mse-0 blob:tolvar-mse-1 blob:tolvar-mse-0 blob:tolvar-opaque-0 blob:tolvar-opaque-1 undefined"},
    {"every attachment opens and queues sourceopen; setAttribute attaches too", VIDEO_PAGE,
     OPEN_MS " var n = 0; ms.addEventListener('sourceopen', function (e) { n++; console.log(e.type, e.target === ms,"
             " ms.readyState); }); v.src = url; v.src = url; document.getElementById('w').setAttribute('src', url);"
             " v.src = url + ' '; console.log(ms.readyState);",
     "open|sourceopen true open|sourceopen true open|sourceopen true open"},
    {"appendBuffer, remove, abort and changeType checks", VIDEO_PAGE,
     OPEN_MS " v.src = url; var sb = ms.addSourceBuffer('audio/webm; codecs=opus');"
             " console.log(ms.sourceBuffers[0] === sb, ms.activeSourceBuffers.length, sb.updating, sb.mode,"
             " sb.timestampOffset, sb.appendWindowEnd, sb.buffered.length);"
             " console.log(err(function () { sb.appendBuffer('text'); }), sb.updating);"
             " sb.appendBuffer(new Uint8Array([1, 2, 3])); console.log(sb.updating,"
             " err(function () { sb.appendBuffer(new Uint8Array(1)); }), err(function () { sb.remove(0, 1); }));"
             " sb.abort(); console.log(sb.updating, err(function () { sb.appendBuffer([4, 5]); }));"
             " sb.abort(); console.log(err(function () { sb.remove(5, 5); }), err(function () { sb.remove(-1, 4); }),"
             " err(function () { sb.remove(NaN, 4); }), err(function () { sb.remove(0, Infinity); }));"
             " sb.abort(); console.log(err(function () { sb.remove(-0, 1); }));"
             " console.log(err(function () { sb.changeType('video/mp4'); }), err(function () { sb.changeType('video/webm'); }),"
             " sb.updating); sb.abort();"
             " console.log(err(function () { sb.appendBuffer.call({}, [1]); }));"
             " var other = {updating: false}; sb.remove.call(other, 0, 1); console.log(other.updating);",
     "true 1 false segments 0 Infinity 0|TypeError: appendBuffer: not a buffer false|true InvalidStateError: "
     "appendBuffer while updating InvalidStateError: remove while updating|false ok|TypeError: remove: invalid "
     "range TypeError: remove: invalid range TypeError: remove: invalid range ok|ok|NotSupportedError: changeType: "
     "unsupported type \"video/mp4\" ok true|InvalidStateError: not a SourceBuffer|true"},
    {"endOfStream needs an open source and leaves duration NaN without data", VIDEO_PAGE,
     OPEN_MS " console.log(err(function () { ms.endOfStream(); }));"
             " ms.addEventListener('sourceended', function () { console.log('sourceended', ms.readyState, ms.duration); });"
             " v.src = url; ms.addSourceBuffer('video/webm'); console.log(err(function () { ms.endOfStream('decode'); }),"
             " err(function () { ms.endOfStream(); }));",
     "InvalidStateError: endOfStream: MediaSource is not open|ok InvalidStateError: endOfStream: MediaSource is not "
     "open|sourceended ended NaN"},
    {"TimeRanges bounds by index", VIDEO_PAGE,
     OPEN_MS " var r = v.played; v.currentTime = 2; r = v.played; console.log(r.length, r.start(0), r.end(0), r.start(7),"
             " r.start(-1), r.end(NaN), r.start(), JSON.stringify(r.__ranges), r.start.call({}, 0));",
     "1 0 2 undefined 0 2 0 [0,2] undefined"},
    {"listeners: duplicates kept, removal by identity, on-handlers first, primitives never removed", VIDEO_PAGE,
     OPEN_MS " var log = []; function f() { log.push('f'); } ms.addEventListener('sourceopen', f);"
             " ms.addEventListener('sourceopen', f); ms.addEventListener('sourceopen', 5);"
             " ms.onsourceopen = function () { log.push('on'); }; v.src = url;"
             " ms.addEventListener('sourceended', f); ms.removeEventListener('sourceended', f);"
             " ms.removeEventListener('sourceopen', 5); console.log(ms.__listeners_sourceended.length,"
             " ms.__listeners_sourceopen.length); setTimeout(function () { console.log(log.join(' ')); }, 0);",
     "0 3|on f f"},
};

class MseObjects : public ::testing::TestWithParam<PageCase> {};

// Compares the whole output at once, so an extra, missing or reordered line fails the case just as
// a wrong value does.
TEST_P(MseObjects, PrintTheLines) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }

// Cases are numbered by their position in the table, so inserting one in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Table, MseObjects, ::testing::ValuesIn(MSE_CASES));

// Carries a clip into the page as script source: bytes 26 and 69 become new Uint8Array([26,69]),
// and an empty clip gives an empty array.
std::string array_literal(const media_test::Bytes& bytes) {
  std::string out = "new Uint8Array([";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The comma goes before every element but the first, so none trails at the end.
    if (i) out += ',';
    // to_string takes the byte as an integer and writes decimal digits; appending the byte itself
    // would add a raw character.
    out += std::to_string(bytes[i]);
  }
  return out + "])";
}

// csv=p=0 leaves out the section name, so the output starts with the number, and stod ignores the
// line end after it. v:0 limits stream entries to the first video stream, which keeps the clip's
// audio out of a width or height query.
double ffprobe_number(const std::string& path, const std::string& entries) {
  auto out = media_test::run("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of csv=p=0 \"" + path + "\"");
  // NaN stands for a failed run. It compares unequal to everything, so the checks that use it fail
  // rather than pass by accident.
  return out ? std::stod(*out) : std::nan("");
}

// The event trace of one whole append and endOfStream, reading `updating`
// and `buffered` inside each handler, and the element's members after it.
TEST(MseTrace, UpdatingAndBufferedInEachHandlerAndTheElementAgreesWithFfprobe) {
  const std::string path = media_test::clip("vp9_opus.webm");
  if (path.empty()) GTEST_SKIP() << "ffmpeg could not make the clip";
  const auto bytes = media_test::read_file(path);
  // Each step starts from the handler of the one before: sourceopen adds the buffer and appends,
  // the first updateend calls endOfStream, and sourceended reads the element and seeks. The src
  // assignment stands last, once both listeners on ms are in place. done keeps endOfStream to a
  // single call, as a second one on an ended source throws.
  const std::string script =
      OPEN_MS " var done = false; ms.addEventListener('sourceopen', function () {"
              " console.log('sourceopen', ms.readyState, v.readyState);"
              " var sb = ms.addSourceBuffer('video/webm; codecs=\"vp9,opus\"');"
              " ['updatestart', 'update', 'updateend'].forEach(function (t) { sb.addEventListener(t, function () {"
              " console.log(t, sb.updating, sb.buffered.length); if (t === 'updateend' && !done) { done = true;"
              " console.log('range', sb.buffered.start(0), sb.buffered.end(0)); ms.endOfStream(); } }); });"
              " sb.appendBuffer(" + array_literal(bytes) + "); });"
              " ms.addEventListener('sourceended', function () { console.log('ended', ms.duration, v.duration,"
              " v.buffered.length, v.buffered.end(0), v.videoWidth, v.videoHeight, v.readyState);"
              " v.currentTime = 1e9; console.log('seek', v.currentTime === v.duration, v.ended); });"
              " v.src = url;";
  // The lines are kept apart here, because those with measured numbers have to be parsed while the
  // others are compared exactly.
  const auto lines = dom_test::run_page(VIDEO_PAGE, script);
  // Another count must end the test, since the checks below index up to lines[6].
  ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "sourceopen open 0");
  // While updating is true buffered shows no range yet; the range appears at updateend, together
  // with updating false.
  EXPECT_EQ(lines[1], "updatestart true 0");
  EXPECT_EQ(lines[2], "update true 0");
  EXPECT_EQ(lines[3], "updateend false 1");
  const double duration = ffprobe_number(path, "format=duration");
  double start = 0, end = 0;
  // A result of 2 proves that both bounds were printed as numbers; a word such as undefined would
  // stop the scan early and leave the zeros in place.
  ASSERT_EQ(std::sscanf(lines[4].c_str(), "range %lf %lf", &start, &end), 2) << lines[4];
  EXPECT_NEAR(start, 0, 0.001);
  EXPECT_NEAR(end, duration, 0.001);
  // The count, the sizes and readyState are read as doubles too, so one kind of conversion serves
  // the whole line.
  double ms_duration = 0, v_duration = 0, buffered_end = 0, width = 0, height = 0, ready = 0, count = 0;
  // The arguments follow the print order of the script, where buffered.length comes third, not the
  // order of the declarations above.
  ASSERT_EQ(std::sscanf(lines[5].c_str(), "ended %lf %lf %lf %lf %lf %lf %lf", &ms_duration, &v_duration, &count,
                        &buffered_end, &width, &height, &ready),
            7)
      << lines[5];
  // With data appended the source has a finite duration after endOfStream; the table above covers
  // the case without data, where it stays NaN.
  EXPECT_NEAR(ms_duration, duration, 0.001);
  // No tolerance is needed: one console.log printed both values, and equal numbers print the same
  // digits.
  EXPECT_EQ(v_duration, ms_duration);
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(buffered_end, duration, 0.001);
  EXPECT_EQ(width, ffprobe_number(path, "stream=width"));
  EXPECT_EQ(height, ffprobe_number(path, "stream=height"));
  // 4 is HAVE_ENOUGH_DATA, the highest readyState.
  EXPECT_EQ(ready, 4);
  // The seek to 1e9 seconds is clamped to the duration, and standing there makes ended true.
  EXPECT_EQ(lines[6], "seek true true");
}

// A later session on the thread cannot reach the media of an earlier one.
TEST(MseDocuments, ALaterPageCannotReachAnEarlierPagesMedia) {
  dom_test::run(VIDEO_PAGE, OPEN_MS " v.src = url; ms.addSourceBuffer('video/webm').appendBuffer([26, 69, 223, 163]);");
  // The page has finished, but its entry stays in the thread's registry until another session
  // begins.
  EXPECT_TRUE(core_js::mse::is_media_source_url("blob:tolvar-mse-0"));
  // The second page names the old URL as a plain string and gets an element without media. The
  // opaque id 0 shows that this counter starts afresh for the new page.
  EXPECT_EQ(dom_test::run(VIDEO_PAGE,
                          "var v = document.getElementById('v'); v.src = 'blob:tolvar-mse-0';"
                          " console.log(v.duration, v.buffered.length, URL.createObjectURL({}));"),
            "NaN 0 blob:tolvar-opaque-0");
  // The second page made no MediaSource of its own, so no new entry could have taken this id; a
  // match would be the first page's media.
  EXPECT_FALSE(core_js::mse::is_media_source_url("blob:tolvar-mse-0"));
}

// What a page's media holds goes with its thread: a listener that closes over
// its MediaSource (a cycle the registry keeps) and over the document is
// reclaimed when the thread ends, so the document is left to its owner.
TEST(MseDocuments, TheRegistryLetsGoOfItsCyclesWhenTheThreadEnds) {
  // This handle stays outside the thread so that its use count can be read once the thread is
  // gone.
  const auto doc = core_js::vm::DocHandle::make(core_html::parse(VIDEO_PAGE));
  // The lambda holds its own copy of doc while it runs. The registry belongs to the thread, so a
  // short-lived thread is needed to see it destroyed within the test.
  std::thread([doc] {
    // The listener reaches log, ms and d through its closure, and ms in turn holds the listener,
    // so counting references alone would never free them.
    std::vector<core_js::vm::PageScript> page{
        {std::nullopt,
         "(function () { var d = document, ms = new MediaSource(), log = [];"
         " ms.addEventListener('sourceopen', function () { log.push([ms, d]); });"
         " d.getElementById('v').src = URL.createObjectURL(ms); })();"}};
    (void)core_js::vm::Session::load_scripts(doc, std::move(page));
    // Read on the same thread after load_scripts has returned: the entry outlives the script run,
    // which leaves the thread's end to release it.
    EXPECT_EQ(core_js::mse::registry().size(), 1u);
  }).join();
  // join returns only after the thread's own objects are destroyed, so the count is settled. One
  // is the handle held here; more would mean that something still holds the document.
  EXPECT_EQ(doc.use_count(), 1);
}

// Appended bytes are never evicted, so a SourceBuffer stops at 256 MiB.
TEST(MseQuota, AppendPastTheLimitThrowsAndChangesNothing) {
  // Twice 128 MiB is exactly 256 MiB and is accepted; the single byte after it throws. Each
  // abort() clears updating, without which the next append would be refused for that reason
  // instead. The final false shows that the refused append did not set updating.
  EXPECT_EQ(dom_test::run(VIDEO_PAGE,
                          OPEN_MS " v.src = url; var sb = ms.addSourceBuffer('video/webm');"
                                  " var big = new Uint8Array(128 * 1024 * 1024); sb.appendBuffer(big); sb.abort();"
                                  " sb.appendBuffer(big); sb.abort(); console.log(err(function () { sb.appendBuffer([1]); }),"
                                  " sb.updating);"),
            "QuotaExceededError: appendBuffer: SourceBuffer is full false");
  ASSERT_EQ(core_js::mse::registry().size(), 1u);
  // Equality rules out both a stored extra byte and a loss of appended bytes through the two
  // aborts.
  EXPECT_EQ(core_js::mse::registry()[0].buffers[0].bytes.size(), core_js::mse::SOURCE_BUFFER_LIMIT);
}

}  // namespace
