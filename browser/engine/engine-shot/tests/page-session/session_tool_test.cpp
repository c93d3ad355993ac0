// page-shot session: one answer per command line, in the documented shapes.
#include <gtest/gtest.h>

#include <regex>

#include "session_fixtures.h"

namespace {

#ifdef SESSION_PAGE_SHOT_TOOL
// A final newline adds no entry, but a blank line in the middle stays as an empty string and
// shifts the indexes after it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The commands go through a file used as standard input, and stderr is dropped, so the result
// holds the answers alone. The embedded fonts keep the layout independent of the fonts installed
// on the machine.
std::string run_session(const std::string& page, const std::string& commands, const session_test::TempDir& dir) {
  session_test::write_file(dir / "commands.txt", commands);
  const std::string command = std::string("\"") + SESSION_PAGE_SHOT_TOOL + "\" session --embedded-fonts \"" + page +
                              "\" 400 < \"" + (dir / "commands.txt") + "\" 2>/dev/null";
  return session_test::command_output(command);
}

TEST(SessionTool, AnswersEachCommand) {
  session_test::TempDir dir;
  const std::string page = dir / "page.html";
  // The link fills y 0 to 40 and the input starts right below it. The coordinates in the commands
  // rely on this: y 5 hits the link, y 50 the input, and y 5000 nothing.
  session_test::write_file(
      page,
      "<style>body{margin:0} a{display:block;width:100px;height:40px} a:hover{background:red}"
      " input{display:block;width:100px;height:30px}</style>"
      "<a id=l href='next.html'></a><input id=f><p>Hello world</p>");
  const std::string next = "file://" + dir.path() + "/next.html";
  // Order matters, since later commands see what earlier ones did: eval reads the value just set,
  // and everything after resize is 300 wide.
  const std::string commands =
      "click 5 5\nclick 5 5000\nhover 5 5\nhover 5 5\nkey a\nscroll 10\npump\n"
      "set-value 5 50 hi there\neval document.getElementById('f').value\nadvance 100\n"
      "generation\nrebuilds\nresize 300 200\ngeneration\n"
      "paint " + (dir / "full.png") + "\nband 50 -10 " + (dir / "band.png") + "\nlinks\n"
      "select 0 75 300 95\ndevtools\ninspect\neval 1 + 2\nbogus\nclick x\n\n";
  const auto got = lines_of(run_session(page, commands, dir));
  // 23 commands give 24 lines: links answers with one region and a closing end, and the blank last
  // command gives no line.
  ASSERT_EQ(got.size(), 24u) << run_session(page, commands, dir);
  EXPECT_EQ(got[0], "nav " + next);
  EXPECT_EQ(got[1], "nav -");
  EXPECT_EQ(got[2], "repaint true");
  // The pointer has not moved since the hover before, so the hovered element is the same and
  // nothing needs painting.
  EXPECT_EQ(got[3], "repaint false");
  EXPECT_EQ(got[4], "ok");
  EXPECT_EQ(got[5], "ok");
  EXPECT_EQ(got[6], "ok");
  EXPECT_EQ(got[7], "ok");
  // Everything after the two coordinates is the value, the space in it included.
  EXPECT_EQ(got[8], "hi there");
  EXPECT_EQ(got[9], "videos false");
  // The third number is the width, 400 here and 300 after the resize. The second stays 0 although
  // the page has a style element.
  EXPECT_TRUE(std::regex_match(got[10], std::regex("[0-9]+ 0 400 (true|false)"))) << got[10];
  EXPECT_TRUE(std::regex_match(got[11], std::regex("[1-9][0-9]*"))) << got[11];
  EXPECT_EQ(got[12], "ok");
  EXPECT_TRUE(std::regex_match(got[13], std::regex("[0-9]+ 0 300 (true|false)"))) << got[13];
  EXPECT_TRUE(std::regex_match(got[14], std::regex("300x[0-9]+ [0-9a-f]{16}"))) << got[14];
  EXPECT_TRUE(std::filesystem::exists(dir / "full.png"));
  // The band was asked for at -10 and the answer says 0: a negative offset is brought up to the
  // top of the page.
  EXPECT_TRUE(std::regex_match(got[15], std::regex("300x50 [0-9]+ 0 [0-9a-f]{16}"))) << got[15];
  EXPECT_TRUE(std::filesystem::exists(dir / "band.png"));
  EXPECT_EQ(got[16], "0 0 100 40 " + next);
  EXPECT_EQ(got[17], "end");
  EXPECT_TRUE(got[18].starts_with("{\"text\":\"")) << got[18];
  EXPECT_TRUE(got[18].find("Hello") != std::string::npos) << got[18];
  EXPECT_TRUE(got[18].find("\"rects\":[[") != std::string::npos) << got[18];
  EXPECT_EQ(got[21], "3");
  EXPECT_EQ(got[22], "error unknown command: bogus");
  // Errors are answers on standard output too, and the session goes on to the next command after
  // one.
  EXPECT_EQ(got[23], "error usage: click X Y");
}

TEST(SessionTool, BadArgumentsAndPagesFail) {
  session_test::TempDir dir;
  const std::string tool = std::string("\"") + SESSION_PAGE_SHOT_TOOL + "\" session ";
  EXPECT_NE(std::system((tool + "> /dev/null 2>&1").c_str()), 0);
  EXPECT_NE(std::system((tool + (dir / "missing.html") + " 400 < /dev/null > /dev/null 2>&1").c_str()), 0);
  session_test::write_file(dir / "p.html", "<p>x</p>");
  EXPECT_NE(std::system((tool + (dir / "p.html") + " 0 < /dev/null > /dev/null 2>&1").c_str()), 0);
  // The counterpart to the failures above: a good page with no commands at all ends with status 0.
  EXPECT_EQ(std::system((tool + "--embedded-fonts " + (dir / "p.html") + " 200 < /dev/null > /dev/null 2>&1").c_str()), 0);
}
#endif

}  // namespace

