// test262-runner [--root DIR] [--departures FILE] [--min-pass N] [--jobs N]
//                [--timeout SECONDS] [--floor-needs-calls] [--strict] PATH...
//
// Runs test262 files (https://github.com/tc39/test262, INTERPRETING.md) under
// DIR/test through the stand-alone evaluation path, each with a time limit, in
// worker processes that take a run of tests each (a crash or a time-out ends
// only the worker; the tests after it go on in a new one). A result that the
// departures file does not foresee is confirmed by running that test again in
// a process of its own. A test is the harness files assert.js and sta.js (and
// doneprintHandle.js for async tests), its `includes`, then its own text; a
// `raw` test runs bare. `onlyStrict` tests run once with "use strict" in front,
// all others once non-strict; with --strict every test that may run strict
// runs so (and `noStrict`, `raw` and module tests are left out), which with a
// run without it covers both modes. A `module` test runs its harness as a script,
// then itself as the entry of a module graph through the engine's module
// machinery (core_js/session/modules.h): its imports are sibling files,
// resolved against its file URL. A script that calls import() gets the same
// run-time functions, with its own file URL as the base. `negative` tests
// pass when they fail in the named phase with the named error kind. The host
// global `$262` is added to the fresh globals with the engine operations it
// reaches (`detachArrayBuffer`, `gc`); `print` and its script members
// (`global`, `evalScript`) come from a script prefix.
//
// Prints "PATH: N passed, M failed" per PATH and last "test262: N passed, M
// failed"; failing tests that no departure names are listed, and so are
// passing tests that a departure names. Exits 1 when fewer
// than --min-pass tests pass (with --floor-needs-calls the floor applies only
// once the interpreter runs calls of script functions).
#include <fnmatch.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/stack_thread.h"
#include "core_js/host/console.h"
#include "core_js/session/modules.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/json.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/front/parser.h"
#include "core_url/url.h"
#include "batch_mode.h"
#include "departures.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path root = TEST262_DEFAULT_ROOT;
  std::optional<fs::path> departures;
  std::size_t min_pass = 0;
  std::size_t jobs = 1;
  // Sanitizer builds run the engine several times slower: the same tests get
  // a longer limit there, so a slow but finishing test is not a failure.
#if defined(__SANITIZE_ADDRESS__)
  unsigned timeout_seconds = 60;
#else
  unsigned timeout_seconds = 10;
#endif
  bool floor_needs_calls = false;
  bool strict = false;
  std::vector<std::string> paths;
};

