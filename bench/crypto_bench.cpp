// The script crypto primitives beside OpenSSL's EVP over 1 MiB: SHA-256,
// SHA-512 and AES-256-GCM. OpenSSL's processor extensions (AES-NI, PCLMULQDQ,
// SHA, AVX) are masked through OPENSSL_ia32cap, which it reads when it loads,
// so the program runs itself again with the mask set; both sides are then
// portable code.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core_js/webio/aes.h"
#include "core_js/webio/sha.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t MIB = 1024 * 1024;

const Bytes& data() {
  static const Bytes bytes = [] {
    std::mt19937_64 rng(7);
    Bytes out(MIB);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
  }();
  return bytes;
}

const Bytes KEY(32, 0x42), IV(12, 0x24);

void Ours_Sha256(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core_js::boot_globals::sha::sha256(data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MIB));
}

void Ours_Sha512(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core_js::boot_globals::sha::sha512(data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MIB));
}

void OpenSsl_Digest(benchmark::State& state, const EVP_MD* md) {
  Bytes out(EVP_MAX_MD_SIZE);
  for (auto _ : state) {
    unsigned int size = 0;
    EVP_Digest(data().data(), data().size(), out.data(), &size, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MIB));
}

void OpenSsl_Sha256(benchmark::State& state) { OpenSsl_Digest(state, EVP_sha256()); }
void OpenSsl_Sha512(benchmark::State& state) { OpenSsl_Digest(state, EVP_sha512()); }

void Ours_Aes256Gcm(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core_js::aes::gcm_encrypt(KEY, IV, data(), {}, 16));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MIB));
}

void OpenSsl_Aes256Gcm(benchmark::State& state) {
  Bytes out(MIB + 16), tag(16);
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, KEY.data(), IV.data());
    int n = 0, tail = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, data().data(), static_cast<int>(data().size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MIB));
}

BENCHMARK(Ours_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSsl_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Sha512)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSsl_Sha512)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Aes256Gcm)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSsl_Aes256Gcm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Every capability bit off: OpenSSL takes its plain C and generic x86-64 paths.
  if (std::getenv("OPENSSL_ia32cap") == nullptr) {
    setenv("OPENSSL_ia32cap", "0x0:0x0", 1);
    execv("/proc/self/exe", argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
