#pragma once
// The batch mode of a tool that test oracles run once per generated case:
//
//   TOOL --batch [--timeout SECONDS] [ARG...]
//
// reads one file name per line from standard input and runs the tool once per
// line, as `TOOL ARG... FILE` would run, and writes for each run, in order, the
// record
//
//   "STATUS OUT-BYTES ERR-BYTES\n" OUT ERR
//
// to standard output: the run's exit status (or "signal" when a signal ended
// it: a crash, or the time limit of --timeout), then what it wrote to standard
// output and to standard error. Exits 0 once standard input ends, or 2 when the
// batch itself cannot go on.
//
// Starting a process costs far more than a small case's own work: on a virtual
// machine a fork and exec of the tool takes ~70 ms of CPU, mostly page faults.
// So the runs happen in worker processes forked from this one, RUNS_PER_WORKER
// runs each, every run on a thread of its own with the stack of a main thread
// (the engine keeps its per-script state per thread) and with standard input
// /dev/null. A run that crashes or overruns the time limit ends its worker and
// gets the status "signal" with what it had written out; a run that calls exit
// ends its worker with that status. The runs after it go on in a new worker.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/stack_thread.h"

namespace tool_batch {

// The tool's own command line handling: the arguments as main gets them, the
// exit status as main returns it.
using ToolMain = int (*)(int argc, char** argv);

inline constexpr std::size_t RUNS_PER_WORKER = 50;

// Writes all of `bytes` to `fd`, retrying short and interrupted writes; false
// when the descriptor fails. (The test262 runner uses it too.)
inline bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The stack a process's main thread has.
inline std::size_t main_stack_bytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::size_t{1} << 30;
  return static_cast<std::size_t>(limit.rlim_cur);
}

namespace detail {

// All bytes of `fd` from offset 0 on, or of a pipe until its end.
inline std::string read_all(int fd, bool from_start) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = from_start ? pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))
                                 : read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The lines of standard input, read without stdio so that no buffered input is
// handed to the workers.
inline std::vector<std::string> input_lines() {
  const std::string text = read_all(0, false);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::string record(std::string_view status, std::string_view out, std::string_view err) {
  std::string r(status);
  r += ' ' + std::to_string(out.size()) + ' ' + std::to_string(err.size()) + '\n';
  r += out;
  r += err;
  return r;
}

struct Job {
  ToolMain tool_main;
  std::vector<std::string> prefix;  // argv[0] and the arguments before the file
  unsigned timeout = 0;
};

// Runs in a worker: the runs of files [begin, end), standard output and error
// going to the files `out` and `err` (emptied before each run), one record per
// finished run on `report`.
[[noreturn]] inline void run_worker(const Job& job, const std::vector<std::string>& files, std::size_t begin,
                                    std::size_t end, int out, int err, int report) {
  const int null_in = open("/dev/null", O_RDONLY);
  if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
  close(null_in);
  const std::size_t stack_bytes = main_stack_bytes();
  for (std::size_t i = begin; i < end; ++i) {
    if (ftruncate(1, 0) != 0 || ftruncate(2, 0) != 0 || lseek(1, 0, SEEK_SET) != 0 || lseek(2, 0, SEEK_SET) != 0)
      _exit(125);
    std::vector<std::string> args = job.prefix;
    args.push_back(files[i]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 125;
    if (job.timeout > 0) alarm(job.timeout);
    const auto run = [&] { status = job.tool_main(static_cast<int>(args.size()), argv.data()); };
    if (!core_base::run_with_stack(stack_bytes, run)) run();
    std::fflush(stdout);
    std::fflush(stderr);
    alarm(0);
    if (!write_all(report, record(std::to_string(status), read_all(out, true), read_all(err, true)))) _exit(125);
  }
  _exit(0);
}

// Runs files [begin, ...) in one worker and writes their records; the index of
// the first file it did not run.
inline std::size_t run_some(const Job& job, const std::vector<std::string>& files, std::size_t begin) {
  const std::size_t end = std::min(files.size(), begin + RUNS_PER_WORKER);
  const int out = memfd_create("batch-stdout", MFD_CLOEXEC);
  const int err = memfd_create("batch-stderr", MFD_CLOEXEC);
  int report[2];
  if (out < 0 || err < 0 || pipe(report) != 0) {
    std::perror("batch");
    std::exit(2);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    run_worker(job, files, begin, end, out, err, report[1]);
  }
  close(report[1]);
  if (pid < 0) {
    std::perror("batch: fork");
    std::exit(2);
  }
  // The records go on as they come (the worker blocks on a full pipe).
  std::size_t done = 0;
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(report[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    // Complete records are passed on whole.
    for (;;) {
      const std::size_t eol = pending.find('\n');
      if (eol == std::string::npos) break;
      std::size_t out_bytes = 0, err_bytes = 0;
      if (std::sscanf(pending.c_str(), "%*s %zu %zu", &out_bytes, &err_bytes) != 2) std::exit(2);
      const std::size_t size = eol + 1 + out_bytes + err_bytes;
      if (pending.size() < size) break;
      if (!write_all(1, std::string_view(pending).substr(0, size))) std::exit(2);
      pending.erase(0, size);
      ++done;
    }
  }
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::size_t next = begin + done;
  if (next < end) {
    // The run that ended the worker: its status and what it had written.
    const std::string code = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : std::string("signal");
    if (!write_all(1, record(code, read_all(out, true), read_all(err, true)))) std::exit(2);
    ++next;
  }
  close(out);
  close(err);
  return next;
}

}  // namespace detail

// True when the command line asks for the batch mode.
inline bool requested(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--batch") == 0; }

// Runs the batch of `TOOL --batch [--timeout SECONDS] [ARG...]`; the exit status.
inline int serve(int argc, char** argv, ToolMain tool_main) {
  detail::Job job{tool_main, {argv[0]}, 0};
  int i = 2;
  if (i + 1 < argc && std::strcmp(argv[i], "--timeout") == 0) {
    job.timeout = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    i += 2;
  }
  for (; i < argc; ++i) job.prefix.emplace_back(argv[i]);
  const std::vector<std::string> files = detail::input_lines();
  std::fflush(nullptr);
  for (std::size_t next = 0; next < files.size();) next = detail::run_some(job, files, next);
  return 0;
}

}  // namespace tool_batch