struct Metadata {
  std::vector<std::string> includes;
  std::vector<std::string> flags;
  std::optional<std::string> negative_phase;
  std::optional<std::string> negative_type;
  bool has(std::string_view flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "[a.js, b.js]" as its items.
std::vector<std::string> inline_list(std::string_view text) {
  std::vector<std::string> items;
  text = trim(text);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return items;
  text = text.substr(1, text.size() - 2);
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// The YAML front matter between "/*---" and "---*/": includes, flags and
// negative, in their inline or block list forms.
Metadata read_metadata(std::string_view source) {
  Metadata meta;
  const std::size_t begin = source.find("/*---");
  const std::size_t end = source.find("---*/");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return meta;
  std::string_view yaml = source.substr(begin + 5, end - begin - 5);
  enum class Block { None, Includes, Flags, Negative } block = Block::None;
  while (!yaml.empty()) {
    const std::size_t nl = yaml.find('\n');
    const std::string_view line = yaml.substr(0, nl);
    yaml.remove_prefix(nl == std::string_view::npos ? yaml.size() : nl + 1);
    const std::string_view t = trim(line);
    if (t.empty()) continue;
    const bool top_level = line.front() != ' ' && line.front() != '\t';
    if (top_level) {
      block = Block::None;
      if (t.starts_with("includes:")) {
        meta.includes = inline_list(t.substr(9));
        block = Block::Includes;
      } else if (t.starts_with("flags:")) {
        meta.flags = inline_list(t.substr(6));
        block = Block::Flags;
      } else if (t.starts_with("negative:")) {
        block = Block::Negative;
      }
      continue;
    }
    if ((block == Block::Includes || block == Block::Flags) && t.starts_with("- ")) {
      (block == Block::Includes ? meta.includes : meta.flags).emplace_back(trim(t.substr(2)));
    } else if (block == Block::Negative && t.starts_with("phase:")) {
      meta.negative_phase = std::string(trim(t.substr(6)));
    } else if (block == Block::Negative && t.starts_with("type:")) {
      meta.negative_type = std::string(trim(t.substr(5)));
    }
  }
  return meta;
}

// The host definitions of INTERPRETING.md that a harness needs: `$262` comes
// with the engine's own operations (host_globals), its script members here.
constexpr std::string_view HOST_PREFIX =
    "var print = function (text) { console.log(text); };\n"
    "$262.global = globalThis;\n"
    "$262.evalScript = function (source) { return (0, eval)(source); };\n";

core_js::value_repr::NativeResult collect_garbage(const core_js::Value&, std::span<const core_js::Value>) {
  core_js::value_repr::collect_cycles();
  return core_js::Value();
}

// `$262` with its members that reach into the engine: detachArrayBuffer (the
// engine's detach of an ArrayBuffer) and gc (a collection of unreachable cycles).
void host_globals(core_js::vm::Globals& globals) {
  globals.insert_or_assign(
      std::string("$262"),
      core_js::vm::make_object(core_js::vm::BorrowedPairs{
          {"detachArrayBuffer", core_js::Value::native(&core_js::typed_arrays::detach_array_buffer)},
          {"gc", core_js::Value::native(&collect_garbage)}}));
}

struct Harness {
  fs::path dir;
  std::map<std::string, std::string> files;
  // The text of a harness file, or nothing when it is missing.
  const std::string* get(const std::string& name) {
    auto it = files.find(name);
    if (it == files.end()) {
      auto text = read_file(dir / name);
      if (!text) return nullptr;
      it = files.emplace(name, std::move(*text)).first;
    }
    return &it->second;
  }
};

struct Prepared {
  std::string source;
  Metadata meta;
  std::optional<std::string> failure;  // decided without running
  bool loads_modules = false;           // runs with the file module loader
};

// The file URL of an absolute path.
std::string file_url(const fs::path& path) {
  const auto url = core_url::Url::parse("file://" + fs::absolute(path).lexically_normal().string());
  return url ? url->href() : std::string();
}

// The host's module loader: a module URL names a file, and the graph of the
// imported module is read from the files it imports, less the modules the
// registry already has, each wrapped to run as a script.
std::expected<std::vector<std::string>, std::string> load_module_files(
    std::string_view href, const std::function<bool(std::string_view)>& loaded) {
  const std::string failure = "Failed to load module: " + std::string(href);
  const auto entry = core_url::Url::parse(href);
  if (!entry || entry->scheme != "file") return std::unexpected(failure);
  bool missing = false;
  const core_js::modules::Loader loader = [&](const core_url::Url& url) -> std::optional<std::string> {
    if (loaded(url.href())) return std::string();
    auto text = url.scheme == "file" ? read_file(url.pathname()) : std::nullopt;
    if (!text) missing = true;
    return text;
  };
  const std::vector<core_js::modules::Module> graph = core_js::modules::resolve_graph(std::span(&*entry, 1), loader).modules;
  std::vector<std::string> texts;
  bool unparsable = false;
  for (const core_js::modules::Module& m : graph) {
    const std::string url = m.url.href();
    if (loaded(url)) continue;
    texts.push_back(core_js::modules::wrap_module(url, m.source));
    // A module that does not parse fails with its SyntaxError before any file
    // it imports is asked for, so its evaluation reports that error.
    if (missing && !unparsable) unparsable = !core_js::parser::parse_program(texts.back());
  }
  if (missing && !unparsable) return std::unexpected(failure);
  return texts;
}

// --strict: every test runs as strict code (set before the workers start).
bool STRICT_RUN = false;

// Whether a test can run as strict code: not `noStrict`, `raw` or a module.
bool runs_strict(const fs::path& file) {
  const auto text = read_file(file);
  if (!text) return true;
  const Metadata meta = read_metadata(*text);
  return !meta.has("noStrict") && !meta.has("raw") && !meta.has("module");
}

Prepared prepare(const fs::path& file, Harness& harness) {
  Prepared p;
  auto text = read_file(file);
  if (!text) {
    p.failure = "unreadable";
    return p;
  }
  p.meta = read_metadata(*text);
  const bool is_module = p.meta.has("module");
  if (p.meta.has("raw") && !is_module) {
    p.source = std::move(*text);
    return p;
  }
  if (p.meta.has("onlyStrict") || STRICT_RUN) p.source = "\"use strict\";\n";
  p.source += HOST_PREFIX;
  std::vector<std::string> files{"assert.js", "sta.js"};
  if (p.meta.has("async")) files.push_back("doneprintHandle.js");
  files.insert(files.end(), p.meta.includes.begin(), p.meta.includes.end());
  for (const std::string& name : files) {
    const std::string* content = harness.get(name);
    if (!content) {
      p.failure = "missing harness file " + name;
      return p;
    }
    p.source += *content;
    p.source += '\n';
  }
  // import() anywhere, or a module: the module run-time functions, with the
  // test's file URL as the base of a script's import().
  p.loads_modules = is_module || text->find("import") != std::string::npos;
  if (!p.loads_modules) {
    p.source += *text;
    return p;
  }
  const std::string url = core_js::vm::json_quote(file_url(file));
  p.source += core_js::modules::module_prelude();
  if (!is_module) {
    p.source += "__dynamic_import__ = function (specifier) { return __module_import__(specifier, " + url + "); };\n";
    p.source += *text;
    return p;
  }
  // The entry's graph evaluated in dependency order, as a page evaluates the
  // graph of a module script.
  p.source += "(function () { var texts = __module_load__(" + url +
              ", __modules__); var run = eval; for (var i = 0; i < texts.length; i++) run(texts[i]); })();\n";
  return p;
}

// Runs in the child: nothing when the test passes, else why it failed.
std::optional<std::string> failure_of(const Prepared& p) {
  // The loader is the thread's, and each test runs on a thread of its own.
  if (p.loads_modules) core_js::vm::set_module_loader(&load_module_files);
  const core_js::vm::EvalOutput out = core_js::vm::eval_with_output(p.source, &host_globals);
  const std::string error = out.result ? std::string() : out.result.error();
  if (p.meta.negative_phase) {
    if (out.result) return "no error";
    const std::string type = p.meta.negative_type.value_or("");
    const std::string& phase = *p.meta.negative_phase;
    bool ok = false;
    if (phase == "parse" || phase == "early")
      ok = !error.starts_with("Uncaught ") ? type == "SyntaxError" : error.starts_with("Uncaught " + type);
    else if (phase == "runtime")
      ok = error.starts_with("Uncaught " + type);
    if (ok) return std::nullopt;
    return error;
  }
  if (!out.result) return error;
  if (!p.meta.has("async")) return std::nullopt;
  bool complete = false;
  for (const std::string& line : out.lines) {
    if (line.starts_with("Test262:AsyncTestFailure")) return line;
    complete = complete || line == "Test262:AsyncTestComplete";
  }
  if (complete) return std::nullopt;
  return std::string("async test did not complete");
}

struct Outcome {
  bool passed = false;
  std::string reason;
};

// The tests [begin, end) of the runner's list of files, run by one worker process.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Runs in a worker: the tests of `range` one after another, each on a thread of
// its own (the engine keeps its per-script state per thread: globals' shared
// prototypes, registries, counters, pools) and under its own time limit
// (SIGALRM ends the worker), reporting "INDEX PASSED REASON\n" per test on `fd`
// (the failure text shortened to one line of 300 bytes).
[[noreturn]] void run_worker(const std::vector<fs::path>& files, Range range, Harness& harness, int fd,
                             unsigned timeout) {
  // The stack of a process's main thread: what a test had when it ran there.
  const std::size_t stack_bytes = tool_batch::main_stack_bytes();
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const Prepared test = prepare(files[i], harness);
    std::optional<std::string> failure = test.failure;
    if (!failure) {
      alarm(timeout);
      if (!core_base::run_with_stack(stack_bytes, [&] { failure = failure_of(test); })) failure = failure_of(test);
      alarm(0);
    }
    std::string reason = failure.value_or("").substr(0, 300);
    for (char& c : reason)
      if (c == '\n') c = ' ';
    if (!tool_batch::write_all(fd, std::to_string(i) + (failure ? " 0 " : " 1 ") + reason + "\n")) _exit(3);
  }
  _exit(0);
}

// Worker processes, at most `jobs` at a time; a crash or the time limit fails
// the test that was running and a new worker goes on with the tests after it.
//
// A process per test costs tens of milliseconds of system time on a virtual
// machine (the fork, and a page fault with a TLB flush for every page the
// child writes), twenty times the work of an average test, so run() gives a
// worker CHUNK tests in a row. Each evaluation starts with fresh globals in a
// fresh interpreter on a fresh thread; rerun_alone() runs chosen tests in a
// process of their own.
class Pool {
 public:
  static constexpr std::size_t CHUNK = 40;

  Pool(std::size_t jobs, unsigned timeout) : jobs_(std::max<std::size_t>(jobs, 1)), timeout_(timeout) {}

  void run(const std::vector<fs::path>& files, Harness& harness, std::vector<Outcome>& outcomes) {
    outcomes.assign(files.size(), Outcome{});
    std::deque<Range> queue;
    for (std::size_t i = 0; i < files.size(); i += CHUNK) queue.push_back({i, std::min(files.size(), i + CHUNK)});
    run_ranges(files, harness, std::move(queue), outcomes);
  }

  void rerun_alone(const std::vector<fs::path>& files, Harness& harness, const std::vector<std::size_t>& which,
                   std::vector<Outcome>& outcomes) {
    std::deque<Range> queue;
    for (std::size_t i : which) queue.push_back({i, i + 1});
    run_ranges(files, harness, std::move(queue), outcomes);
  }

 private:
  struct Worker {
    Range range;
    int fd;
    std::string report;
  };

  void run_ranges(const std::vector<fs::path>& files, Harness& harness, std::deque<Range> queue,
                  std::vector<Outcome>& outcomes) {
    std::map<pid_t, Worker> running;
    while (!queue.empty() || !running.empty()) {
      while (!queue.empty() && running.size() < jobs_) {
        const Range range = queue.front();
        queue.pop_front();
        std::fflush(nullptr);
        int fds[2];
        if (pipe(fds) != 0) {
          fail_all(range, "cannot make a pipe", outcomes);
          continue;
        }
        const pid_t pid = fork();
        if (pid == 0) {
          close(fds[0]);
          for (const auto& [other, worker] : running) close(worker.fd);
          run_worker(files, range, harness, fds[1], timeout_);
        }
        close(fds[1]);
        if (pid < 0) {
          close(fds[0]);
          fail_all(range, "cannot start a process", outcomes);
          continue;
        }
        running.emplace(pid, Worker{range, fds[0], {}});
      }
      if (!running.empty()) read_reports(running, queue, outcomes);
    }
  }

  static void fail_all(Range range, const char* reason, std::vector<Outcome>& outcomes) {
    for (std::size_t i = range.begin; i < range.end; ++i) outcomes[i] = {false, reason};
  }

  // Waits until a worker has something to say and reads it; a worker whose pipe
  // has closed is waited for and its tests are settled.
  void read_reports(std::map<pid_t, Worker>& running, std::deque<Range>& queue, std::vector<Outcome>& outcomes) {
    std::vector<pollfd> polls;
    for (const auto& [pid, worker] : running) polls.push_back({worker.fd, POLLIN, 0});
    if (poll(polls.data(), polls.size(), -1) < 0) return;
    std::size_t k = 0;
    for (auto it = running.begin(); it != running.end(); ++k) {
      if (polls[k].revents == 0) {
        ++it;
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(it->second.fd, buffer, sizeof buffer);
      if (n > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) it->second.report.append(buffer, static_cast<std::size_t>(n));
        ++it;
        continue;
      }
      close(it->second.fd);
      int status = 0;
      while (waitpid(it->first, &status, 0) < 0 && errno == EINTR) {
      }
      settle(it->second, status, queue, outcomes);
      it = running.erase(it);
    }
  }

  // Takes the finished worker's reports; the first test without one ended the
  // worker, and the tests after it go back to the queue.
  static void settle(const Worker& worker, int status, std::deque<Range>& queue, std::vector<Outcome>& outcomes) {
    std::size_t next = worker.range.begin;
    std::string_view report = worker.report;
    while (!report.empty()) {
      const std::size_t eol = report.find('\n');
      if (eol == std::string_view::npos) break;
      const std::string_view line = report.substr(0, eol);
      report.remove_prefix(eol + 1);
      const std::size_t space = line.find(' ');
      const std::size_t index = std::stoul(std::string(line.substr(0, space)));
      outcomes[index] = {line.substr(space + 1, 1) == "1", std::string(line.substr(std::min(line.size(), space + 3)))};
      next = index + 1;
    }
    if (next >= worker.range.end) return;
    const bool timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    outcomes[next] = {false, timed_out ? "time-out" : "crashed"};
    if (next + 1 < worker.range.end) queue.push_front({next + 1, worker.range.end});
  }

  std::size_t jobs_;
  unsigned timeout_;
};

std::vector<fs::path> test_files(const fs::path& start) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(start, ec)) return {start};
  for (fs::recursive_directory_iterator it(start, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!it->is_regular_file() || p.extension() != ".js") continue;
    if (p.stem().string().ends_with("_FIXTURE")) continue;
    files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  return files;
}

const conformance::Departure* departure_of(const std::vector<conformance::Departure>& list, const std::string& name) {
  for (const auto& d : list)
    if (fnmatch(d.file.c_str(), name.c_str(), 0) == 0) return &d;
  return nullptr;
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--root" && has_value) o.root = argv[++i];
    else if (a == "--departures" && has_value) o.departures = fs::path(argv[++i]);
    else if (a == "--min-pass" && has_value) o.min_pass = std::stoul(argv[++i]);
    else if (a == "--jobs" && has_value) o.jobs = std::stoul(argv[++i]);
    else if (a == "--timeout" && has_value) o.timeout_seconds = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (a == "--floor-needs-calls") o.floor_needs_calls = true;
    else if (a == "--strict") o.strict = true;
    else if (a.starts_with("--")) return std::nullopt;
    else o.paths.emplace_back(a);
  }
  if (o.paths.empty()) return std::nullopt;
  return o;
}

