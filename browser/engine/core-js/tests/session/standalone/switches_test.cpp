// The engine switches, each judged in a fresh process: this test binary starts
// itself again with one environment and only the SwitchProbe.Report test, which
// prints what every switch reader answers (from several threads at once).
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_js/values/api_trace.h"
#include "core_js/values/env.h"
#include "core_js/jit/jit.h"
#include "core_js/jit/jit_native.h"
#include "core_js/interp/exec.h"
#include "core_js/session/standalone.h"

// The program must declare this itself; run_probe walks it to copy the parent's variables.
extern char** environ;

namespace {

// Makes every mprotect that asks for execute permission fail with EPERM, as a
// hardened runtime without the JIT entitlement would.
bool forbid_executable_memory() {
  // Jump counts are relative to the next instruction. A call other than mprotect skips three ahead
  // to ALLOW; an mprotect whose third argument lacks PROT_EXEC skips one, also to ALLOW; what is
  // left falls through to the EPERM answer. Adding or removing a line means recounting both jumps.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(std::size(filter)), filter};
  // An unprivileged process may install a filter only after no_new_privs is set, so the order
  // matters. The filter cannot be taken off again and passes to threads started later, which is
  // why it belongs in a child process.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// The child side: one line with every switch, read by eight threads at once.
TEST(SwitchProbe, Report) {
  const char* mode = std::getenv("TOLVAR_SWITCH_PROBE");
  if (mode == nullptr) GTEST_SKIP() << "runs only as the child of the switch tests";
  // The filter goes in before the reader threads start and before a switch is read, so the
  // executable-memory probe meets it.
  if (std::string_view(mode) == "no-exec" && !forbid_executable_memory()) {
    std::printf("switches: seccomp unavailable\n");
    return;
  }
  // Sized up front, so each thread writes its own element and needs no lock.
  std::vector<std::string> seen(8);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    readers.emplace_back([&seen, i] {
      std::string line = "ic=" + std::to_string(core_js::vm::ic_enabled()) +
                         " scope_ic=" + std::to_string(core_js::env::scope_ic_enabled()) +
                         " await=" + std::to_string(core_js::vm::resumable_await_enabled()) +
                         " trace=" + std::to_string(core_js::api_trace::enabled()) +
                         " jit=" + std::to_string(core_js::jit::jit_enabled()) +
                         " native=" + std::to_string(core_js::jit_native::native_enabled()) + " patterns=";
      // Brackets keep the borders of each pattern visible; with no pattern the field ends at the
      // equals sign.
      for (const auto& p : core_js::vm::skip_injected_script::patterns()) line += "[" + p + "]";
      // Called from all eight threads, so a notice that is not limited to one per process would
      // show up several times.
      core_js::jit::JitState::announce_native_tier();
      seen[i] = line;
    });
  }
  for (auto& t : readers) t.join();
  for (const auto& line : seen) EXPECT_EQ(line, seen[0]);
  // NATIVE_BROKEN is read after the joins, when every reader has already asked native_enabled.
  std::printf("switches: %s broken=%d\n", seen[0].c_str(), core_js::jit_native::NATIVE_BROKEN.load() ? 1 : 0);
  // Into a pipe stdout is fully buffered, so the line is pushed out at once.
  std::fflush(stdout);
}

// What one child printed. Both texts are empty when the pipes could not be made.
struct ChildOutput {
  std::string switches;  // the "switches: " line without its prefix
  std::string stderr_notices;  // every "tolvar core-js:" line, in order
};

// Runs the probe with the parent's environment minus every TOLVAR_ variable, plus
// `vars` (raw bytes, so values need not be UTF-8).
ChildOutput run_probe(const std::vector<std::string>& vars, const char* mode = "1") {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // The GTEST_ variables go too, so that settings such as sharding or a report file of the
    // parent run do not reach the child.
    if (std::strncmp(*e, "TOLVAR_", 7) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
  }
  env.push_back(std::string("TOLVAR_SWITCH_PROBE=") + mode);
  env.insert(env.end(), vars.begin(), vars.end());
  // These pointers lead into the strings of env, so env must not change until the child is
  // started.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self(4096, '\0');
  // readlink writes no terminating zero and returns the length, so the buffer is cut to that
  // length.
  self.resize(static_cast<std::size_t>(readlink("/proc/self/exe", self.data(), self.size())));
  std::string filter = "--gtest_filter=SwitchProbe.Report";
  char* argv[] = {self.data(), filter.data(), nullptr};

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order: the write ends become stdout and stderr, then the
  // child's copies of the read ends are closed.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends before draining; while one stays open, read never reports
  // the end and drain would block.
  close(out_pipe[1]);
  close(err_pipe[1]);
  auto drain = [](int fd) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return all;
  };
  // Small outputs: reading one pipe after the other cannot fill the second.
  const std::string out = drain(out_pipe[0]);
  const std::string err = drain(err_pipe[0]);
  // Reaps the child. Its exit status is ignored, because the tests judge only what it printed.
  if (rc == 0) waitpid(pid, nullptr, 0);
  ChildOutput result;
  // The test framework prints lines of its own, so the report is searched for. The prefix is 10
  // characters: for "switches: ic=1" at 0 the newline is at 14, and 14 - 0 - 10 = 4 characters
  // remain.
  if (auto at = out.find("switches: "); at != std::string::npos)
    result.switches = out.substr(at + 10, out.find('\n', at) - at - 10);
  for (std::size_t at = err.find("tolvar core-js:"); at != std::string::npos; at = err.find("tolvar core-js:", at + 1))
    result.stderr_notices += err.substr(at, err.find('\n', at) - at) + "\n";
  return result;
}

