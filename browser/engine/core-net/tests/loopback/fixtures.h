/*
 * Makes the certificates and starts the server a loopback test needs, with the work done in the
 * constructors. Certificates runs a chain of openssl commands in a TempDir and reports the result
 * in ok; its paths can then be handed to a server. ScriptedServer starts a python3 process, learns
 * the port from its first output line and later reads the requests back from a log file. Check ok
 * or running() before relying on either one.
 */
#pragma once
// Loopback servers for the HTTP client tests: the scripted python3 server of
// http_fixture.py (plain or TLS) and the certificates it and nginx-light use,
// made with the openssl command. Everything listens on 127.0.0.1 only.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_servers.h"

namespace core_net_test {

// A certificate authority and server certificates signed by it.
struct Certificates {
  explicit Certificates(const TempDir& dir) : dir_(dir) {
    // The CA comes first because server() signs with its key, and the chain stops at the first
    // failure, leaving ok false. The "unknown" certificate signs itself, so trusting the CA does
    // not cover it.
    ok = run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3 -subj /CN=Tolvar-Test-CA -keyout " + dir / "ca.key" +
             " -out " + dir / "ca.pem") &&
         server("good", "localhost", "DNS:localhost,DNS:doh-name.test,IP:127.0.0.1", "") &&
         server("wrongname", "other.test", "DNS:other.test", "") &&
         server("expired", "localhost", "DNS:localhost,IP:127.0.0.1", "-startdate 20200101000000Z -enddate 20200201000000Z") &&
         run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3 -subj /CN=localhost -addext subjectAltName=DNS:localhost"
             " -keyout " + dir / "unknown.key" + " -out " + dir / "unknown.pem");
  }
  bool ok = false;
  std::string ca_pem() const { return read_file(dir_ / "ca.pem"); }
  std::string cert(const std::string& name) const { return dir_ / (name + ".pem"); }
  std::string key(const std::string& name) const { return dir_ / (name + ".key"); }

 private:
  // A server certificate through `openssl ca`, which takes explicit dates.
  bool server(const std::string& name, const std::string& cn, const std::string& san, const std::string& dates) {
    // Each certificate gets its own database directory, so the openssl ca runs share no index or
    // serial file.
    const std::string db = dir_ / (name + "-db");
    std::filesystem::create_directories(db);
    std::ofstream(db + "/index.txt").flush();
    std::ofstream(db + "/serial") << "1000\n";
    std::ofstream(db + "/ext.cnf") << "subjectAltName=" << san << "\n";
    // Request extensions are not copied, so the subjectAltName comes from ext.cnf alone.
    // default_days applies when dates is empty.
    std::ofstream(db + "/ca.cnf") << "[ca]\ndefault_ca=test\n[test]\ndatabase=" << db << "/index.txt\nserial=" << db
                                  << "/serial\nnew_certs_dir=" << db << "\ndefault_md=sha256\npolicy=any\n"
                                  << "default_days=3\nunique_subject=no\ncopy_extensions=none\n[any]\ncommonName=supplied\n";
    return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + cn + " -keyout " + key(name) + " -out " + db +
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
    // atoi gives 0 for a line that is no number, and running() then returns false.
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
    // Without a certificate the key is ignored too.
    if (!cert.empty()) {
      a.push_back(cert);
      a.push_back(key);
    }
    return a;
  }
  // Must stay declared before process_, whose initializer calls args(), which reads this path.
  std::string log_;
  Process process_;
};

}  // namespace core_net_test
