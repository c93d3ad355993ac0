// Media elements as page scripts: seeking, play and pause with their events,
// the read members, canPlayType, image loads from data: URLs, and the Image
// and Audio constructors.
#include "../dom/core/dom_test_util.h"
#include "../../../core-media/tests/jpeg_test_util.h"
#include "core_security/sha2.h"

namespace {

using dom_test::PageCase;

// Shared page for the cases below, which find elements by id. `v` has a source, `m` carries the
// muted attribute without a source, `a` and `i` start with no source, and `d` is a plain div that
// shows which members are absent outside media elements. Adding or removing an attribute here
// changes the expected text of several rows.
const char* const AV_PAGE =
    "<html><body><video id=v src='movie.webm'></video><video id=m muted></video><audio id=a></audio>"
    "<img id=i><div id=d></div></body></html>";

// `log` collects "type" of every media event at the element, delivered later.
#define WATCH                                                                                                  \
  "var log = []; function watch(el) { ['seeking', 'seeked', 'timeupdate', 'play', 'pause', 'load', 'error']"  \
  ".forEach(function (t) { el.addEventListener(t, function () { log.push(t + (t === 'seeking' || t ==="       \
  " 'seeked' ? ':' + el.seeking : '')); }); }); }"                                                            \
  "var v = document.getElementById('v'), m = document.getElementById('m'), a = document.getElementById('a');" \
  "var img = document.getElementById('i');"                                                                   \
  "setTimeout(function () { console.log(log.join(' ')); }, 0);"

// Each row holds a description, a page, a script and the expected output, where `|` separates
// console.log calls and a space separates arguments. In the first row three seeks are accepted
// (-5, 2 and 2 again) while NaN and Infinity queue nothing, so nine events appear. WATCH reads
// `el.seeking` when an event is delivered, not when it is queued. Its timer is set before the
// script acts, so these rows also require queued media events to arrive ahead of a zero-delay
// timer.
const PageCase MEDIA_CASES[] = {
    {"a seek clamps below 0, ignores non-finite targets and queues three events each time", AV_PAGE,
     WATCH "watch(v); v.currentTime = -5; console.log(v.currentTime, v.seeking); v.currentTime = NaN;"
           " v.currentTime = Infinity; v.currentTime = 2; v.currentTime = 2; console.log(v.currentTime);",
     // The events are delivered after the script: the first "seeked" clears `seeking` for the later ones.
     "0 true|2|seeking:true seeked:false timeupdate seeking:false seeked:false timeupdate seeking:false seeked:false"
     " timeupdate"},
    {"play and pause queue only on a change", AV_PAGE,
     WATCH "watch(a); console.log(a.paused); a.play(); a.play(); console.log(a.paused); a.pause(); a.pause();"
           " console.log(a.paused);",
     "true|false|true|play timeupdate pause"},
    {"play answers a promise already fulfilled with undefined", AV_PAGE,
     "var v = document.getElementById('v'); var p = v.play(); console.log(p instanceof Promise);"
     " p.then(function (x) { console.log('fulfilled', x); });"
     " (async function () { await v.play(); console.log('after await'); })();",
     "true|fulfilled undefined|after await"},
    {"members of an element whose src is an ordinary file", AV_PAGE,
     "var v = document.getElementById('v'); console.log(v.duration, v.buffered.length, v.readyState,"
     " v.networkState, v.currentSrc, v.videoWidth, v.videoHeight, v.ended, v.played.length, v.seekable.length);"
     " v.currentTime = 3; console.log(v.played.length, v.played.end(0)); v.__mt_duration = 9;"
     " console.log(v.seekable.length, v.seekable.end(0));",
     "NaN 0 0 1 movie.webm 0 0 false 0 0|1 3|1 9"},
    {"volume and playbackRate are stored unclamped; NaN reads as 1; muted follows the attribute until written",
     AV_PAGE,
     "var v = document.getElementById('v'), m = document.getElementById('m'); v.volume = 5; v.playbackRate = -2;"
     " console.log(v.volume, v.playbackRate); v.volume = NaN; console.log(v.volume);"
     " console.log(m.muted, m.defaultMuted, v.muted); m.muted = false; console.log(m.muted, m.defaultMuted);",
     "5 -2|1|true true false|false true"},
    {"canPlayType answers probably for WebM types and the empty string otherwise", AV_PAGE,
     "var v = document.getElementById('v'); console.log(['VIDEO/WEBM', 'audio/webm; codecs=vorbis',"
     " 'video/webm;codecs=vp8', 'video/mp4; codecs=avc1.42E01E', 'audio/ogg; codecs=vorbis', 'video/webmx', '']"
     ".map(function (t) { return JSON.stringify(v.canPlayType(t)); }).join(' '), JSON.stringify(v.canPlayType()));",
     "\"probably\" \"probably\" \"probably\" \"\" \"\" \"\" \"\" \"\""},
    {"the media members exist only on video and audio; videoWidth only on video", AV_PAGE,
     "var d = document.getElementById('d'), a = document.getElementById('a');"
     " console.log(typeof d.play, typeof d.canPlayType, d.paused, typeof a.load, a.videoWidth, a.load());",
     "undefined undefined undefined function undefined undefined"},
    {"textTracks is a new list at each read and counts addTextTrack's tracks", AV_PAGE,
     "var v = document.getElementById('v'); var t = v.addTextTrack('captions', 'en', 'en-GB');"
     " console.log(v.textTracks === v.textTracks, v.textTracks.length, v.textTracks[0] === t,"
     " v.textTracks.getTrackById(''), Object.keys(v.textTracks).join());",
     "false 1 true null 0,length,getTrackById,addEventListener,removeEventListener"},
    {"Image makes an image element (sizes as its attributes, complete with no source); Audio a plain object", AV_PAGE,
     "var i = new Image(-3, 'x'); console.log(i.tagName, i.width, i.height, i.complete, i.naturalWidth,"
     " JSON.stringify(i.src)); var j = new Image(5.5); console.log(j.width, j.height);"
     " var a = new Audio(); console.log(a.tagName, JSON.stringify(a.src), a.duration, a.paused, a.volume,"
     " a.readyState, JSON.stringify(a.canPlayType('audio/webm'))); var b = new Audio('x.ogg'); b.src = 'y';"
     " console.log(b.src, b.play() instanceof Promise, b.paused, new Audio(undefined).src === '', new Audio(null).src);",
     "IMG 0 0 true 0 \"\"|5 0|AUDIO \"\" NaN true 1 0 \"\"|y true true true null"},
};

// Holds no state of its own; it only gives TEST_P a fixture whose parameter is one table row.
class MediaElements : public ::testing::TestWithParam<PageCase> {};

// The whole output is compared as one string, so a missing, extra or reordered line fails the row.
TEST_P(MediaElements, PrintTheLines) { EXPECT_EQ(dom_test::run(GetParam().html, GetParam().script), GetParam().expected); }

// GoogleTest numbers these instances by their position in the table, so inserting a row in the
// middle shifts the test names after it.
INSTANTIATE_TEST_SUITE_P(Table, MediaElements, ::testing::ValuesIn(MEDIA_CASES));

// Images from data: URLs (a 3 x 2 PNG, a 5 x 4 GIF, a truncated PNG): load
// events in arrival order, natural sizes, complete false then true.
TEST(ImageLoads, DataUrlsLoadAndTruncatedImagesFail) {
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP8z8DwnwEKmBgQAA6kAgLmHkPXAAAAAElFTkSuQmCC";
  const std::string gif = "data:image/gif;base64,R0lGODlhBQAEAIAAAAAAAP///yH5BAEAAAAALAAAAAAFAAQAAAIEhI+pWAA7";
  // The first 24 base64 characters of the PNG above, which make 18 bytes. A PNG's width field
  // starts at byte 16 and is four bytes long, so the data ends before any size can be read.
  const std::string truncated = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAA";
  // One listener serves both load and error and starts the next source itself, so only one load is
  // pending at a time and the order is fixed. The PNG's load prints 3x2 and assigns the GIF; the
  // GIF's load assigns the truncated PNG; its error finds `next` empty and the chain ends. That
  // last line still shows 5x4 because a failed load keeps the previous natural size.
  EXPECT_EQ(dom_test::run(AV_PAGE,
                          "var img = document.getElementById('i'); var log = [];"
                          "var next = ['" + gif + "', '" + truncated + "'];"
                          "['load', 'error'].forEach(function (t) { img.addEventListener(t, function () {"
                          " console.log(t, img.naturalWidth + 'x' + img.naturalHeight, img.complete);"
                          " if (next.length) { img.src = next.shift(); console.log(img.complete); } }); });"
                          "img.src = '   '; console.log(img.complete);"
                          "img.src = '" + png + "'; console.log(img.complete);"),
            // A blank source starts no load: the image is complete.
            "true|false|load 3x2 true|false|load 5x4 true|false|error 5x4 true");
}

// A JPEG past the decoding budget (its pixels would be decoded at 6/8 of each
// side) has the natural size its file declares.
TEST(ImageLoads, AJpegPastTheDecodingBudgetHasItsDeclaredNaturalSize) {
  // The JPEG is generated at run time, 24 million pixels in all. At 6/8 of each side it would
  // decode to 4500 x 3000, so reporting the decoded size would be told apart from the declared
  // one.
  const std::string jpeg =
      "data:image/jpeg;base64," + core_security::sha2::base64(jpeg_test::flat_jpeg(6000, 4000, false));
  // Only load is listened for, so a failed decode prints nothing and the comparison fails.
  EXPECT_EQ(dom_test::run(AV_PAGE, "var img = document.getElementById('i');"
                                   " img.addEventListener('load', function () {"
                                   " console.log(img.naturalWidth + 'x' + img.naturalHeight); });"
                                   " img.src = '" + jpeg + "';"),
            "6000x4000");
}

}  // namespace

