/*
 * Each class here picks a free port, starts its server as a child through Process and then polls
 * the port until it accepts, so a constructed server is normally ready to use. The wait gives up
 * after 200 tries, so callers check running() first. NginxH2 writes its configuration and logs
 * under the caller's TempDir, which has to outlive it, while Nghttpd gets its settings on the
 * command line. Destroying the object stops the child.
 */
#pragma once
// HTTP/2 servers on 127.0.0.1 for the pool tests and the benchmark:
// nginx-light with TLS and http2 (its access log names the connection of each
// request) and nghttpd from nghttp2-server.
#include <filesystem>
#include <fstream>
#include <string>

#include "loopback_servers.h"

namespace core_net_test {

class NginxH2 {
 public:
  // Members initialize in declaration order: start() writes port and log into the configuration,
  // so both must be declared before process_. Passing false skips the wait for a first output
  // line, which would block until the server printed one or exited.
  NginxH2(const TempDir& dir, const std::string& root, const std::string& cert, const std::string& key)
      : port(free_port()), log(dir / "nginx-h2/access.log"), process_(start(dir, root, cert, key), false) {
    for (int i = 0; i < 200 && !port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::uint16_t port;
  std::string log;  // "CONNECTION PROTOCOL URI" per request
  bool running() const { return process_.running() && port_open(port); }

 private:
  // Launches nothing itself: it writes the configuration and returns the arguments with which
  // process_ is then spawned.
  std::vector<std::string> start(const TempDir& dir, const std::string& root, const std::string& cert,
                                 const std::string& key) {
    const std::string prefix = dir / "nginx-h2";
    std::filesystem::create_directories(prefix + "/logs");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before nginx reads it. With daemon and master process off, nginx stays in the spawned
    // process, and the signal sent to that pid stops the server.
    std::ofstream(prefix + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nerror_log " << prefix << "/logs/error.log;\npid " << prefix
        << "/nginx.pid;\nevents { worker_connections 1024; }\nhttp {\n"
        << "  log_format conn '$connection $server_protocol $request_uri';\n  access_log " << log << " conn;\n"
        << "  client_body_temp_path " << prefix << "/body;\n  proxy_temp_path " << prefix << "/proxy;\n"
        << "  fastcgi_temp_path " << prefix << "/fastcgi;\n  uwsgi_temp_path " << prefix << "/uwsgi;\n"
        << "  scgi_temp_path " << prefix << "/scgi;\n  keepalive_requests 100000;\n"
        << "  http2_max_concurrent_streams 128;\n  default_type application/octet-stream;\n"
        << "  server {\n    listen 127.0.0.1:" << port << " ssl http2;\n    ssl_certificate " << cert
        << ";\n    ssl_certificate_key " << key << ";\n    root " << root << ";\n  }\n}\n";
    return {"/usr/sbin/nginx", "-p", prefix, "-c", prefix + "/nginx.conf"};
  }
  Process process_;
};

class Nghttpd {
 public:
  // The private key comes before the certificate on nghttpd's command line, the reverse of this
  // constructor's parameters.
  Nghttpd(const std::string& root, const std::string& cert, const std::string& key)
      : port(free_port()),
        process_({"/usr/sbin/nghttpd", "--address=127.0.0.1", "--htdocs=" + root, std::to_string(port), key, cert}, false) {
    for (int i = 0; i < 200 && !port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::uint16_t port;
  bool running() const { return process_.running() && port_open(port); }

 private:
  Process process_;
};

}  // namespace core_net_test
