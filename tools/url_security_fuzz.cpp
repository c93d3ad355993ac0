// url_security_fuzz: feeds inputs to the URL, host, CSP and integrity parsers
// and checks what can be checked without an oracle. Any crash, sanitizer report
// or broken invariant ends the process abnormally.
//
//   url_security_fuzz TARGET FILE...            run each file once
//   url_security_fuzz TARGET < FILE             run standard input once (an AFL++ harness;
//                                               built with afl-clang-fast++ it runs in
//                                               persistent mode)
//   url_security_fuzz TARGET --mutate SECS      random mutations of built-in seeds for SECS seconds
//
// TARGET is one of: url (no base), url-base (against a few bases), host,
// csp (Policy::parse and its verdicts), integrity (integrity::parse and check).
// Invariants: a parsed URL's href parses again to the same href; a host that
// parses serialises to a text that parses to the same host.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core_security/csp.h"
#include "core_security/integrity.h"
#include "core_url/host.h"
#include "core_url/url.h"

namespace {

using core_url::Url;

[[noreturn]] void broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "url_security_fuzz: %s for input of %zu bytes: ", what, input.size());
  std::fwrite(input.data(), 1, input.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void check_url(const std::optional<Url>& url, std::string_view input) {
  if (!url) return;
  const std::string href = url->href();
  auto again = Url::parse(href);
  if (!again) broken("href does not parse again", input);
  if (again->href() != href) broken("href is not stable", input);
  (void)url->origin();
  (void)url->host_str();
  (void)url->search();
}

const std::vector<Url>& bases() {
  static const std::vector<Url> list = [] {
    std::vector<Url> out;
    for (const char* text : {"http://a/b/c/d;p?q", "file:///C:/x/y", "foo://h/p/q", "mailto:x",
                             "wss://[::1]:9/x?y#z", "foo:/a/b"})
      out.push_back(*Url::parse(text));
    return out;
  }();
  return list;
}

void run(std::string_view target, std::string_view input) {
  if (target == "url") {
    check_url(Url::parse(input), input);
  } else if (target == "url-base") {
    for (const Url& base : bases()) check_url(Url::parse(input, base), input);
  } else if (target == "host") {
    for (bool not_special : {false, true}) {
      auto host = core_url::host::Host::parse(input, not_special);
      if (!host) continue;
      auto again = core_url::host::Host::parse(host->serialize(), not_special);
      if (!again || !(*again == *host)) broken("host does not survive serialisation", input);
    }
  } else if (target == "csp") {
    namespace csp = core_security::csp;
    csp::PolicySet set;
    set.push(csp::Policy::parse(input, false));
    set.push(csp::Policy::parse(input, true));
    static const Url doc = *Url::parse("https://d.test/p");
    static const Url url = *Url::parse("https://x.d.test:8443/js/a.js");
    for (int k = 0; k <= 9; ++k) {
      (void)set.allows_load(static_cast<csp::Kind>(k), url, doc);
      (void)set.allows_inline(static_cast<csp::Kind>(k), input.substr(0, 8), input);
    }
  } else if (target == "integrity") {
    namespace integrity = core_security::integrity;
    for (const auto& hash : integrity::parse(input)) {
      if (hash.digest.size() != hash.alg.digest_length()) broken("digest of the wrong length", input);
    }
    auto code = integrity::check(input, core_security::sha2::bytes_of(input));
    if (code > 2) broken("check out of range", input);
  } else {
    std::fprintf(stderr, "url_security_fuzz: unknown target\n");
    std::exit(2);
  }
}

const std::vector<std::string> SEEDS = {
    "http://u:p@Example.COM:8080/a/../b/./c?q=1#f", "HTTPS://[::ffff:1.2.3.4]/", "file:///C|/x/../y",
    "foo://h/a b?c#d", "data:text/plain, x ?y", "http://0x7f.1/", "http://\xC3\xBC.com/", "//a@b@c/",
    "../x?y#z", "\\\\h\\p", "ws://a:65535", "http://a%41/", "blob:https://a/b",
    "script-src 'self' 'nonce-AbC' https: *.a.test:* a.test/js/; default-src 'none'",
    "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU= sha512-x?opt", "max-age=1; includeSubDomains",
};
const std::vector<std::string> PIECES = {
    "/", "\\", "..", ".", "%2e", "@", ":", "[", "]", "?", "#", "%", "%41", "%ff", "::", "0x", "1.2.3.4",
    "\xC3\xBC", "\xE3\x80\x82", "\xEF\xBC\xA1", "\xF0\x9D\x90\x80", "\xEF\xBF\xBE", " ", "\t", "'", ";",
    "*", "'nonce-", "'sha256-", "=", "file:", "http:", "//", "xn--", "\x00", "\x7f",
};

int mutate(std::string_view target, double seconds) {
  std::mt19937_64 rng(20261214);
  const auto start = std::chrono::steady_clock::now();
  std::size_t runs = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    std::string s = SEEDS[rng() % SEEDS.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 4) {
        case 0: s.insert(pos, PIECES[rng() % PIECES.size()]); break;
        case 1: if (pos < s.size()) s.erase(pos, 1 + rng() % 4); break;
        case 2: if (pos < s.size()) s[pos] = static_cast<char>(rng()); break;
        default: s.insert(pos, std::string(1 + rng() % 3, static_cast<char>(rng() % 128))); break;
      }
    }
    run(target, s);
    ++runs;
  }
  std::printf("url_security_fuzz %.*s: %zu inputs in %.0f s, no crash\n", static_cast<int>(target.size()),
              target.data(), runs, seconds);
  return 0;
}

// Reads standard input to its end with read(2), so that it can be read again
// on the next round of a persistent fuzzing loop.
std::string read_stdin() {
  std::string input;
  char chunk[4096];
  for (ssize_t n; (n = ::read(0, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(n));
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: url_security_fuzz url|url-base|host|csp|integrity [--mutate SECS | FILE...]\n");
    return 2;
  }
  const std::string_view target = argv[1];
  if (argc >= 4 && std::string_view(argv[2]) == "--mutate") return mutate(target, std::atof(argv[3]));
  if (argc == 2) {
#ifdef __AFL_HAVE_MANUAL_CONTROL
    __AFL_INIT();
    while (__AFL_LOOP(100000)) {
      std::string input = read_stdin();
      run(target, input);
    }
#else
    run(target, read_stdin());
#endif
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run(target, input);
  }
  return 0;
}
