// js-run: runs a classic script through the stand-alone evaluation path.
//
//   js-run FILE.js
//   js-run -e TEXT
//
// Two runner-only globals: print(...) and console.log(...) write the display
// texts of their arguments, joined by one space, and a newline to standard
// output at once. Exit 0 when the script completes; an uncaught throw prints
// "Uncaught " and the value's display text on standard error (exit 1); a syntax
// error prints the parser's message there (exit 2). The script runs on a thread
// with a large stack, so that the interpreter's own nesting limits, not the
// native stack, end deep recursion.
#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "core_js/parser.h"
#include "core_js/vm_standalone.h"

namespace {

using core_js::Value;
using core_js::vm::NativeResult;

constexpr std::size_t RUN_STACK_BYTES = std::size_t{1} << 30;

NativeResult print(const Value&, std::span<const Value> args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    args[i].display(line);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return Value();
}

void add_runner_globals(core_js::vm::Globals& globals) {
  globals.insert_or_assign("print", Value::native(&print));
  globals.insert_or_assign("console",
                           core_js::vm::make_object(core_js::vm::BorrowedPairs{{"log", Value::native(&print)}}));
}

struct Job {
  std::string source;
  int exit_code = 0;
};

void* run_job(void* arg) {
  Job& job = *static_cast<Job*>(arg);
  if (auto parsed = core_js::parser::parse_program(job.source); !parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    job.exit_code = 2;
    return nullptr;
  }
  auto result = core_js::vm::compile_and_run(job.source, &add_runner_globals);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    job.exit_code = 1;
  }
  return nullptr;
}

int usage() {
  std::fputs("usage: js-run FILE.js | js-run -e TEXT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Job job;
  if (argc == 3 && std::string_view(argv[1]) == "-e") {
    job.source = argv[2];
  } else if (argc == 2) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "js-run: cannot read %s\n", argv[1]);
      return 2;
    }
    job.source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    return usage();
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, RUN_STACK_BYTES);
  pthread_t thread;
  if (pthread_create(&thread, &attr, &run_job, &job) != 0) {
    pthread_attr_destroy(&attr);
    std::fputs("js-run: cannot start the script thread\n", stderr);
    return 2;
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.exit_code;
}