// Field order must match the line built in SwitchProbe.Report. The broken field is left out; the
// tests append it.
const std::string DEFAULTS = "ic=1 scope_ic=1 await=1 trace=0 jit=1 native=1 patterns=";

// Replaces one "key=value" field of a probe line.
std::string with(std::string line, std::string_view key, std::string_view value) {
  const std::size_t at = line.find(std::string(key) + "=");
  const std::size_t end = line.find(' ', at);
  line.replace(at + key.size() + 1, end - at - key.size() - 1, value);
  return line;
}

// DEFAULTS expects native=1, so the other tests rely on this holding on the machine that runs
// them.
TEST(Switches, ExecutableMemoryProbePassesHere) { EXPECT_TRUE(core_js::jit_native::exec_mem_allowed()); }

// Three rules appear: the NO_IC, NO_SCOPE_IC and NO_JIT variables act by being set, even to
// nothing or 0; NO_RESUMABLE_AWAIT and NO_NATIVE_JIT act only on exactly 1; API_TRACE is on for
// values other than 0. Bytes that are not UTF-8 count as not set.
TEST(Switches, EachVariableAndItsValues) {
  struct Case {
    std::string var;  // NAME=value, or "" for nothing set
    std::string key;
    std::string expected;
  };
  // Neither byte can occur in UTF-8 text.
  const std::string not_utf8 = "\xff\xfe";
  const Case cases[] = {
      {"", "ic", "1"},
      {"TOLVAR_NO_IC=", "ic", "0"},
      {"TOLVAR_NO_IC=0", "ic", "0"},
      {"TOLVAR_NO_IC=" + not_utf8, "ic", "1"},
      {"TOLVAR_NO_SCOPE_IC=", "scope_ic", "0"},
      {"TOLVAR_NO_SCOPE_IC=" + not_utf8, "scope_ic", "1"},
      {"TOLVAR_NO_RESUMABLE_AWAIT=1", "await", "0"},
      {"TOLVAR_NO_RESUMABLE_AWAIT=true", "await", "1"},
      {"TOLVAR_NO_RESUMABLE_AWAIT=", "await", "1"},
      {"TOLVAR_NO_RESUMABLE_AWAIT= 1", "await", "1"},
      {"TOLVAR_API_TRACE=0", "trace", "0"},
      {"TOLVAR_API_TRACE=", "trace", "1"},
      {"TOLVAR_API_TRACE=yes", "trace", "1"},
      {"TOLVAR_API_TRACE=00", "trace", "1"},
      {"TOLVAR_API_TRACE=" + not_utf8, "trace", "0"},
      {"TOLVAR_NO_JIT=", "jit", "0"},
      {"TOLVAR_NO_JIT=0", "jit", "0"},
      {"TOLVAR_NO_JIT=" + not_utf8, "jit", "1"},
      {"TOLVAR_NO_NATIVE_JIT=1", "native", "0"},
      {"TOLVAR_NO_NATIVE_JIT=0", "native", "1"},
      {"TOLVAR_NO_NATIVE_JIT=", "native", "1"},
      {"TOLVAR_SKIP_SCRIPT= a.js , ,b.js,,", "patterns", "[a.js][b.js]"},
      {"TOLVAR_SKIP_SCRIPT=", "patterns", ""},
      {"TOLVAR_SKIP_SCRIPT=,,", "patterns", ""},
      {"TOLVAR_SKIP_SCRIPT=" + not_utf8, "patterns", ""},
  };
  for (const auto& c : cases) {
    const ChildOutput child = run_probe(c.var.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.var});
    // The whole line is compared, so a variable that also moved another switch would fail here.
    EXPECT_EQ(child.switches, with(DEFAULTS, c.key, c.expected) + " broken=0") << c.var;
    EXPECT_EQ(child.stderr_notices, "") << c.var;
  }
}

TEST(Switches, NativeTierNoticeOnceWhenJitDebugIsExactlyOne) {
  EXPECT_EQ(run_probe({"TOLVAR_JIT_DEBUG=1"}).stderr_notices,
            "tolvar core-js: native tier active (first hot loop compiled to machine code)\n");
  EXPECT_EQ(run_probe({"TOLVAR_JIT_DEBUG=true"}).stderr_notices, "");
  EXPECT_EQ(run_probe({"TOLVAR_JIT_DEBUG="}).stderr_notices, "");
}

TEST(Switches, FailedProbeDisablesTheNativeTierWithOneNotice) {
  const ChildOutput child = run_probe({}, "no-exec");
  if (child.switches == "seccomp unavailable") GTEST_SKIP() << "cannot forbid executable memory here";
  // The variable is not set, so native=0 comes from the failed probe alone, which also sets
  // broken.
  EXPECT_EQ(child.switches, with(DEFAULTS, "native", "0") + " broken=1");
  EXPECT_EQ(child.stderr_notices,
            "tolvar core-js: native JIT disabled for this process (executable-memory probe (hardened runtime without "
            "the JIT entitlements?) failed; the baseline tier takes over)\n");
  // Switched off by the variable, the probe does not run and nothing is printed.
  const ChildOutput off = run_probe({"TOLVAR_NO_NATIVE_JIT=1"}, "no-exec");
  EXPECT_EQ(off.switches, with(DEFAULTS, "native", "0") + " broken=0");
  EXPECT_EQ(off.stderr_notices, "");
}

TEST(Switches, SkipPatternRule) {
  using core_js::vm::skip_injected_script::patterns_from;
  EXPECT_EQ(patterns_from(" a.js , ,b.js,,"), (std::vector<std::string>{"a.js", "b.js"}));
  // Only the ends are trimmed; the space inside a pattern stays.
  EXPECT_EQ(patterns_from("\tx y\n"), (std::vector<std::string>{"x y"}));
  EXPECT_TRUE(patterns_from("").empty());
}

}  // namespace