bool script_calls_work() {
  auto r = core_js::vm::compile_and_run("(function(){return 1})()");
  return r && r->is_number() && r->as_number() == 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options;
  try {
    options = parse_args(argc, argv);
  } catch (const std::exception&) {
    options.reset();
  }
  if (!options) {
    std::fprintf(stderr,
                 "usage: test262-runner [--root DIR] [--departures FILE] [--min-pass N] [--jobs N] "
                 "[--timeout SECONDS] [--floor-needs-calls] [--strict] PATH...\n");
    return 2;
  }
  std::vector<conformance::Departure> departures;
  if (options->departures) {
    auto text = read_file(*options->departures);
    std::string error;
    auto parsed = text ? conformance::parse_departures(*text, error) : std::nullopt;
    if (!parsed) {
      std::fprintf(stderr, "test262-runner: departures file: %s\n", text ? error.c_str() : "unreadable");
      return 2;
    }
    departures = std::move(*parsed);
  }
  const fs::path test_root = options->root / "test";
  STRICT_RUN = options->strict;
  Harness harness{options->root / "harness", {}};
  Pool pool(options->jobs, options->timeout_seconds);
  // The files of every path in one list, so that the workers' runs of tests
  // go across paths; the results are printed path by path.
  std::vector<fs::path> files;
  std::vector<std::size_t> path_end;
  for (const std::string& path : options->paths) {
    for (fs::path& f : test_files(fs::path(path).is_absolute() ? fs::path(path) : test_root / path))
      if (!options->strict || runs_strict(f)) files.push_back(std::move(f));
    path_end.push_back(files.size());
  }
  std::vector<Outcome> outcomes;
  pool.run(files, harness, outcomes);
  std::vector<std::string> names;
  std::vector<const conformance::Departure*> listed_as;
  std::vector<std::size_t> unexpected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    names.push_back(fs::relative(files[i], test_root).string());
    listed_as.push_back(departure_of(departures, names[i]));
    if (outcomes[i].passed == (listed_as[i] != nullptr)) unexpected.push_back(i);
  }
  // A result that the departures file does not foresee is taken from a run of
  // the test in a process of its own, as the only evaluation there.
  pool.rerun_alone(files, harness, unexpected, outcomes);
  std::size_t total_pass = 0, total_fail = 0, listed = 0, listed_pass = 0;
  for (std::size_t p = 0, i = 0; p < options->paths.size(); ++p) {
    std::size_t pass = 0;
    const std::size_t begin = i;
    for (; i < path_end[p]; ++i) {
      const conformance::Departure* d = listed_as[i];
      if (d) ++listed;
      if (outcomes[i].passed) {
        ++pass;
        if (d) {
          ++listed_pass;
          std::printf("PASS (listed) %s\n", names[i].c_str());
        }
      } else if (!d) {
        std::printf("FAIL %s (%s)\n", names[i].c_str(), outcomes[i].reason.c_str());
      }
    }
    const std::size_t count = path_end[p] - begin;
    std::printf("%s: %zu passed, %zu failed\n", options->paths[p].c_str(), pass, count - pass);
    total_pass += pass;
    total_fail += count - pass;
  }
  const std::size_t others = total_pass + total_fail - listed;
  const std::size_t others_pass = total_pass - listed_pass;
  std::printf("departures: %zu listed (%zu of them pass); %zu of %zu others pass\n", listed, listed_pass,
              others_pass, others);
  std::printf("test262: %zu passed, %zu failed\n", total_pass, total_fail);
  if (total_pass >= options->min_pass) return 0;
  if (options->floor_needs_calls && !script_calls_work()) {
    std::printf("test262: floor of %zu not applied: the interpreter does not run script calls yet\n",
                options->min_pass);
    return 0;
  }
  return 1;
}
