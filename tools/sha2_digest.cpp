// sha2-digest ALG FILE...: prints the lower-case hexadecimal digest of each FILE,
// one line each, for ALG sha256, sha384 or sha512 (sha256sum's digest column).
// With "base64" as ALG it prints the base64 form of each FILE instead.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core_security/integrity.h"
#include "core_security/sha2.h"

namespace {

using core_security::integrity::Alg;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: sha2-digest sha256|sha384|sha512|base64 FILE...\n";
    return 2;
  }
  const std::string name = argv[1];
  std::optional<Alg> alg;
  for (Alg candidate : {Alg(Alg::Sha256), Alg(Alg::Sha384), Alg(Alg::Sha512)}) {
    if (candidate.name() == name) alg = candidate;
  }
  if (!alg && name != "base64") {
    std::cerr << "sha2-digest: unknown algorithm " << name << '\n';
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "sha2-digest: cannot read " << argv[i] << '\n';
      return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (alg) std::cout << hex(Alg::digest(*alg, bytes)) << '\n';
    else std::cout << core_security::sha2::base64(bytes) << '\n';
  }
  return 0;
}
