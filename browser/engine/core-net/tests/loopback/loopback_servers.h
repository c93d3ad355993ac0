/*
 * Ties helper processes and folders to the lifetime of C++ objects. A test makes a TempDir, hands
 * it to Nginx, and that picks ports with free_port(), writes a configuration, starts the child
 * through Process and polls port_open() until both ports accept. Objects are destroyed in reverse
 * order, so the folder must be declared before the server using it. A failed mkdtemp, pipe or
 * spawn does not throw but leaves an empty path or a pid of -1, so callers check running() before
 * use.
 */
#pragma once
// Loopback processes shared by the HTTP client tests and benchmark: temporary
// folders, child processes, free ports and nginx-light on 127.0.0.1.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that children
// inherit the environment.
extern char** environ;

namespace core_net_test {

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for the command to end and counts just exit status 0 as success. The redirection is
// appended to the text, so in "a && b" it applies to b.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tolvar-http-XXXXXX";
    if (const char* made = mkdtemp(name)) path_ = made;
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Builds a path and creates nothing. The operator binds tighter than +, so "sha256sum " + dir /
  // "big.txt" needs no parentheses.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A child process; its first line of standard output is kept (the port).
class Process {
 public:
  // The arguments are taken by value because posix_spawn wants writable character pointers. It
  // does not search PATH, so the first argument must be the program's full path.
  explicit Process(std::vector<std::string> args, bool wait_line = true) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end. Otherwise a child that exits without
    // printing a newline would never cause an end of file, and the loop below would block.
    close(out[1]);
    char c;
    while (wait_line && pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
    close(out[0]);
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Blocks until the child has exited and reaps it, so no zombie is left and a folder
      // destroyed later is no longer in its use.
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Tells that the spawn succeeded, not that the child is still alive. The server classes
  // therefore probe their ports as well.
  bool running() const { return pid_ > 0; }
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  std::string first_line_;
};

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The port is not
// reserved after the close, so the caller should use it soon.
inline std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Makes a real connection and drops it at once, so the server sees one extra client per probe.
inline bool port_open(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// nginx-light serving `root` on a plain and a TLS port of 127.0.0.1.
class Nginx {
 public:
  // start() reads both ports, so they are declared before process_. The wait ends once both
  // accept, or after 200 pauses of 10 ms, about 2 s.
  Nginx(const TempDir& dir, const std::string& root, const std::string& cert, const std::string& key)
      : plain_port(free_port()), tls_port(free_port()), process_(start(dir, root, cert, key), false) {
    for (int i = 0; i < 200 && !(port_open(plain_port) && port_open(tls_port)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::uint16_t plain_port;
  std::uint16_t tls_port;
  bool running() const { return process_.running() && port_open(plain_port) && port_open(tls_port); }

 private:
  std::vector<std::string> start(const TempDir& dir, const std::string& root, const std::string& cert,
                                 const std::string& key) {
    const std::string prefix = dir / "nginx";
    std::filesystem::create_directories(prefix + "/logs");
    // Logs, pid file and temporary paths are all put under the prefix, so nginx needs no write
    // access to its system folders. The minimum length of 1 lets even tiny .txt files be
    // compressed for clients that accept gzip; other extensions are sent as octet-stream and stay
    // uncompressed.
    std::ofstream(prefix + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nerror_log " << prefix << "/logs/error.log;\npid " << prefix
        << "/nginx.pid;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
        << "  client_body_temp_path " << prefix << "/body;\n  proxy_temp_path " << prefix << "/proxy;\n"
        << "  fastcgi_temp_path " << prefix << "/fastcgi;\n  uwsgi_temp_path " << prefix << "/uwsgi;\n"
        << "  scgi_temp_path " << prefix << "/scgi;\n  keepalive_requests 100000;\n"
        << "  types { text/plain txt; }\n  default_type application/octet-stream;\n"
        << "  gzip on;\n  gzip_types text/plain;\n  gzip_min_length 1;\n"
        << "  server {\n    listen 127.0.0.1:" << plain_port << ";\n    root " << root << ";\n  }\n"
        << "  server {\n    listen 127.0.0.1:" << tls_port << " ssl;\n    ssl_certificate " << cert
        << ";\n    ssl_certificate_key " << key << ";\n    root " << root << ";\n  }\n}\n";
    return {"/usr/sbin/nginx", "-p", prefix, "-c", prefix + "/nginx.conf"};
  }
  Process process_;
};

}  // namespace core_net_test