namespace {

// Runs a command through the shell and returns its standard output unchanged, trailing newline
// included. The result is nullopt if the pipe can't be opened or the command ends with a nonzero
// status; a successful command that prints nothing gives an empty string, which still counts as a
// value.
std::optional<std::string> shell_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char chunk[4096];
  // Appends exactly the `n` bytes read, since the chunk is not null-terminated.
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  // pclose waits for the command and yields its exit status, so success is known only after the
  // output has been drained.
  return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

// Images made by ImageMagick in five formats load with the size `identify` reads.
TEST(ImageLoads, ImageMagickFormatsGiveIdentifysSize) {
  const std::string dir = ::testing::TempDir();
  // Errors are recorded in the same list as sizes, so a format that fails to load shows up at its
  // own position.
  std::string script = "var img = document.getElementById('i'); var sizes = [];"
                       "img.addEventListener('load', function () { sizes.push(img.naturalWidth + ' ' + img.naturalHeight); });"
                       "img.addEventListener('error', function () { sizes.push('error'); });";
  std::vector<std::string> expected;
  // Each name serves twice: as the file extension from which ImageMagick picks the encoder, and as
  // the subtype in the data: URL.
  const char* const formats[] = {"png", "gif", "jpg", "webp", "bmp"};
  for (const char* format : formats) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    const std::string path = dir + "/media-image-" + std::to_string(getpid()) + "." + format;
    // Tests the exit status, not the text, as convert prints nothing here. One format that can't
    // be written skips the whole test.
    if (!shell_output("convert -size 37x23 plasma:fractal -seed 4 '" + path + "' 2>/dev/null")) GTEST_SKIP() << "ImageMagick is missing";
    // The format string has no newline, so the result is exactly `37 23`, the same shape the load
    // listener builds.
    auto size = shell_output("identify -format '%w %h' '" + path + "'");
    // `-w0` turns off line wrapping; a line break would end the single-quoted JavaScript string
    // this is pasted into.
    auto base64 = shell_output("base64 -w0 '" + path + "'");
    ASSERT_TRUE(size && base64);
    expected.push_back(*size);
    // All five sources are assigned in one run of the script without waiting, and the test expects
    // one entry for each, in order.
    script += "img.src = 'data:image/" + std::string(format) + ";base64," + *base64 + "';";
    // The bytes are already embedded in the script, so the file is no longer needed.
    std::remove(path.c_str());
  }
  // Leaves 300 ms for the loads to finish; an image arriving later would be absent from the
  // printed list.
  script += "setTimeout(function () { console.log(sizes.join('|')); }, 300);";
  std::string joined;
  // Joins as the script does, with the separator before every entry but the first: five sizes give
  // `37 23|37 23|37 23|37 23|37 23`.
  for (const auto& s : expected) joined += (joined.empty() ? "" : "|") + s;
  EXPECT_EQ(dom_test::run(AV_PAGE, script), joined);
}

}  // namespace
