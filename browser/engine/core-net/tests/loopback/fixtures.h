#pragma once
// Loopback servers for the HTTP client tests: the scripted python3 server of
// http_fixture.py (plain or TLS), nginx-light, and the certificates they use,
// made with the openssl command. Everything listens on 127.0.0.1 only.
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

extern char** environ;

namespace core_net_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/tolvar-http-XXXXXX";
    if (const char* made = mkdtemp(name)) path_ = made;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A child process; its first line of standard output is kept (the port).
class Process {
 public:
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
    close(out[1]);
    char c;
    while (wait_line && pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
    close(out[0]);
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool running() const { return pid_ > 0; }
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  std::string first_line_;
};

// A certificate authority and server certificates signed by it.
struct Certificates {
  explicit Certificates(const TempDir& dir) : dir_(dir) {
    ok = run("openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj /CN=Tolvar-Test-CA -keyout " + dir / "ca.key" +
             " -out " + dir / "ca.pem") &&
         server("good", "localhost", "DNS:localhost,DNS:doh-name.test,IP:127.0.0.1", "") &&
         server("wrongname", "other.test", "DNS:other.test", "") &&
         server("expired", "localhost", "DNS:localhost,IP:127.0.0.1", "-startdate 20200101000000Z -enddate 20200201000000Z") &&
         run("openssl req -x509 -newkey rsa:2048 -nodes -days 3 -subj /CN=localhost -addext subjectAltName=DNS:localhost"
             " -keyout " + dir / "unknown.key" + " -out " + dir / "unknown.pem");
  }
  bool ok = false;
  std::string ca_pem() const { return read_file(dir_ / "ca.pem"); }
  std::string cert(const std::string& name) const { return dir_ / (name + ".pem"); }
  std::string key(const std::string& name) const { return dir_ / (name + ".key"); }

 private:
  // A server certificate through `openssl ca`, which takes explicit dates.
  bool server(const std::string& name, const std::string& cn, const std::string& san, const std::string& dates) {
    const std::string db = dir_ / (name + "-db");
    std::filesystem::create_directories(db);
    std::ofstream(db + "/index.txt").flush();
    std::ofstream(db + "/serial") << "1000\n";
    std::ofstream(db + "/ext.cnf") << "subjectAltName=" << san << "\n";
    std::ofstream(db + "/ca.cnf") << "[ca]\ndefault_ca=test\n[test]\ndatabase=" << db << "/index.txt\nserial=" << db
                                  << "/serial\nnew_certs_dir=" << db << "\ndefault_md=sha256\npolicy=any\n"
                                  << "default_days=3\nunique_subject=no\ncopy_extensions=none\n[any]\ncommonName=supplied\n";
    return run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + cn + " -keyout " + key(name) + " -out " + db +
               "/req.csr") &&
           run("openssl ca -batch -notext -config " + db + "/ca.cnf -cert " + dir_ / "ca.pem" + " -keyfile " +
               dir_ / "ca.key" + " -extfile " + db + "/ext.cnf " + dates + " -in " + db + "/req.csr -out " + cert(name));
  }
  const TempDir& dir_;
};

// The scripted server; `log` gets "CONN METHOD TARGET" per request.
class ScriptedServer {
 public:
  ScriptedServer(const TempDir& dir, const std::string& name, const std::string& cert = "",
                 const std::string& key = "")
      : log_(dir / (name + ".log")), process_(args(cert, key)) {
    port = static_cast<std::uint16_t>(std::atoi(process_.first_line().c_str()));
  }
  std::uint16_t port = 0;
  bool running() const { return process_.running() && port != 0; }
  std::vector<std::string> requests() const {
    std::istringstream in(read_file(log_));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  std::vector<std::string> args(const std::string& cert, const std::string& key) {
    std::vector<std::string> a = {"/usr/bin/python3", std::string(TOLVAR_TEST_DIR) + "/http_fixture.py", log_};
    if (!cert.empty()) {
      a.push_back(cert);
      a.push_back(key);
    }
    return a;
  }
  std::string log_;
  Process process_;
};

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
