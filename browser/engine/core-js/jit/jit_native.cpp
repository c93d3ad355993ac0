/*
 * Decides once per process whether generated machine code may run, and keeps the flag that turns
 * it off. The trial runs in a forked child, so a refusal or a fault costs only that child, and the
 * parent learns the outcome from its exit status. Nothing here clears the flag once it is set.
 */
#include "core_js/jit/jit_native.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core_js/values/switches.h"

namespace core_js::jit_native {

std::atomic<bool> NATIVE_BROKEN{false};

namespace {

// Runs in the forked child: map a page, write `ret`, flip it to read+execute and
// call it. Any refusal exits with status 1; a fault kills the child.
[[noreturn]] void probe_child() {
  const long page = sysconf(_SC_PAGESIZE);
  void* mem = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) _exit(1);
  const unsigned char ret = 0xC3;
  std::memcpy(mem, &ret, 1);
  if (mprotect(mem, static_cast<std::size_t>(page), PROT_READ | PROT_EXEC) != 0) _exit(1);
  reinterpret_cast<void (*)()>(mem)();
  _exit(0);
}

}  // namespace

bool exec_mem_allowed() {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) probe_child();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void mark_native_broken(std::string_view what) {
  // exchange returns the old value, so only the first caller prints, even when threads race.
  if (NATIVE_BROKEN.exchange(true)) return;
  std::string line = "tolvar core-js: native JIT disabled for this process (";
  line += what;
  line += " failed; the baseline tier takes over)\n";
  std::fputs(line.c_str(), stderr);
}

bool native_enabled() {
  // Runs once; a later mark_native_broken changes NATIVE_BROKEN but not ON.
  static const bool ON = [] {
    if (switches::read_var("TOLVAR_NO_NATIVE_JIT") == "1") return false;
    if (exec_mem_allowed()) return true;
    mark_native_broken(PROBE_DESCRIPTION);
    return false;
  }();
  return ON;
}

}  // namespace core_js::jit_native
