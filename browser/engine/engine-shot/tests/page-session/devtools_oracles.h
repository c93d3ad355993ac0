#pragma once
// Runs the JSON oracles of the developer-tools tests: Debian's python3 json
// module and node's JSON.parse, each as a child process over a file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "engine_shot/page_session.h"
#include "engine_shot/system_fonts.h"

namespace devtools_test {

struct OracleRun {
  int status = -1;     // exit status of the oracle
  std::string output;  // its standard output
};

// Writes the text to a temporary file and runs
// `interpreter TOLVAR_TEST_DIR/script kind mode FILE`.
inline OracleRun run_oracle(const std::string& interpreter, const std::string& script, const std::string& kind,
                            const std::string& mode, const std::string& json) {
  char name[] = "/tmp/tolvar-devtools-XXXXXX";
  const int fd = mkstemp(name);
  OracleRun run;
  if (fd < 0) return run;
  close(fd);
  std::ofstream(name, std::ios::binary) << json;
  const std::string command = interpreter + " '" + std::string(TOLVAR_TEST_DIR) + "/" + script + "' " + kind + " " +
                              mode + " " + name + " 2>&1";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  unlink(name);
  return run;
}

inline OracleRun python_check(const std::string& kind, const std::string& mode, const std::string& json) {
  return run_oracle("/usr/bin/python3", "devtools_check.py", kind, mode, json);
}

inline bool node_available() { return std::system("command -v node >/dev/null 2>&1") == 0; }

inline OracleRun node_check(const std::string& kind, const std::string& mode, const std::string& json) {
  return run_oracle("node", "devtools_check.js", kind, mode, json);
}

// A session over the two embedded fonts at width 800.
inline engine_shot::PageSession load_page(std::string_view html, std::string_view css = "") {
  auto page = engine_shot::PageSession::load(html, css, 800, {engine_shot::test_font(), engine_shot::mono_font()});
  if (!page) {
    std::fprintf(stderr, "load failed: %s\n", page.error().c_str());
    std::abort();
  }
  return std::move(*page);
}

}  // namespace devtools_test
