#pragma once
// Runs a test body in a forked child, so that it starts from this process's
// state as it was before any once-per-process installation, whatever ran
// earlier in the same test binary. Failures inside the child are reported by
// GoogleTest there and turn into the child's exit status here.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace shields_test {

template <class Body>
void in_fresh_process(Body body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0) << "fork failed";
  if (pid == 0) {
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed (see its output above)";
}

// Standard error of `body` as text (the child's descriptor 2 goes to a file meanwhile).
template <class Body>
std::string capture_stderr(Body body) {
  char name[] = "/tmp/tolvar-shields-err-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fd, 2);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  unlink(name);
  return text;
}

}  // namespace shields_test
