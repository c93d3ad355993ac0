// A page whose script runs for ever, loaded through the page pipeline
// (page-shot live): the page's per-task time limit (10 s) stops it with a
// console error naming the script and line, and the page goes on: later
// scripts, timers and the render.
#include <gtest/gtest.h>

#include "load_fixtures.h"

namespace {

using namespace page_load_test;

class PageScriptLimits : public SiteTest {};

TEST_F(PageScriptLimits, EndlessLoopIsReportedWithItsLineAndThePageRenders) {
  ASSERT_TRUE(server.running());
  put("spin.js", "// spins\nfunction spin() {\n  for (;;) {}\n}\n");
  put("page.html",
      "<body style='margin:0'><p id=p style='margin:0;height:10px'>p</p>\n<script src=spin.js></script><script>\n"
      "setTimeout(function () { document.getElementById('p').style.height = '100px'; console.log('timer'); }, 5);\n"
      "spin();\n</script><script>console.log('next script')</script>");
  const std::string out = command_output(std::string(PAGE_SHOT_TOOL) + " live --embedded-fonts --console " +
                                         file("page.html") + " 200 " + (dir / "out.png") + " 2>/dev/null");
  EXPECT_TRUE(out.starts_with("200x116\n")) << out;  // the timer's 100 px plus 16
  EXPECT_NE(out.find("\nUncaught Error: execution time limit exceeded\n    at " + file("spin.js") + ":3\n"
                     "next script\ntimer\n"),
            std::string::npos)
      << out;
}

}  // namespace
