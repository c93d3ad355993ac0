#pragma once
// The batch mode of a tool that test oracles run once per generated case:
//
//   TOOL --batch [--timeout SECONDS] [ARG...]
//
// reads one file name per line from standard input and runs the tool once per
// line, as `TOOL ARG... FILE` would run, each in a child process forked from
// this one before it has done anything else, so that every run starts from the
// state of a fresh process. The child's standard input is /dev/null; its
// standard output and error are kept apart and, once it has ended, written to
// this process's standard output as the record
//
//   "STATUS OUT-BYTES ERR-BYTES\n" OUT ERR
//
// where STATUS is the exit status, or "signal" when a signal ended the child
// (a crash, or the time limit of --timeout). Exits 0 once standard input ends,
// or 2 when the batch itself cannot go on.
//
// Starting a process costs far more than a small case's own work (on a
// virtual machine a fork and exec of the tool takes tens of milliseconds of
// system time); a fork of a process that has already started costs a fraction.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tool_batch {

// The tool's own command line handling: the arguments as main gets them, the
// exit status as main returns it.
using ToolMain = int (*)(int argc, char** argv);

namespace detail {

inline bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

inline std::string read_back(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The lines of standard input, read without stdio so that no buffered input is
// handed to the children.
inline std::vector<std::string> input_lines() {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(0, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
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

// Runs in the child: standard streams set up, the time limit armed, then the
// tool's main as a process of its own would run it (exit runs the handlers and
// flushes stdio as a return from main does).
[[noreturn]] inline void run_child(ToolMain tool_main, std::vector<std::string> args, int out, int err,
                                   unsigned timeout) {
  const int null_in = open("/dev/null", O_RDONLY);
  if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
  close(null_in);
  close(out);
  close(err);
  if (timeout > 0) alarm(timeout);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::exit(tool_main(static_cast<int>(args.size()), argv.data()));
}

}  // namespace detail

// True when the command line asks for the batch mode.
inline bool requested(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], "--batch") == 0; }

// Runs the batch of `TOOL --batch [--timeout SECONDS] [ARG...]`; the exit status.
inline int serve(int argc, char** argv, ToolMain tool_main) {
  std::vector<std::string> prefix{argv[0]};
  unsigned timeout = 0;
  int i = 2;
  if (i + 1 < argc && std::strcmp(argv[i], "--timeout") == 0) {
    timeout = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    i += 2;
  }
  for (; i < argc; ++i) prefix.emplace_back(argv[i]);
  for (const std::string& file : detail::input_lines()) {
    const int out = memfd_create("batch-stdout", MFD_CLOEXEC);
    const int err = memfd_create("batch-stderr", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
      std::perror("batch: memfd_create");
      return 2;
    }
    std::vector<std::string> args = prefix;
    args.push_back(file);
    const pid_t pid = fork();
    if (pid == 0) detail::run_child(tool_main, std::move(args), out, err, timeout);
    if (pid < 0) {
      std::perror("batch: fork");
      return 2;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string out_text = detail::read_back(out);
    const std::string err_text = detail::read_back(err);
    const std::string head = (WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : std::string("signal")) +
                             " " + std::to_string(out_text.size()) + " " + std::to_string(err_text.size()) + "\n";
    if (!detail::write_all(1, head) || !detail::write_all(1, out_text) || !detail::write_all(1, err_text))
      return 2;
  }
  return 0;
}

}  // namespace tool_batch
