// Buffer ids per page session: every session starts counting at 0, and a
// buffer of the previous page is unknown in the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_html/parser.h"
#include "core_js/builtins/bytes.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"

namespace {

namespace vm = core_js::vm;

// The console is shared by the whole process, so it is cleared before the page loads and the
// result holds just this script's lines. The session is a local object: it ends when the function
// returns, and the texts are copied out before that.
std::vector<std::string> page_lines(std::string script) {
  vm::clear_console();
  vm::Session s = vm::Session::load_scripts(vm::DocHandle::make(core_html::parse("<body></body>")),
                                            {vm::PageScript{std::nullopt, std::move(script)}});
  std::vector<std::string> texts;
  for (const auto& line : vm::console_snapshot()) texts.push_back(line.text);
  return texts;
}

TEST(SessionBufferIds, CountFromZeroInEverySession) {
  const std::string script =
      "var a = new ArrayBuffer(4); var u = new Uint8Array(2); console.log(a.__bytes_id + ' ' + u.buffer.__bytes_id);";
  EXPECT_EQ(page_lines(script), std::vector<std::string>{"0 1"});
  // The second run has to start over at 0. With a counter carried over from the first session it
  // would print "2 3".
  EXPECT_EQ(page_lines(script), std::vector<std::string>{"0 1"});
  vm::clear_console();
}

TEST(SessionBufferIds, AForgedIdOfAnEarlierPageIsUnknown) {
  // This page's view takes buffer id 0, the id that the object built by hand on the next page
  // names.
  page_lines("globalThis.keep = new Uint8Array([1, 2, 3]);");
  EXPECT_EQ(page_lines("var v = {__ta: 'Uint8Array', buffer: {__bytes_id: 0}, length: 3}; console.log(String(v[0]));"),
            std::vector<std::string>{"undefined"});
  vm::clear_console();
  core_js::bytes::reset();
}

}  // namespace
