#pragma once
// Shared pieces of the page-resource tests: the loopback resource server
// (resource_server.py), nginx-light serving a folder, and the clocks that let
// deadlines and retry waits run in milliseconds.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_shot/fetch.h"
#include "loopback_servers.h"

namespace page_resources_test {

using core_net_test::Process;
using core_net_test::TempDir;

// The parent folders are created first because an ofstream does not create them. Binary mode keeps
// the bytes exactly as given.
inline void write_file(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Standard output of a shell command ("" when it cannot start).
inline std::string command_output(const std::string& command) {
  // The exit status is dropped, so a command that fails yields whatever it printed before failing.
  // Reading ends when fread returns 0, and output of any length is gathered in 4096-byte pieces.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string as_text(const engine_shot::Bytes& b) { return std::string(b.begin(), b.end()); }

// For literals known to be valid: the parse result is dereferenced without a check.
inline core_url::Url url(const std::string& text) { return *core_url::Url::parse(text); }

// resource_server.py over the folder `root`.
class ResourceServer {
 public:
  explicit ResourceServer(const std::string& root)
      : process_({"/usr/bin/python3", std::string(TOLVAR_TEST_DIR) + "/../page-resources/resource_server.py", root}) {
    // The child prints its port as its first line. atoi turns text that is not a number into 0,
    // which running() treats as not started.
    port = static_cast<std::uint16_t>(std::atoi(process_.first_line().c_str()));
  }
  std::uint16_t port = 0;
  bool running() const { return process_.running() && port != 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  // "requests PATH" and "max_in_flight HOST" -> count.
  std::map<std::string, int> stats() const {
    // A new jar and cache for each call, so the counts cannot come from a response stored by an
    // earlier call.
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    engine_shot::FetchContext ctx;
    const auto body = engine_shot::fetch_resource_ref(url(base() + "/stats"), jar, cache, ctx);
    std::map<std::string, int> out;
    // A failed fetch reads as empty text and gives an empty map.
    std::istringstream in(body ? as_text(*body) : "");
    // The reply is a run of "kind key count" triples: "requests /a.png 3" is stored as
    // out["requests /a.png"] = 3.
    for (std::string kind, key; in >> kind >> key;) {
      int n = 0;
      in >> n;
      out[kind + " " + key] = n;
    }
    return out;
  }

 private:
  Process process_;
};

// nginx-light serving `root` on a port of 127.0.0.1.
class Nginx {
 public:
  // Waits up to 200 times 10 ms, about two seconds, for the port to accept connections, then
  // returns either way.
  Nginx(const TempDir& dir, const std::string& root)
      : port(core_net_test::free_port()), process_(start(dir, root), false) {
    for (int i = 0; i < 200 && !core_net_test::port_open(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Must stay declared before process_: members are initialised in declaration order, and start()
  // writes this port into the configuration.
  std::uint16_t port;
  bool running() const { return process_.running() && core_net_test::port_open(port); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

 private:
  // Writes a configuration that keeps logs, pid and temporary files under the test's own folder,
  // then returns the command line. Two servers on the same TempDir would share this prefix and
  // overwrite each other's configuration.
  std::vector<std::string> start(const TempDir& dir, const std::string& root) {
    const std::string prefix = dir / "nginx";
    std::filesystem::create_directories(prefix + "/logs");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // nginx is started. "daemon off" keeps nginx in the foreground, as the process that was
    // launched.
    std::ofstream(prefix + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nerror_log " << prefix << "/logs/error.log;\npid " << prefix
        << "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
        << "  client_body_temp_path " << prefix << "/body;\n  proxy_temp_path " << prefix << "/proxy;\n"
        << "  fastcgi_temp_path " << prefix << "/fastcgi;\n  uwsgi_temp_path " << prefix << "/uwsgi;\n"
        << "  scgi_temp_path " << prefix << "/scgi;\n  keepalive_requests 100000;\n"
        << "  default_type application/octet-stream;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root << ";\n  }\n}\n";
    return {"/usr/sbin/nginx", "-p", prefix, "-c", prefix + "/nginx.conf"};
  }
  Process process_;
};

// Virtual time: sleeps return at once, move the clock on and are recorded.
class RecordingClock final : public engine_shot::FetchClock {
 public:
  engine_shot::Deadline now() const override {
    return start_ + std::chrono::milliseconds(elapsed_.load());
  }
  // The interface is const, hence the mutable members. The atomic and the mutex let several
  // threads sleep at once; their waits then add up on the one clock.
  void sleep_for(std::chrono::milliseconds wait) const override {
    elapsed_ += wait.count();
    std::lock_guard lock(mu_);
    sleeps_.push_back(wait.count());
  }
  // Whatever the length asked for, a wait in real time becomes 1 ms. It does not move the virtual
  // clock.
  std::chrono::nanoseconds real(std::chrono::nanoseconds) const override { return std::chrono::milliseconds(1); }
  std::vector<long> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  engine_shot::Deadline start_ = std::chrono::steady_clock::now();
  mutable std::atomic<long> elapsed_{0};
  mutable std::mutex mu_;
  mutable std::vector<long> sleeps_;
};

// Time that runs `factor` times faster than the steady clock.
class FastClock final : public engine_shot::FetchClock {
 public:
  explicit FastClock(long factor) : factor_(factor) {}
  engine_shot::Deadline now() const override {
    // Only the time since construction is scaled: with factor 100, 20 real ms after the start read
    // as 2 s.
    return start_ + (std::chrono::steady_clock::now() - start_) * factor_;
  }
  void sleep_for(std::chrono::milliseconds wait) const override {
    // Converted to microseconds before dividing, since integer division would lose short waits: 5
    // ms at factor 100 is 50 us, but would be 0 in whole milliseconds.
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(wait) / factor_);
  }
  std::chrono::nanoseconds real(std::chrono::nanoseconds wait) const override { return wait / factor_; }

 private:
  engine_shot::Deadline start_ = std::chrono::steady_clock::now();
  long factor_;
};

}  // namespace page_resources_test
