// The process-wide layout switches, each read once per process: the tests run
// this test binary again in a child process with the variable set and check its
// diagnostic lines (and, for the memo switches, that layouts stay byte-identical).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "block_fixtures.h"
#include "block_test_util.h"
#include "../src/layout_internal.h"

namespace {

using namespace blocktest;
namespace B = core_layout::block;

struct ChildRun {
  std::string out;  // what the child wrote to BLOCK_CHILD_OUT
  std::string err;  // its standard error
  // Stays -1 if no child was started; otherwise it is the raw status from std::system, not a plain
  // exit code.
  int rc = -1;
};

// A file that can't be read gives empty text, so a child that wrote nothing looks the same as one
// that failed. That is why the comparing tests first assert that the plain output isn't empty.
std::string slurp(const std::string& path) { return blockfix::read(path).value_or(""); }

// Runs the disabled child test `name` of this binary with the environment `env`
// ("NAME=value" entries; "NAME=" sets the variable to the empty text).
ChildRun run_child(const std::string& name, const std::vector<std::string>& env) {
  // The path is resolved here because inside the shell /proc/self/exe would name another program.
  // readlink adds no terminating zero, so one byte is kept back for it.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  const auto tmp = std::filesystem::temp_directory_path();
  // The process id keeps test processes running side by side from sharing files. Repeated runs of
  // one child reuse the names, which works because each run reads and removes its files before the
  // next starts.
  const std::string tag = std::to_string(::getpid()) + "-" + name;
  const std::string out = (tmp / ("tolvar-child-out-" + tag)).string();
  const std::string err = (tmp / ("tolvar-child-err-" + tag)).string();
  // The switches are unset first, so that one exported in the caller's shell can't change a child
  // meant to run without it. A new switch has to be added to this list as well.
  std::string cmd = "env -u TOLVAR_LAYOUT_GUARD -u TOLVAR_LAYOUT_STATS -u TOLVAR_VERIFY_INTRINSIC "
                    "-u TOLVAR_VERIFY_INTRINSIC_DUMP -u TOLVAR_NO_INTRINSIC_MEMO -u TOLVAR_VERIFY_FLEX_PROBE "
                    "-u TOLVAR_NO_FLEX_PROBE_MEMO -u TOLVAR_NO_LAYOUT_MEMO -u TOLVAR_VERIFY_LAYOUT_MEMO "
                    "-u TOLVAR_NO_FLOAT_INDEX";
  // Entries are put in single quotes for the shell, so they must not contain one themselves. The
  // quotes also let "NAME=" through as a variable that is set but empty.
  for (const auto& e : env) cmd += " '" + e + "'";
  // The filter picks exactly one test, and disabled tests need the extra flag to run at all. The
  // test runner's own report goes to /dev/null; results travel through BLOCK_CHILD_OUT and
  // standard error.
  cmd += " BLOCK_CHILD_OUT='" + out + "' '" + std::string(self) + "' --gtest_also_run_disabled_tests " +
         "--gtest_filter='BlockSwitchChild.DISABLED_" + name + "' > /dev/null 2> '" + err + "'";
  ChildRun r;
  r.rc = std::system(cmd.c_str());
  r.out = slurp(out);
  r.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// Keeps the lines that hold the text anywhere, not just at the start, in their original order.
std::vector<std::string> lines_with(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(prefix) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Does nothing when the variable is missing, as when a child test is started by hand. Opening the
// file truncates it, so a child gathers its whole result and calls this once.
void child_write(const std::string& text) {
  if (const char* path = std::getenv("BLOCK_CHILD_OUT")) std::ofstream(path, std::ios::binary) << text;
}

// ---- the children (run only through run_child) ----

// Every layout fixture of this library: the block, float and inline fixtures and
// the box-construction pages of tests/golden, at two widths each.
TEST(BlockSwitchChild, DISABLED_Fixtures) {
  core_layout::ApproxMeasurer m;
  std::vector<blockfix::Case> cases = blockfix::cases();
  // No stored dump is needed for these pages, because the output is only compared with that of
  // another child run.
  for (const char* sub : {"/golden", "/block-golden"}) {
    for (const auto& e : std::filesystem::directory_iterator(std::string(TOLVAR_TEST_DIR) + sub)) {
      if (e.path().extension() != ".html") continue;
      for (float w : {300.0f, 800.0f}) {
        blockfix::Case c;
        c.name = e.path().filename().string();
        c.html_path = e.path().string();
        c.width = w;
        cases.push_back(c);
      }
    }
  }
  // Directory order is unspecified, so the cases are sorted by path and then width to give the
  // runs that get compared the same sequence.
  std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) {
    return a.html_path != b.html_path ? a.html_path < b.html_path : a.width < b.width;
  });
  std::string all;
  for (const auto& c : cases) all += "== " + c.name + "@" + blockfix::num(c.width) + "\n" + blockfix::dump_case(c, m);
  child_write(all);
}

// Nested grids, wrapping flex containers and inline blocks of several shapes
// (padding, alignment, several items, text), shallow enough to lay out without
// the box memos.
TEST(BlockSwitchChild, DISABLED_Nests) {
  core_layout::ApproxMeasurer m;
  // The pages leave the repeated containers unclosed, so each copy nests inside the one before: 12
  // copies of the grid make a grid 12 levels deep.
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::vector<std::string> pages = {
      repeat("<div style='display:grid'>", 12) + "x",
      repeat("<div style='display:grid;grid-template-columns:1fr 2fr;padding:2px 3px;gap:1px'><i>a b</i>", 8) + "x",
      repeat("<div style='display:grid;justify-items:center;align-items:end;height:300px'>c d e ", 6) + "y",
      repeat("<div style='display:grid;grid-template-columns:auto auto'><span>q</span>", 7) + "z",
      repeat("<div style='display:flex;flex-wrap:wrap'>a ", 9) + "x y z",
      repeat("<div style='display:flex;flex-wrap:wrap;width:60%'><b>w w</b>", 7) + "x",
      repeat("<span style='display:inline-block;padding:1px'>t ", 10) + "x",
      repeat("<div style='display:grid'><div style='display:flex;flex-wrap:wrap'>"
             "<span style='display:inline-block'>m ", 4) + "n",
      repeat("<div style='display:flex;flex-wrap:wrap'>a ", 8) + "<div>" + repeat("lorem ipsum dolor ", 8),
  };
  std::string all;
  for (const std::string& html : pages) {
    for (float w : {300.0f, 800.0f}) {
      core_dom::Document doc = core_html::parse(html);
      const auto laid = core_layout::cascade_and_layout(doc, "", m, w);
      all += "== " + blockfix::num(w) + "\n";
      blockfix::dump(laid.root, all, 0);
    }
  }
  child_write(all);
}

// Pages of floats of mixed sides, fractional sizes and negative margins, with
// text and cleared blocks between them, where placement searches for room
// below earlier floats often.
TEST(BlockSwitchChild, DISABLED_Floats) {
  core_layout::ApproxMeasurer m;
  // A fixed seed gives every child the same pages, without which comparing their bytes would mean
  // nothing. The unsigned arithmetic wraps by definition, next(n) yields 0 to n - 1, and the shift
  // drops the low bits, which vary least in such a generator.
  std::uint32_t seed = 21;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::string all;
  for (int page = 0; page < 12; ++page) {
    std::string html = "<body style='margin:0'><div style='width:" + std::to_string(200 + next(300)) + ".5px'>";
    for (int i = 0; i < 160; ++i) {
      // Three of the twenty kinds are not floats: text, a cleared block and a box with hidden
      // overflow. The other 17 make floats 1.0 to 90.9px wide and 1.0 to 40.3px high.
      const std::uint32_t kind = next(20);
      if (kind == 0) {
        html += "<p>word words w</p>";
      } else if (kind == 1) {
        html += "<div style='clear:" + std::string(next(2) ? "left" : "both") + "'>c</div>";
      } else if (kind == 2) {
        html += "<div style='overflow:hidden'>bfc</div>";
      } else {
        // The order of the next() calls within one expression is left to the compiler. The pages
        // still agree between children, since they all run the same binary.
        html += "<div style='float:" + std::string(next(3) ? "left" : "right") + ";width:" +
                std::to_string(1 + next(90)) + "." + std::to_string(next(10)) + "px;height:" +
                std::to_string(1 + next(40)) + "." + std::to_string(next(4)) + "px";
        if (next(8) == 0) html += ";margin-left:-" + std::to_string(next(30)) + ".25px";
        if (next(8) == 0) html += ";margin-top:-" + std::to_string(next(20)) + "px";
        html += "'></div>";
      }
    }
    core_dom::Document doc = core_html::parse(html);
    const auto laid = core_layout::cascade_and_layout(doc, "", m, 800.0f);
    all += "== page " + std::to_string(page) + "\n";
    blockfix::dump(laid.root, all, 0);
  }
  child_write(all);
}

TEST(BlockSwitchChild, DISABLED_Stats) {
  core_layout::ApproxMeasurer m;
  core_dom::Document doc = core_html::parse(
      "<body><div style='container-type: inline-size; width: 300px'><p class=x>a b c</p></div></body>");
  core_layout::cascade_and_layout(doc, ".x { color: red }", m, 640);
  // The same document and sheet are laid out again, so that the counters of the second line can be
  // checked against twice the first.
  core_layout::cascade_and_layout(doc, ".x { color: red }", m, 640);
  // Marks the place in standard error after which the lines of the container call must appear.
  std::fputs("-- container query\n", stderr);
  core_layout::cascade_and_layout(doc, "@container (min-width: 10px) { .x { color: red } }", m, 640);
}

TEST(BlockSwitchChild, DISABLED_Guard) {
  StyleMap styles;
  styles[12] = css("");
  const core_layout::ApproxMeasurer M;
  LayoutBox b = el(12, "div");
  // The counter is thread-wide; start it just short of the first million.
  core_layout::layout_state().layout_calls = 999990;
  // The tenth of these calls reaches 1,000,000 and the other ten must stay silent. The width of
  // 300.4 also shows that the message prints it without decimals, as w=300.
  for (int i = 0; i < 20; ++i) B::layout_block(b, {styles, M}, {.avail_width = 300.4f});
  // One below 30 million, so the next call reaches the limit that stops layout.
  core_layout::layout_state().layout_calls = 29999999;
  B::layout_block(b, {styles, M}, {.avail_width = 300});
  // Layout no longer runs on this thread.
  LayoutBox c = el(12, "div");
  // No layout would produce a width of -5, so finding it afterwards proves the box wasn't touched.
  // The forced width must be consumed even so, or it would wait for a later box.
  c.rect.width = -5;
  core_layout::layout_state().force_content_width = 3.0f;
  B::layout_block(c, {styles, M}, {.avail_width = 300});
  child_write(c.rect.width == -5 && !core_layout::layout_state().force_content_width ? "halted" : "still running");
}

TEST(BlockSwitchChild, DISABLED_StaleIntrinsic) {
  StyleMap styles;
  styles[1] = css("");
  styles[2] = css("");
  LayoutBox tree = root({el(1, "div", {el(2, "p", {txt(3, "aaa bbb")})})});
  // Memo entries are found by box_id, so the boxes are numbered and the memos reset for that count
  // before anything is measured or an entry is changed.
  std::size_t n = number(tree);
  B::reset_intrinsic_memos(n);
  FixedMeasurer m(10);
  const LayoutBox& div = tree.children[0];
  // Fills the entries of the div and the paragraph with the true width, 7 characters at 10px = 70,
  // before they are overwritten with 5.
  B::max_content_width(div, styles, m, 16);
  // Make the paragraph's entry (and through it the div's) stale.
  core_layout::layout_state().intrinsic_memo[div.children[0].box_id].value = 5;
  core_layout::layout_state().intrinsic_memo[div.box_id].value = 5;
  float v = B::max_content_width(div, styles, m, 16);
  child_write(blockfix::num(v));
  // The next box-tree build reports the count.
  core_dom::Document doc = core_html::parse("<p>x</p>");
  core_layout::cascade_and_layout(doc, "", m, 300);
}

TEST(BlockSwitchChild, DISABLED_StaleProbe) {
  StyleMap styles;
  styles[1] = css("");
  LayoutBox tree = root({el(1, "p", {txt(2, "aaa bbb ccc")})});
  std::size_t n = number(tree);
  B::reset_intrinsic_memos(n);
  FixedMeasurer m(10);
  const LayoutBox& p = tree.children[0];
  B::flex_probe_height(p, styles, m, std::nullopt, 50, 16);
  core_layout::layout_state().flex_probe_memo[p.box_id].value = 3;
  // The repeated arguments match those of the first probe, so the changed entry is the one in
  // question. Writing out both the result and the entry shows whether the call repaired the memo.
  float v = B::flex_probe_height(p, styles, m, std::nullopt, 50, 16);
  child_write(blockfix::num(v) + " " + blockfix::num(core_layout::layout_state().flex_probe_memo[p.box_id].value));
}

// ---- the checks ----

TEST(BlockSwitches, StatsLineIsCumulativeAndCountsTheSecondPass) {
  // The empty value has to work like "1": being set is what turns the switch on, not the text.
  for (const char* value : {"TOLVAR_LAYOUT_STATS=1", "TOLVAR_LAYOUT_STATS="}) {
    ChildRun r = run_child("Stats", {value});
    auto stats = lines_with(r.err, "[layout-stats]");
    // Two single passes, then one call that runs the container pass: four lines.
    ASSERT_EQ(stats.size(), 4u) << r.err;
    unsigned long long c1 = 0, w1 = 0, b1 = 0, r1 = 0, m1 = 0, c2 = 0, w2 = 0, b2 = 0, r2 = 0, m2 = 0;
    const char* fmt = "[layout-stats] layout_block calls=%llu collect_words=%llu boxes=%llu redundant-relayouts=%llu "
                      "max-per-box=%llu";
    ASSERT_EQ(std::sscanf(stats[0].c_str(), fmt, &c1, &w1, &b1, &r1, &m1), 5) << stats[0];
    ASSERT_EQ(std::sscanf(stats[1].c_str(), fmt, &c2, &w2, &b2, &r2, &m2), 5) << stats[1];
    EXPECT_GT(c1, 0u);
    EXPECT_EQ(c2, 2 * c1);  // cumulative over the thread's life
    EXPECT_EQ(w2, 2 * w1);
    // The number of boxes describes one tree and doesn't add up like the calls do. With each box
    // laid out again in the second call, the maximum per box must be at least 2.
    EXPECT_EQ(b2, b1);
    EXPECT_GE(m2, 2u);
    EXPECT_EQ(r.err.find("-- container query\n") < r.err.find(stats[2]), true);
  }
  ChildRun off = run_child("Stats", {});
  EXPECT_TRUE(lines_with(off.err, "[layout-stats]").empty());
}

TEST(BlockSwitches, GuardLinesAndRunawayStop) {
  ChildRun r = run_child("Guard", {"TOLVAR_LAYOUT_GUARD=1"});
  auto lines = lines_with(r.err, "[layout-guard]");
  // One line for the first million and two for the thirtieth: the ordinary progress line, then the
  // stop.
  ASSERT_EQ(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines[0], "[layout-guard] 1M calls; tag=Some(\"div\") node=Some(12) children=0 w=300");
  EXPECT_EQ(lines[1], "[layout-guard] 30M calls; tag=Some(\"div\") node=Some(12) children=0 w=300");
  EXPECT_EQ(lines[2], "[layout-guard] runaway layout: 30M calls at tag=Some(\"div\")");
  EXPECT_EQ(r.out, "halted");
  ChildRun off = run_child("Guard", {});
  EXPECT_TRUE(lines_with(off.err, "[layout-guard]").empty());
  EXPECT_EQ(off.out, "still running");
}

TEST(BlockSwitches, MemoSwitchesKeepLayoutsByteIdenticalAndVerifyFindsNothing) {
  ChildRun plain = run_child("Fixtures", {});
  // Without this, children that all failed would have equal, empty outputs and the comparisons
  // below would pass.
  ASSERT_FALSE(plain.out.empty());
  ChildRun nomemo = run_child("Fixtures", {"TOLVAR_NO_INTRINSIC_MEMO=1", "TOLVAR_NO_FLEX_PROBE_MEMO=1"});
  EXPECT_EQ(nomemo.out, plain.out);
  ChildRun verify = run_child("Fixtures", {"TOLVAR_VERIFY_INTRINSIC=1", "TOLVAR_VERIFY_FLEX_PROBE=1"});
  EXPECT_EQ(verify.out, plain.out);
  EXPECT_TRUE(lines_with(verify.err, "TOLVAR_VERIFY").empty()) << verify.err;
}

TEST(BlockSwitches, LayoutMemoSwitchesKeepNestedLayoutsByteIdentical) {
  ChildRun plain = run_child("Nests", {});
  ASSERT_FALSE(plain.out.empty());
  ChildRun nomemo = run_child("Nests", {"TOLVAR_NO_LAYOUT_MEMO=1", "TOLVAR_NO_INTRINSIC_MEMO=1"});
  EXPECT_EQ(nomemo.out, plain.out);
  ChildRun verify = run_child("Nests", {"TOLVAR_VERIFY_LAYOUT_MEMO=1", "TOLVAR_VERIFY_INTRINSIC=1"});
  EXPECT_EQ(verify.out, plain.out);
  EXPECT_TRUE(lines_with(verify.err, "TOLVAR_VERIFY").empty()) << verify.err;
  // The fixtures run only with verification here; the run without the box memo is left to the
  // nests, which are kept shallow for it.
  ChildRun fixtures = run_child("Fixtures", {});
  ChildRun fixtures_verify = run_child("Fixtures", {"TOLVAR_VERIFY_LAYOUT_MEMO=1"});
  EXPECT_EQ(fixtures_verify.out, fixtures.out);
  EXPECT_TRUE(lines_with(fixtures_verify.err, "TOLVAR_VERIFY").empty()) << fixtures_verify.err;
}

TEST(BlockSwitches, FloatIndexKeepsFloatLayoutsByteIdentical) {
  ChildRun plain = run_child("Floats", {});
  ASSERT_FALSE(plain.out.empty());
  // With the index switched off, the same pages must come out to the byte, so the index may change
  // how room is found but not where a float lands.
  ChildRun scan = run_child("Floats", {"TOLVAR_NO_FLOAT_INDEX=1"});
  EXPECT_EQ(scan.out, plain.out);
}

TEST(BlockSwitches, StaleIntrinsicMemoIsReported) {
  ChildRun r = run_child("StaleIntrinsic", {"TOLVAR_VERIFY_INTRINSIC=1"});
  EXPECT_EQ(r.out, "70");  // the fresh value is used
  auto lines = lines_with(r.err, "TOLVAR_VERIFY_INTRINSIC");
  // Both entries were changed, yet a single divergence is counted, for the div that was asked for.
  // The total appears only when the next layout pass begins, which is why the child ends with one.
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0], "TOLVAR_VERIFY_INTRINSIC: divergence box_id=2 node=Some(1) tag=Some(\"div\") font=16 cached=5 "
                      "fresh=70");
  EXPECT_EQ(lines[1], "TOLVAR_VERIFY_INTRINSIC: 1 divergences in the previous pass");

  // Here too an empty value is enough to switch the dump on. The divergence line is the one from
  // the first run, which holds because box ids and values are the same in every run.
  ChildRun d = run_child("StaleIntrinsic", {"TOLVAR_VERIFY_INTRINSIC=1", "TOLVAR_VERIFY_INTRINSIC_DUMP="});
  std::istringstream in(d.err);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  auto at = std::find(all.begin(), all.end(), lines[0]);
  ASSERT_NE(at, all.end()) << d.err;
  // The four lines read below must exist after the match before they are indexed.
  ASSERT_GE(all.end() - at, 5);
  EXPECT_EQ(at[1], "  stale descendant depth=0 id=3 node=Some(2) tag=Some(\"p\") type=Block kids=1 src=None "
                   "text=None cached=5 fresh=70");
  // The search goes down from the div to the lowest stale box, the paragraph. Its two child lists
  // are equal because the child test changed the stored value, not the tree.
  EXPECT_EQ(at[2], "  ROOT CAUSE box id=3 node=Some(2) tag=Some(\"p\") type=Block");
  EXPECT_EQ(at[3], "    at store: src=None kids=[4:Inline:aaa bbb]");
  EXPECT_EQ(at[4], "    now:      src=None kids=[4:Inline:aaa bbb]");

  ChildRun off = run_child("StaleIntrinsic", {});
  EXPECT_EQ(off.out, "5");  // without verification the memo is trusted
  EXPECT_TRUE(lines_with(off.err, "TOLVAR_VERIFY").empty());
}

TEST(BlockSwitches, StaleFlexProbeIsReported) {
  ChildRun r = run_child("StaleProbe", {"TOLVAR_VERIFY_FLEX_PROBE=1"});
  // Each word is 30px wide and two with a space need 70, more than the 50 available, so there are
  // three lines of 19.2 each. The printed digits are those of the nearest float.
  EXPECT_EQ(r.out, "57.600002 3");  // fresh height returned, memo left as it was
  auto lines = lines_with(r.err, "TOLVAR_VERIFY_FLEX_PROBE");
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0], "TOLVAR_VERIFY_FLEX_PROBE: divergence box_id=2 node=Some(1) tag=Some(\"p\")" + std::string(22, ' ') +
                          "w=50 cached=3 fresh=57.600002");
  // With the memo off, the 3 is neither used nor overwritten, so the output matches the verified
  // run.
  ChildRun nomemo = run_child("StaleProbe", {"TOLVAR_NO_FLEX_PROBE_MEMO=1"});
  EXPECT_EQ(nomemo.out, "57.600002 3");
}

}  // namespace
