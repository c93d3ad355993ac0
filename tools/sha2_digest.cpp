// sha2-digest ALG FILE: prints the lower-case hexadecimal digest of FILE for
// ALG sha256, sha384 or sha512 (the same line format as sha256sum without the
// file name). With "base64" as ALG it prints the base64 form of FILE instead.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core_security/integrity.h"
#include "core_security/sha2.h"

int main(int argc, char** argv) {
  using core_security::integrity::Alg;
  if (argc != 3) {
    std::cerr << "usage: sha2-digest sha256|sha384|sha512|base64 FILE\n";
    return 2;
  }
  const std::string name = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "sha2-digest: cannot read " << argv[2] << '\n';
    return 1;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (name == "base64") {
    std::cout << core_security::sha2::base64(bytes) << '\n';
    return 0;
  }
  std::optional<Alg> alg;
  for (Alg candidate : {Alg(Alg::Sha256), Alg(Alg::Sha384), Alg(Alg::Sha512)}) {
    if (candidate.name() == name) alg = candidate;
  }
  if (!alg) {
    std::cerr << "sha2-digest: unknown algorithm " << name << '\n';
    return 2;
  }
  std::string hex;
  for (std::uint8_t byte : Alg::digest(*alg, bytes)) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  std::cout << hex << '\n';
  return 0;
}
