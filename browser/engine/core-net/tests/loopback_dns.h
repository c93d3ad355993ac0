#pragma once
// Starts the loopback DNS server of dns_server.py (Debian's python3 with
// dnslib) on an ephemeral UDP port of 127.0.0.1 and 127.0.0.2, and points
// core_net::dns at it through its seams. Nothing leaves loopback: the tests
// always name their servers in their own resolv.conf.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../src/dns_seams.h"

extern char** environ;

namespace core_net_test {

class LoopbackDns {
 public:
  LoopbackDns() {
    char dir_template[] = "/tmp/tolvar-dns-XXXXXX";
    const char* dir_made = mkdtemp(dir_template);
    if (!dir_made) return;
    dir_ = dir_made;
    log_path_ = dir_ + "/queries.log";
    std::ofstream(log_path_).flush();
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(TOLVAR_TEST_DIR) + "/dns_server.py";
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), script.data(), log_path_.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    core_net::dns::seams::set_port(port_);
  }
  ~LoopbackDns() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
      std::remove(log_path_.c_str());
      std::remove((dir_ + "/resolv.conf").c_str());
      rmdir(dir_.c_str());
    }
  }
  LoopbackDns(const LoopbackDns&) = delete;
  LoopbackDns& operator=(const LoopbackDns&) = delete;

  bool running() const { return pid_ > 0 && port_ != 0; }

  // Writes the resolv.conf text the next lookups read.
  void use_resolv_conf(const std::string& text) {
    const std::string path = dir_ + "/resolv.conf";
    std::ofstream(path, std::ios::trunc) << text;
    core_net::dns::seams::set_resolv_conf_path(path);
  }

  // "ADDRESS NAME ID" per query received so far, in order.
  std::vector<std::string> queries() const {
    std::ifstream in(log_path_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Queries received for one name, as the addresses that received them.
  std::vector<std::string> servers_asked(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& q : queries()) {
      std::istringstream fields(q);
      std::string address, qname;
      fields >> address >> qname;
      if (qname == name) out.push_back(address);
    }
    return out;
  }
  // The query identifiers received so far, in order.
  std::vector<unsigned> ids() const {
    std::vector<unsigned> out;
    for (const std::string& q : queries()) {
      std::istringstream fields(q);
      std::string address, qname;
      unsigned id = 0;
      if (fields >> address >> qname >> id) out.push_back(id);
    }
    return out;
  }

 private:
  std::string dir_;
  std::string log_path_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// A test suite sharing one server; each test starts with `resolv_conf()`.
class LoopbackDnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<LoopbackDns>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(server_->running()) << "the loopback DNS server (python3-dnslib) did not start";
    server_->use_resolv_conf(resolv_conf());
  }
  virtual std::string resolv_conf() const = 0;
  static inline std::unique_ptr<LoopbackDns> server_;
};

}  // namespace core_net_test
