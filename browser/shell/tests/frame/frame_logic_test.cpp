// The application frame's rules that need no display: start-up parsing,
// labels and sizes, the resize throttle, the Escape count, the accent icons
// and the menu table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include "browser_lib/frame/app_menu.h"
#include "browser_lib/frame/chrome_cmds.h"
#include "browser_lib/platform/desktop.h"
#include "browser_lib/platform/global_shortcut.h"
#include "browser_lib/platform/webviews.h"
#include "browser_lib/app/run.h"
#include "browser_lib/frame/windows.h"

namespace {

using browser_lib::startup::parse_cdp_port;
using browser_lib::startup::second_launch_urls;
using browser_lib::startup::take_automation_switch;
namespace windows = browser_lib::windows;
namespace chrome_cmds = browser_lib::chrome_cmds;
namespace platform = browser_lib::platform;

// An absent, empty, malformed or out-of-range value gives the same empty result, while "0" is a
// real port and not the same as absent. One leading plus and leading zeros pass, so "+9222" and
// "0009222" both give 9222; blanks around the digits do not. The limit is the 16-bit maximum:
// 65535 is taken, 65536 is refused and not wrapped to 0.
TEST(FrameStartup, DevToolsPortTakesOnlyAWholeDecimalPort) {
  const struct {
    std::optional<std::string_view> value;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"9222", 9222}, {"+9222", 9222}, {"0", 0},         {"65535", 65535}, {"0009222", 9222},
      {"-1", {}},     {"65536", {}},   {"abc", {}},      {"92 22", {}},    {"", {}},
      {"+", {}},      {"++1", {}},     {" 9222", {}},    {"9222 ", {}},    {"99999999999999999999", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // An absent value has no text to print, so a failure on that row is labelled "unset".
    EXPECT_EQ(parse_cdp_port(c.value), c.port) << (c.value ? std::string(*c.value) : "unset");
  }
}

TEST(FrameStartup, SecondLaunchSendsEveryWebAddress) {
  using Args = std::vector<std::string>;
  // Selection goes by the leading text "http", which covers https as well; switches and file names
  // drop out.
  EXPECT_EQ(second_launch_urls({"/bin/tolvar", "--x", "https://a.test/", "http://b.test/"}),
            (Args{"https://a.test/", "http://b.test/"}));
  EXPECT_EQ(second_launch_urls({"/bin/tolvar", "--flag", "file.txt"}), Args{});
  EXPECT_EQ(second_launch_urls({"/bin/tolvar", "htt", "http"}), Args{"http"});  // exactly four bytes is enough
  EXPECT_EQ(second_launch_urls({"http://program-path.test/"}), Args{});        // the program path is skipped
  EXPECT_EQ(second_launch_urls({"/bin/tolvar", "http://x.test/", "http://x.test/"}),
            (Args{"http://x.test/", "http://x.test/"}));  // each as given, in order
  // With no arguments there is not even a program path to skip, so the skip must allow for an
  // empty list.
  EXPECT_EQ(second_launch_urls(Args{}), Args{});
}

TEST(FrameStartup, AutomationSwitchIsTakenOut) {
  struct Case {
    std::vector<std::string> in;
    bool taken;
    std::vector<std::string> out;
  };
  // The switch matches as a whole argument, case included, and repeated occurrences are removed
  // together. The near misses in the last row must reach the rest of start-up unchanged and in
  // order.
  const Case cases[] = {
      {{"/bin/tolvar"}, false, {"/bin/tolvar"}},
      {{"/bin/tolvar", "--automation"}, true, {"/bin/tolvar"}},
      {{"/bin/tolvar", "--automation", "https://a.test/", "--automation"}, true, {"/bin/tolvar", "https://a.test/"}},
      {{"/bin/tolvar", "--automation=1", "-automation", "--Automation"}, false,
       {"/bin/tolvar", "--automation=1", "-automation", "--Automation"}},
  };
  for (const auto& c : cases) {
    // The pointers need writable text, which the const case cannot give, hence the copy. It is
    // complete before the first pointer is taken, since a growing vector could move its strings
    // and leave the pointers dangling.
    std::vector<std::string> storage = c.in;
    std::vector<char*> args;
    for (auto& a : storage) args.push_back(a.data());
    EXPECT_EQ(take_automation_switch(args), c.taken);
    // Turns the remaining pointers back into strings, so that the comparison is by text and not by
    // address.
    std::vector<std::string> left(args.begin(), args.end());
    EXPECT_EQ(left, c.out);
  }
}

TEST(FrameWindows, LabelsAndSuffixes) {
  // The main window gets the bare label; another window's label is appended after a hyphen.
  EXPECT_EQ(windows::ui_webview_label("main"), "chrome");
  EXPECT_EQ(windows::ui_webview_label("win-18c2f"), "chrome-win-18c2f");
  // The two numbers are written in lower-case hex and joined with no separator or padding:
  // 0x18c2f3a4b5d and 0x1f give "18c2f3a4b5d" + "1f".
  EXPECT_EQ(windows::uuid_suffix_from(0x18c2f3a4b5d, 0x1f), "18c2f3a4b5d1f");
  // Zero still takes one digit in both halves, so the result is "00" and not an empty string.
  EXPECT_EQ(windows::uuid_suffix_from(0, 0), "00");
  // 255 is ff and 999,999,999, the highest nanosecond reading within a second, is 3b9ac9ff.
  EXPECT_EQ(windows::uuid_suffix_from(255, 999'999'999), "ff3b9ac9ff");
  // Within one millisecond, different nanosecond readings give different labels.
  EXPECT_NE(windows::uuid_suffix_from(1000, 5), windows::uuid_suffix_from(1000, 6));
  // The live value has no fixed text to compare with, so its length and alphabet are checked
  // instead. Eleven is the number of digits in the millisecond half of the first example,
  // 18c2f3a4b5d.
  const std::string live = windows::uuid_suffix();
  EXPECT_GE(live.size(), 11u);
  EXPECT_EQ(live.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Width and height are raised independently: 1200x500 keeps its width and becomes 1200x680. With
// nothing saved the result is the larger default 1280x820, not the 1000x680 minimum.
TEST(FrameWindows, InitialSizeIsTheSavedSizeRaisedToTheMinimum) {
  const auto check = [](std::optional<std::pair<double, double>> saved, double w, double h) {
    const auto size = windows::initial_size(saved);
    EXPECT_EQ(size.width, w);
    EXPECT_EQ(size.height, h);
  };
  check(std::pair(800.0, 600.0), 1000, 680);
  check(std::pair(1600.0, 1000.0), 1600, 1000);
  check(std::pair(1200.0, 500.0), 1200, 680);
  check(std::nullopt, 1280, 820);
}

TEST(FrameWindows, PhysicalSizeIsDividedByTheScale) {
  // 2400x1600 physical pixels at scale 2.0 are 1200x800 logical ones.
  const auto [w, h] = windows::logical_size({2400, 1600}, 2.0);
  EXPECT_EQ(w, 1200);
  EXPECT_EQ(h, 800);
  EXPECT_EQ(windows::logical_size({1000, 700}, std::nullopt).first, 1000);  // unreadable: 1.0
  // The scale 0.01 is raised to 0.1, so 100 / 0.1 gives 1000; unraised it would give 10000.
  EXPECT_EQ(windows::logical_size({100, 100}, 0.01).first, 1000);           // at least 0.1
}

// The slot holds the time of the last accepted save. A call is accepted, and its time stored, when
// at least 400 ms have passed since then; a refusal leaves the stored time alone.
TEST(FrameWindows, ResizesSaveAtMostOncePer400Ms) {
  std::atomic<std::uint64_t> last{0};
  EXPECT_TRUE(windows::take_resize_slot(last, 10'000));
  // 10,399 is 399 ms after the stored 10,000, one short of the interval.
  EXPECT_FALSE(windows::take_resize_slot(last, 10'399));
  EXPECT_TRUE(windows::take_resize_slot(last, 10'400 + 399));  // 799 after the last save
  EXPECT_EQ(last.load(), 10'799u);
  EXPECT_TRUE(windows::take_resize_slot(last, 11'199));        // exactly 400 later
  // The times are unsigned, so a plain 5,000 - 11,199 would wrap to a huge gap and be accepted.
  // The difference has to stop at 0 instead.
  EXPECT_FALSE(windows::take_resize_slot(last, 5'000));        // a clock gone backwards counts 0
  EXPECT_EQ(last.load(), 11'199u);
  std::atomic<std::uint64_t> fresh{0};
  // An untouched slot gets no special treatment: 399 - 0 is still under 400.
  EXPECT_FALSE(windows::take_resize_slot(fresh, 399));  // LAST_MS starts at 0
}

// Records the order of register and unregister requests in place of a real desktop shortcut. The
// callbacks capture this object's address, so it must outlive the operations it hands out.
struct FakeShortcuts {
  std::vector<std::string> calls;
  chrome_cmds::ShortcutOps ops() {
    return {[this](std::string_view s) -> std::expected<void, std::string> {
              calls.push_back("register " + std::string(s));
              return std::unexpected("grab failed");  // dropped; the count stays raised
            },
            [this](std::string_view s) -> std::expected<void, std::string> {
              calls.push_back("unregister " + std::string(s));
              return {};
            }};
  }
};

TEST(FrameEscape, CapturesAreCountedAndTheShortcutHeldWhileAnyIsActive) {
  // The count is global to the process, so the test sets it to 0 at both ends; a leftover value
  // would change which capture registers the shortcut.
  chrome_cmds::ESCAPE_REFS = 0;
  FakeShortcuts fake;
  chrome_cmds::escape_capture(true, fake.ops());
  // The count goes from 1 to 2, and a capture that does not start from 0 makes no request.
  chrome_cmds::escape_capture(true, fake.ops());
  EXPECT_EQ(chrome_cmds::ESCAPE_REFS.load(), 2);
  // One capture is still active after this release (2 to 1), so the shortcut must stay registered.
  chrome_cmds::escape_capture(false, fake.ops());
  EXPECT_EQ(fake.calls, std::vector<std::string>{"register Escape"});
  chrome_cmds::escape_capture(false, fake.ops());
  EXPECT_EQ(chrome_cmds::ESCAPE_REFS.load(), 0);
  chrome_cmds::escape_capture(false, fake.ops());  // a release without a capture
  EXPECT_EQ(chrome_cmds::ESCAPE_REFS.load(), 0);
  // The first unregister comes from the release that took the count from 1 to 0, the second from
  // the surplus release. That one leaves the count at 0 instead of going negative, yet still sends
  // its request.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"register Escape", "unregister Escape", "unregister Escape"}));
  chrome_cmds::escape_capture(true, fake.ops());  // registers again from 0
  EXPECT_EQ(fake.calls.back(), "register Escape");
  chrome_cmds::ESCAPE_REFS = 0;
}

// The zero defaults double as the result for bytes that are not a PNG, which then fail the size
// checks of the icon test.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour = 0;
};

// Reads the fixed start of a PNG: an 8-byte signature, then the IHDR chunk with its length at 8,
// type at 12, 13 data bytes from 16 and checksum from 29. That makes 33 bytes.
PngHeader png_header(std::string_view png) {
  PngHeader h;
  // The size test must come first: it keeps the later substr calls and byte reads within the data.
  if (png.size() < 33 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR") return h;
  // PNG numbers are big-endian, so the bytes 00 00 01 00 give 256. The step through uint8_t stops
  // a signed char of 0x80 or more from spreading its sign into the upper bits.
  auto u32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  h.width = u32(16);
  h.height = u32(20);
  h.depth = std::uint8_t(png[24]);
  h.colour = std::uint8_t(png[25]);
  return h;
}

TEST(FrameIcons, TwelveDistinct256PixelRgbaImages) {
  // The set compares the bytes behind the views and not their addresses, so two combinations with
  // equal images would count once and bring the total below 12.
  std::set<std::string_view> seen;
  // Five named accents and one name outside them, in two shades, make the 6 x 2 = 12 combinations.
  for (std::string_view accent : {"sky", "rose", "amber", "violet", "emerald", "other"}) {
    for (bool dark : {false, true}) {
      const auto png = chrome_cmds::accent_icon(accent, dark);
      const auto h = png_header(png);
      EXPECT_EQ(h.width, 256u) << accent;
      EXPECT_EQ(h.height, 256u);
      EXPECT_EQ(h.depth, 8);
      EXPECT_EQ(h.colour, 6);  // RGBA
      seen.insert(png);
    }
  }
  EXPECT_EQ(seen.size(), 12u);
}

TEST(FrameIcons, AccentNamesAreExactAndCaseSensitive) {
  // A name that differs in case is not matched to its accent; it gets the same image as "indigo",
  // as does the empty name.
  EXPECT_EQ(chrome_cmds::accent_icon("Rose", false), chrome_cmds::accent_icon("indigo", false));
  EXPECT_EQ(chrome_cmds::accent_icon("", false), chrome_cmds::accent_icon("indigo", false));
  EXPECT_NE(chrome_cmds::accent_icon("rose", false), chrome_cmds::accent_icon("rose", true));
  EXPECT_NE(chrome_cmds::accent_icon("rose", false), chrome_cmds::accent_icon("indigo", false));
  // The tray has no image of its own: it shares the dark one that "default" gives.
  EXPECT_EQ(chrome_cmds::tray_icon(), chrome_cmds::accent_icon("default", true));
}

TEST(FrameMenu, SevenMenusWith27ActionItemsAnd25Accelerators) {
  const auto menus = browser_lib::app_menu_table();
  std::vector<std::string> titles;
  int actions = 0, accelerators = 0;
  // Ids must be unique across the whole table and not just within one menu, so the set spans the
  // loop over the menus.
  std::set<std::string> ids;
  for (const auto& menu : menus) {
    titles.push_back(menu.title);
    for (const auto& e : menu.entries) {
      // Entries of other kinds, such as the standard ones, have no part in the id, label and
      // accelerator rules or in the counts.
      if (e.kind != platform::MenuEntry::Kind::action) continue;
      ++actions;
      // menu_action recognises an item by this prefix, so a click on an id without it would lead
      // to no menu action.
      EXPECT_TRUE(e.id.starts_with("mb-")) << e.id;
      EXPECT_TRUE(ids.insert(e.id).second) << e.id;
      if (e.accelerator) ++accelerators;
      // Labels use the single ellipsis character in place of three dots, as the Settings check
      // below spells out in UTF-8 bytes.
      EXPECT_EQ(e.label.find("..."), std::string::npos) << e.label;
      // Each action must pass the check with its accelerator in place, so the real table does not
      // depend on the second try that create_menu_items makes without one.
      EXPECT_TRUE(platform::check_action_item(e)) << e.id;
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Tolvar Browser", "File", "Edit", "View", "History", "Bookmarks",
                                              "Window"}));
  EXPECT_EQ(actions, 27);
  // Two of the 27 actions have no accelerator. Adding or removing an action means changing these
  // totals with the table.
  EXPECT_EQ(accelerators, 25);
  EXPECT_TRUE(ids.contains("mb-memory") && ids.contains("mb-research"));
  // File: "Close Tab" stands before the standard Close Window.
  const auto& file = menus[1].entries;
  // These positions count entries of every kind, so an insertion higher up in the File menu moves
  // them.
  EXPECT_EQ(file[8].id, "mb-close-tab");
  EXPECT_EQ(file[9].kind, platform::MenuEntry::Kind::standard);
  EXPECT_EQ(menus[0].entries[2].label, "Settings\xE2\x80\xA6");
}

// CmdOrCtrl and Ctrl stay distinct, as <Primary> and <Control>. Single letters become lower case,
// named keys such as Tab keep their spelling, and punctuation turns into its key name.
TEST(FrameMenu, AcceleratorsInTheToolkitsSyntax) {
  EXPECT_EQ(platform::accelerator_to_gtk("CmdOrCtrl+T"), "<Primary>t");
  EXPECT_EQ(platform::accelerator_to_gtk("CmdOrCtrl+Shift+T"), "<Primary><Shift>t");
  EXPECT_EQ(platform::accelerator_to_gtk("Ctrl+Tab"), "<Control>Tab");
  EXPECT_EQ(platform::accelerator_to_gtk("Ctrl+Shift+Tab"), "<Control><Shift>Tab");
  EXPECT_EQ(platform::accelerator_to_gtk("CmdOrCtrl+,"), "<Primary>comma");
  EXPECT_EQ(platform::accelerator_to_gtk("CmdOrCtrl+="), "<Primary>equal");
  EXPECT_EQ(platform::accelerator_to_gtk("CmdOrCtrl+-"), "<Primary>minus");
  EXPECT_EQ(platform::accelerator_to_gtk("CmdOrCtrl+["), "<Primary>bracketleft");
  EXPECT_EQ(platform::accelerator_to_gtk("CmdOrCtrl+0"), "<Primary>0");
  EXPECT_EQ(platform::accelerator_to_gtk("Escape"), "Escape");
  // An unknown modifier or key gives an empty string, not a shortcut with that part left out.
  EXPECT_EQ(platform::accelerator_to_gtk("Hyper+T"), "");
  EXPECT_EQ(platform::accelerator_to_gtk("CmdOrCtrl+Nope"), "");
}

TEST(FrameMenu, AnItemWhoseAcceleratorFailsIsMadeOnceMoreWithout) {
  // "Nope" is no known key, so the first item fails because of its accelerator alone; the second
  // is well formed and serves as the control.
  std::vector<platform::Submenu> table = {{"File",
                                           {{platform::MenuEntry::Kind::action, "mb-a", "A", "CmdOrCtrl+Nope"},
                                            {platform::MenuEntry::Kind::action, "mb-b", "B", "CmdOrCtrl+B"}}}};
  int attempts = 0;
  // Stands in for the toolkit: it counts the tries, applies the real item check and hands the
  // entry back, so the result shows what the last try was given.
  auto create = [&](const platform::MenuEntry& e) -> std::expected<platform::MenuEntry, std::string> {
    ++attempts;
    if (auto ok = platform::check_action_item(e); !ok) return std::unexpected(ok.error());
    return e;
  };
  auto built = browser_lib::create_menu_items(table, create);
  ASSERT_TRUE(built);
  // Two tries for mb-a, with and without its accelerator, and one for mb-b.
  EXPECT_EQ(attempts, 3);
  EXPECT_FALSE(built->at(0).entries[0].accelerator.has_value());
  EXPECT_EQ(built->at(0).entries[1].accelerator, "CmdOrCtrl+B");
  // A second failure stops the build with that error.
  table[0].entries[0].id = "mb bad id";
  // Dropping the accelerator cannot cure the id, so the second try fails as well and the whole
  // build returns an error, although mb-b is well formed.
  auto failed = browser_lib::create_menu_items(table, create);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "invalid item id mb bad id");
}

// The action is what follows "mb-". A bare "mb-" therefore gives an empty action, which is not the
// same as no action; "mb" lacks the hyphen and gives none.
TEST(FrameMenu, OnlyMbIdsAreMenuActions) {
  EXPECT_EQ(browser_lib::menu_action("mb-new-tab"), "new-tab");
  EXPECT_EQ(browser_lib::menu_action("mb-"), "");
  EXPECT_EQ(browser_lib::menu_action("new-tab"), std::nullopt);  // the tray's items
  EXPECT_EQ(browser_lib::menu_action("quit"), std::nullopt);
  EXPECT_EQ(browser_lib::menu_action("mb"), std::nullopt);
}

TEST(FrameDesktop, OpenerTakesOnlyWebAndMailAddresses) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "smb://host/share", ""}) {
    auto opened = platform::open_url(url);
    // This has to stop the test on failure, because reading error() from a result that holds a
    // value is undefined.
    ASSERT_FALSE(opened) << url;
    EXPECT_TRUE(opened.error().starts_with("not allowed")) << url;
  }
  const auto root = std::filesystem::temp_directory_path() / "tolvar-frame-downloads";
  // The path begins with the root's own text but leads out through "..", so comparing the leading
  // text alone would let it pass.
  auto outside = platform::reveal_path(root / ".." / "elsewhere.txt", root);
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("not allowed"));
  // The folder itself is refused too, not just paths beside it.
  EXPECT_FALSE(platform::reveal_path(root, root));
}

TEST(FrameDesktop, AutostartExecIsQuotedByTheDesktopEntryRules) {
  // The quotes are added even where no character needs them.
  EXPECT_EQ(platform::desktop_exec_value("/opt/tolvar/tolvar-browser"), "\"/opt/tolvar/tolvar-browser\"");
  // Two layers of escaping apply. Quoting puts a backslash before $, backquote, double quote and
  // backslash; the entry file's string rules then double every backslash. So $ ends up with two
  // backslashes before it, and one backslash becomes four.
  EXPECT_EQ(platform::desktop_exec_value("/home/a b/$x`y\"z\\w"),
            "\"/home/a b/\\\\$x\\\\`y\\\\\"z\\\\\\\\w\"");
}

TEST(FrameWebviews, OnlyADrmRenderNodeCountsAsAGpu) {
  // The process id in the name keeps runs that overlap from sharing a folder.
  const auto dri = std::filesystem::temp_directory_path() / ("tolvar-frame-dri-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dri);
  EXPECT_FALSE(platform::has_gpu_render_node(dri));  // no such folder (a container, Xvfb without a GPU)
  // The by-path folder stays for all the cases, so they also show that an unrelated entry does not
  // count.
  std::filesystem::create_directories(dri / "by-path");
  const struct {
    const char* entry;
    bool gpu;
  } cases[] = {
      {"card0", false},      // a display controller alone renders nothing
      {"renderD", false},    // no number
      {"renderDx1", false},  // not a number
      {"renderD128", true},
  };
  for (const auto& c : cases) {
    // An ordinary file is enough, since the entry's name decides. The temporary stream closes at
    // the end of the statement, so the file exists before the check.
    std::ofstream(dri / c.entry).put('\0');
    EXPECT_EQ(platform::has_gpu_render_node(dri), c.gpu) << c.entry;
    // Removing the entry lets the next case be judged on its own name.
    std::filesystem::remove(dri / c.entry);
  }
  std::filesystem::remove_all(dri);
}

}  // namespace
