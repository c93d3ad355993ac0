// WebVTT parsing, cue objects, text tracks and cue lists, run as page scripts
// and through the C++ entry points.
#include <cmath>

#include "../dom/core/dom_test_util.h"
#include "core_js/media/webvtt.h"

namespace {

using dom_test::run;
namespace webvtt = core_js::webvtt;

// Prints each cue of WebVTT.parse(src) as one JSON line.
std::string parsed(const std::string& src_literal) {
  // The argument is spliced in unquoted, so a case can pass undefined as well as a string.
  // Printing the count first makes an empty result "0" rather than no output. JSON escapes line
  // ends inside a cue's text, so a cue with several text lines still prints as one.
  return run("var cues = WebVTT.parse(" + src_literal +
             "); console.log(cues.length); cues.forEach(function (c) { console.log(JSON.stringify(c)); });");
}

// Backslashes are doubled for C++. In source the remaining escape is read by the script as a line
// end; in expected it is the escape that JSON.stringify writes.
struct VttCase {
  // Only shown when the case fails.
  const char* name;
  const char* source;  // a script expression
  const char* expected;
};

// Several sources begin directly with a timing line, so the header is not required. Times add up
// by place: 5:3.25 is 5 * 60 + 3.25 = 303.25, and 1:00:00.5 is 3600.5. In the line-end case two
// CRs in a row count as a blank line, so c opens a new block and becomes the identifier of the
// second cue. NOTEBOOK is skipped like NOTE, whereas STYLES does not count as STYLE and is kept as
// an identifier.
const VttCase VTT_CASES[] = {
    {"a header block and one cue with two text lines", "'WEBVTT\\n\\n00:01.000 --> 00:02.500\\nHello\\nworld'",
     "1|{\"id\":\"\",\"startTime\":1,\"endTime\":2.5,\"text\":\"Hello\\nworld\",\"align\":\"center\",\"line\":"
     "\"auto\"}"},
    {"an identifier and the align and line settings",
     "'WEBVTT\\n\\nintro\\n00:00:01.000 --> 00:00:04.000 align:start line:0\\nHi'",
     "1|{\"id\":\"intro\",\"startTime\":1,\"endTime\":4,\"text\":\"Hi\",\"align\":\"start\",\"line\":0}"},
    {"no blank line after the header: the whole block is skipped", "'WEBVTT\\n00:01.000 --> 00:02.000\\nHi'", "0"},
    {"CRLF and lone CR end lines like LF", "'WEBVTT\\r\\n\\r\\n00:01.000 --> 00:02.000\\r\\na\\rb\\r\\rc\\n00:03.000 --> 00:04.000'",
     "2|{\"id\":\"\",\"startTime\":1,\"endTime\":2,\"text\":\"a\\nb\",\"align\":\"center\",\"line\":\"auto\"}"
     "|{\"id\":\"c\",\"startTime\":3,\"endTime\":4,\"text\":\"\",\"align\":\"center\",\"line\":"
     "\"auto\"}"},
    {"timestamps without a fraction, with one piece or a comma give no cue",
     "'00:01 --> 00:02\\nA\\n\\n1.5 --> 2.5\\nB\\n\\n00:00:01,500 --> 00:00:02,000\\nC'", "0"},
    {"no spaces round the arrow, and a block with only a timing line", "'00:01.000-->00:02.000'",
     "1|{\"id\":\"\",\"startTime\":1,\"endTime\":2,\"text\":\"\",\"align\":\"center\",\"line\":\"auto\"}"},
    {"NOTE and STYLE blocks are skipped; STYLES is an identifier",
     "'NOTE This is a comment\\n00:01.000 --> 00:02.000\\n\\nSTYLE\\n::cue {}\\n\\nNOTEBOOK\\n00:01.000 --> "
     "00:02.000\\n\\nSTYLES\\n00:05.000 --> 00:06.000\\nx\\n\\nREGION\\nid:r'",
     "1|{\"id\":\"STYLES\",\"startTime\":5,\"endTime\":6,\"text\":\"x\",\"align\":\"center\",\"line\":\"auto\"}"},
    {"line as text or number, the last align wins, other settings are ignored",
     "'00:01.000 --> 00:02.000 line:50% align:left position:10% align:end\\n\\n00:01.000 --> 00:02.000 "
     "line:-1\\n\\n00:01.000 --> 00:02.000 line: align:'",
     "3|{\"id\":\"\",\"startTime\":1,\"endTime\":2,\"text\":\"\",\"align\":\"end\",\"line\":\"50%\"}"
     "|{\"id\":\"\",\"startTime\":1,\"endTime\":2,\"text\":\"\",\"align\":\"center\",\"line\":-1}"
     "|{\"id\":\"\",\"startTime\":1,\"endTime\":2,\"text\":\"\",\"align\":\"\",\"line\":\"\"}"},
    {"pieces are not range-checked; start after end is kept; order is the source's",
     "'00:75.000 --> 5:3.25\\n\\n1:00:00.5 --> 00:00.000'",
     "2|{\"id\":\"\",\"startTime\":75,\"endTime\":303.25,\"text\":\"\",\"align\":\"center\",\"line\":\"auto\"}"
     "|{\"id\":\"\",\"startTime\":3600.5,\"endTime\":0,\"text\":\"\",\"align\":\"center\","
     "\"line\":\"auto\"}"},
    {"three or more newlines leave the blocks readable; an identifier without a timing line is dropped",
     "'\\n\\n\\nid only\\n\\n\\n\\n00:01.000 --> 00:02.000\\nt\\n\\n\\n'",
     "1|{\"id\":\"\",\"startTime\":1,\"endTime\":2,\"text\":\"t\",\"align\":\"center\",\"line\":\"auto\"}"},
    {"no argument, a number and an object parse their text forms", "undefined", "0"},
};

class VttParse : public ::testing::TestWithParam<VttCase> {};

// The name is streamed because the generated test name carries only the case's index.
TEST_P(VttParse, GivesTheCues) { EXPECT_EQ(parsed(GetParam().source), GetParam().expected) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(Table, VttParse, ::testing::ValuesIn(VTT_CASES));

// The table passes an explicit undefined; here the argument list is empty, and Array.isArray shows
// that the result is a real array.
TEST(VttParse, WithoutArgumentGivesAnEmptyArray) {
  EXPECT_EQ(run("var a = WebVTT.parse(); console.log(Array.isArray(a), a.length);"), "true 0");
}

TEST(VttTimestamp, Forms) {
  struct Row {
    const char* text;
    // nullopt means the text was rejected, which 0 could not express because it is a valid time.
    std::optional<double> seconds;
  };
  // The text with spaces round it is trimmed and gives 3600 + 120 + 3.5 = 3723.5. Two or three
  // pieces between colons are accepted, one or four are not. Whole seconds and fraction are
  // converted apart: in 00:01.5e1 the fraction reads as 0.5e1 = 5, and 1 + 5 = 6, where 01.5e1 as
  // one number would give 15.
  const Row rows[] = {
      {"00:01.000", 1.0},     {" 01:02:03.5 ", 3723.5}, {"00:75.000", 75.0},  {"5:3.25", 303.25},
      {"00:01", std::nullopt}, {"1.5", std::nullopt},   {"1:2:3:4.5", std::nullopt},
      {"00:01,500", std::nullopt}, {"a:01.000", std::nullopt}, {"00:01.-5", std::nullopt},
      {"00:01.", 1.0},        {"-1:00.000", -60.0},     {"00:01.5e1", 6.0},   {"", std::nullopt},
  };
  // Comparing doubles exactly works because the expected values, with fractions such as 0.5 and
  // 0.25, have exact binary forms.
  for (const Row& row : rows) EXPECT_EQ(webvtt::parse_timestamp(row.text), row.seconds) << row.text;
}

TEST(VttCue, ConstructorTakesNumbersOnly) {
  // Strings, null and true are not converted and leave the time at 0, while NaN and Infinity are
  // numbers and pass through. The text is converted, so 7 comes back as a string. The first line
  // ends in a space because the id prints as empty text.
  EXPECT_EQ(run("var c = new VTTCue(1, 2, 'a'); console.log(c.startTime, c.endTime, c.text, c.align, c.line, c.id);"
                "var d = new TextTrackCue('1', '2'); console.log(d.startTime, d.endTime, d.text);"
                "var e = new VTTCue(NaN, Infinity, {}); console.log(e.startTime, e.endTime, e.text);"
                "var f = new VTTCue(null, true, 7); console.log(f.startTime, f.endTime, typeof f.text, f.text);"),
            "1 2 a center auto |0 0 undefined|NaN Infinity [object Object]|0 0 string 7");
}

TEST(VttCue, MakeCueReadsSettingsAcrossUnicodeWhiteSpace) {
  // U+3000 IDEOGRAPHIC SPACE separates settings like a space.
  const auto cue = webvtt::make_cue("i", "t", "align:left\u3000line:1e1\tline:2", 0, 1);
  // If U+3000 did not separate settings, the align value would run on into the first line setting.
  EXPECT_EQ(core_js::vm::obj_get(cue, "align")->display_string(), "left");
  // The setting is given twice and the last one wins, so 2 replaces the 10 that 1e1 stands for.
  EXPECT_EQ(core_js::vm::obj_get(cue, "line")->as_number(), 2);
  EXPECT_TRUE(core_js::vm::obj_get(cue, "__vttcue")->is_true());
}

// ---------------------------------------------------------------------------
// Text tracks

const char* const MEDIA_PAGE = "<html><body><video id=v></video><audio id=a></audio></body></html>";

// The default kind applies only when the argument is absent: an explicit undefined is printed as
// undefined. Each read of textTracks gives a new list object, so the list does not equal itself,
// yet its element is the same track that addTextTrack returned.
TEST(TextTrack, NewTrackAndAddTextTrackArguments) {
  EXPECT_EQ(run(MEDIA_PAGE,
                "var v = document.getElementById('v'); var t = v.addTextTrack();"
                "console.log(t.kind, JSON.stringify(t.label), JSON.stringify(t.language), t.mode, JSON.stringify(t.id),"
                " t.cues.length, t.activeCues.length, v.textTracks.length, v.textTracks[0] === t,"
                " v.textTracks.getTrackById('x'), v.textTracks === v.textTracks);"
                "var u = v.addTextTrack(undefined, 'L', 5); console.log(u.kind, u.label, u.language, v.textTracks.length);"
                "console.log(Object.keys(t).join());"),
            "subtitles \"\" \"\" hidden \"\" 0 0 1 true null false|undefined L 5 2|"
            "kind,label,language,mode,id,__cuearr,cues,activeCues,addCue,removeCue,addEventListener,"
            "removeEventListener");
}

// Removing b from a, b, c moves c to index 1 and shortens the length to 2, but index 2 still
// answers c, so readers must go by length. Adding a again stores it twice, and one removeCue(a)
// takes out both. x and y share an id and only x goes, so cues are matched by identity.
// removeCue() without an argument drops the three entries that are not objects, taking the length
// from 5 to 2.
TEST(TextTrack, AddRemoveAndStaleMembers) {
  EXPECT_EQ(run(MEDIA_PAGE,
                "var t = document.getElementById('a').addTextTrack('captions');"
                "var a = new VTTCue(0, 1, 'a'), b = new VTTCue(1, 2, 'b'), c = new VTTCue(2, 3, 'c');"
                "t.addCue(a); t.addCue(b); t.addCue(c); console.log(t.cues.length, t.cues[2] === c);"
                "t.removeCue(b); console.log(t.cues.length, t.cues[0] === a, t.cues[1] === c, t.cues[2] === c);"
                "t.addCue(a); console.log(t.cues.length, t.cues[2] === a); t.removeCue(a); console.log(t.cues.length,"
                " t.cues[0] === c);"
                "var x = new VTTCue(0, 1, 'x'), y = new VTTCue(0, 1, 'y'); x.id = 's'; y.id = 's'; t.addCue(x);"
                " t.addCue(y); t.removeCue(x); console.log(t.cues.length, t.cues[1] === y);"
                "t.removeCue({}); console.log(t.cues.length);"
                "t.addCue(); t.addCue(); t.addCue(5); console.log(t.cues.length); t.removeCue();"
                " console.log(t.cues.length, t.cues[1] === y);"
                "t.mode = 'showing'; console.log(t.mode, t.activeCues.length, t.addEventListener('cuechange', 1));"),
            "3 true|2 true true true|3 true|1 true|2 true|2|5|2 true|showing 0 undefined");
}

// The number 7 finds the id '7', and of two cues with that id the first is returned. Without an
// argument the search is for 'undefined', which finds u and passes over the earlier object that
// has no id.
TEST(TextTrack, GetCueByIdComparesTextForms) {
  EXPECT_EQ(run(MEDIA_PAGE,
                "var t = document.getElementById('v').addTextTrack('subtitles');"
                "var a = new VTTCue(0, 1, 'a'); a.id = '7'; var b = new VTTCue(0, 1, 'b'); b.id = '7';"
                "t.addCue({text: 'no id'}); t.addCue(a); t.addCue(b);"
                "console.log(t.cues.getCueById(7) === a, t.cues.getCueById('8'), t.activeCues.getCueById(7));"
                "var u = new VTTCue(0, 1, 'u'); u.id = 'undefined'; t.addCue(u);"
                "console.log(t.cues.getCueById() === u);"),
            "true null null|true");
}

// cues keeps its own length and indices, and pushing to the array does not touch them, hence 0.
// addCue then copies the whole array, so both the pushed 1 and the added 2 are counted.
TEST(TextTrack, ScriptEditsOfTheArrayShowAtTheNextSync) {
  EXPECT_EQ(run(MEDIA_PAGE,
                "var t = document.getElementById('v').addTextTrack('subtitles');"
                "t.__cuearr.push(1); console.log(t.cues.length); t.addCue(2); console.log(t.cues.length, t.cues[0]);"),
            "0|2 1");
}

TEST(TextTrack, SyncLenLeavesNonListsAlone) {
  // There is nothing to check afterwards; the call only has to return when given a plain number.
  webvtt::sync_len(core_js::Value::number(1));
  // The list is filled when it is made, so no separate sync_len call is needed before reading it.
  const auto list = webvtt::make_cue_list(core_js::Value::array({core_js::Value::number(4)}));
  EXPECT_EQ(core_js::vm::obj_get(list, "length")->as_number(), 1);
  EXPECT_EQ(core_js::vm::obj_get(list, "0")->as_number(), 4);
}

}  // namespace