namespace {

#ifdef SESSION_RENDER_HTML_TOOL
// render-html through a page session: the page's script runs and what it
// adds is drawn; without HEIGHT the frame ends at the content, with HEIGHT it
// is exactly that tall, padded below a shorter page.
TEST(SessionRenderHtml, DrawsWhatThePageScriptAdds) {
  session_test::TempDir dir;
  const std::string page = dir / "page.html";
  session_test::write_file(page,
                           "<style>body{margin:0;background:#fff} #s{width:40px;height:30px;background:#f00}</style>"
                           "<div style='height:20px'></div><script>var d = document.createElement('div');"
                           " d.id = 's'; document.body.appendChild(d);</script>");
  const auto render = [&](const std::string& extra) -> std::optional<core_layout::Image> {
    const std::string out = dir / "out.png";
    // All renders write to the same path. Removing the old picture first keeps a run that writes
    // nothing from being judged by the previous result.
    std::filesystem::remove(out);
    const std::string command =
        std::string("\"") + SESSION_RENDER_HTML_TOOL + "\" \"" + page + "\" 100 \"" + out + "\"" + extra;
    if (std::system((command + " 2>/dev/null").c_str()) != 0) return std::nullopt;
    const auto bytes = engine_shot::read_local_file(out);
    return bytes ? engine_shot::decode_image(*bytes) : std::nullopt;
  };
  // Rows follow each other with 4 bytes per pixel: x 5, y 25 in a 100 wide image starts at (25 *
  // 100 + 5) * 4 = 10020. The caller must stay inside the image.
  const auto pixel = [](const core_layout::Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return std::array<std::uint8_t, 4>{(*image.pixels)[at], (*image.pixels)[at + 1], (*image.pixels)[at + 2],
                                       (*image.pixels)[at + 3]};
  };
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255};
  const std::array<std::uint8_t, 4> white{255, 255, 255, 255};

  const auto whole = render("");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 100u);
  EXPECT_EQ(whole->height, 50u);  // 20 px spacer and the script's 30 px box
  // The box covers x 0 to 40 and y 20 to 50, so x 5 is inside it and x 50 is to its right.
  EXPECT_EQ(pixel(*whole, 5, 25), red);
  EXPECT_EQ(pixel(*whole, 50, 25), white);

  // The leading space is needed, because the text is glued straight onto the command.
  const auto tall = render(" 300");
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->height, 300u);
  EXPECT_EQ(pixel(*tall, 5, 25), red);
  EXPECT_EQ(pixel(*tall, 5, 299), white);

  const auto short_band = render(" 10");
  ASSERT_TRUE(short_band);
  EXPECT_EQ(short_band->height, 10u);
  // A frame of 10 px ends inside the 20 px spacer, so the red box is cut off.
  EXPECT_EQ(pixel(*short_band, 5, 5), white);
}
#endif

}  // namespace
