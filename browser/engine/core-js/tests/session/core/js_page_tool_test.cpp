// The js-page tool on fixture pages: console lines in order, levels, exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "session_test_util.h"

#ifdef JS_PAGE_TOOL

namespace {

// Runs the js-page program as a child process on fixture files and compares its standard output
// and exit code with fixed expectations. The tests build only when JS_PAGE_TOOL gives the
// program's path.
struct ToolRun {
  std::string out;
  int status = -1;
};

ToolRun run_tool(const std::string& args) {
  // The arguments go to the shell unquoted, so spaces separate options and paths. Standard error
  // is dropped and cannot mix with the compared lines.
  const std::string command = std::string(JS_PAGE_TOOL) + " " + args + " 2>/dev/null";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code. A child ended by a signal gives -1, the same
  // value a failed popen leaves in place.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string fixture(const char* name) { return std::string(TOLVAR_TEST_DIR) + "/fixtures/" + name; }

TEST(JsPageTool, PageScriptsInDocumentOrder) {
  const ToolRun run = run_tool(fixture("plain/index.html"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "SyntaxError: expected identifier, got Punctuator(\"=\") (near: var = >>> 1 ; Eof)\n"
            "Uncaught boom (in boom.js)\n"
            "Uncaught E: inline\n");
}

TEST(JsPageTool, AScriptFileIsTheOnlyScriptNamedByItsFileName) {
  const ToolRun run = run_tool("--levels " + fixture("plain/alone.js"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "error: Uncaught alone (in alone.js)\n");
}

TEST(JsPageTool, UnreadableFileExitsTwo) {
  EXPECT_EQ(run_tool(fixture("missing.html")).status, 2);
  // Naming no file at all ends with the same code as an unreadable one.
  EXPECT_EQ(run_tool("").status, 2);
}

TEST(JsPageTool, FixturePage) {
  SKIP_WITHOUT_SCRIPT_CALLS();
  const ToolRun run = run_tool("--url https://a.example/ " + fixture("page/index.html"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "SyntaxError: expected identifier, got Punctuator(\"=\") (near: var = >>> 1 ; Eof)\n"
            "Uncaught Error: x (in a.js)\n"
            "    at <anonymous>\n"
            "after 2\n");
}

}  // namespace

#endif
