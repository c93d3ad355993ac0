#pragma once
// Helpers of the script-networking tests: the loopback servers and page
// loading of the host-bridge tests, a request counter read from the HTTP
// server, and an in-memory storage backend.
#include <map>
#include <memory>

#include "../core/bridge_test_util.h"
#include "core_js/host/storage_host.h"
#include "core_net/client.h"

namespace net_test {

namespace vm = core_js::vm;
using bridge_test::console_texts;
using bridge_test::load;
using bridge_test::LoopbackServer;
using bridge_test::pump_until_lines;
using bridge_test::run;
using bridge_test::wait_until;

// The number of requests the HTTP server of this folder has counted.
inline int server_count(const LoopbackServer& server) {
  core_net::cookie::CookieJar jar;
  auto url = core_url::Url::parse(server.url("http", "/count"));
  auto response = core_net::request(*url, core_net::RequestInit{}, jar);
  return response ? std::atoi(response->body_text().c_str()) : -1;
}

// A test suite sharing one server of this folder, started once for the suite.
template <typename Script>
class ServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new LoopbackServer(Script::NAME); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline LoopbackServer* server_ = nullptr;
};
struct HttpScript {
  static constexpr const char* NAME = "net_server.py";
};
struct WsScript {
  static constexpr const char* NAME = "ws_server.py";
};

// Pages loaded from the HTTP server's /page.
class HttpSuite : public ServerSuite<HttpScript> {
 protected:
  vm::Session page(const std::string& script) { return load(script, server_->url("http", "/page")); }
};

// A backend over a map shared with the test, so it outlives page loads.
struct MemoryBackend : core_js::storage_host::StorageBackend {
  using Store = std::map<std::pair<std::string, std::string>, std::string>;
  explicit MemoryBackend(std::shared_ptr<Store> s) : store_(std::move(s)) {}
  std::optional<std::string> load(std::string_view origin, std::string_view kind) override {
    auto it = store_->find({std::string(origin), std::string(kind)});
    if (it == store_->end()) return std::nullopt;
    return it->second;
  }
  void store(std::string_view origin, std::string_view kind, std::string_view json) override {
    (*store_)[{std::string(origin), std::string(kind)}] = std::string(json);
  }
  std::shared_ptr<Store> store_;
};

}  // namespace net_test
