#pragma once
// Helpers of the host-bridge tests: loopback servers started from the python
// scripts of this folder (each prints its ephemeral port first), pages loaded
// from snippets, and bounded waits that pump the page's event loop.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/values/value_repr.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"

namespace bridge_test {

namespace vm = core_js::vm;

// A python3 server of this folder, running until the object goes away.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::string& script) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The server ends with the test process, and holds none of its pipes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string path = std::string(TOLVAR_TEST_DIR) + "/" + script;
      execl("/usr/bin/python3", "python3", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[32] = {};
    if (in && fgets(line, sizeof line, in)) port_ = std::atoi(line);
    if (in) fclose(in);
  }
  ~LoopbackServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view scheme, std::string_view path, std::string_view host = "127.0.0.1") const {
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Polls `done` every 5 ms for at most `limit`; true when it held.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::vector<std::string> console_texts() {
  std::vector<std::string> texts;
  for (const auto& line : vm::console_snapshot()) texts.push_back(line.text);
  return texts;
}

inline vm::Session load(std::string script, std::string_view document_url = "about:blank") {
  vm::set_document_url(document_url);
  std::vector<vm::PageScript> page{{std::nullopt, std::move(script)}};
  return vm::Session::load_scripts(vm::DocHandle::make(core_html::parse("<body></body>")), std::move(page));
}

inline void run(vm::Session& session, std::string text) {
  session.run_script(vm::RunEntry{std::move(text), std::nullopt, vm::RunKind::Page});
}

// Pumps the page until the console holds `count` lines (or 10 s pass).
inline std::vector<std::string> pump_until_lines(vm::Session& session, std::size_t count) {
  wait_until([&] {
    session.pump();
    return vm::console_snapshot().size() >= count;
  });
  return console_texts();
}

// At the end of the test program: an empty page replaces the last one's
// registries, its globals go, and the reference cycles scripts made are
// reclaimed, so that the leak checker sees only real leaks.
class ReclaimCycles : public ::testing::Environment {
 public:
  void TearDown() override {
    {
      vm::Session last = load("");
      last.vm.globals.clear();
    }
    vm::reset_event_loop(vm::event_loop_registries());
    core_js::value_repr::collect_cycles();
  }
};
inline ::testing::Environment* const RECLAIM_CYCLES = ::testing::AddGlobalTestEnvironment(new ReclaimCycles);

}  // namespace bridge_test
