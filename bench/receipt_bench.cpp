// The raster hash of a render receipt (engine_shot::receipt::raster_role_hash)
// over a 1280 x 20,000 RGBA frame, beside OpenSSL's SHA-256 over the same
// bytes. One run measures OpenSSL twice: with its processor extensions (SHA,
// AVX2, SSSE3) as it finds them, then, in the same program run again with
// OPENSSL_ia32cap masking every extension (OpenSSL reads the mask when it
// loads), its portable code. Each part prints the ratio of the rates, then
// times both sides alternately (tolvar_bench::compare_interleaved, less
// exposed to a busy machine) and prints the ratio of their times: the goal of
// at least 0.8 times the rate of OpenSSL's portable code is a time ratio of at
// most 1.25 in the portable part.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine_shot/receipt.h"
#include "interleaved.h"
#include "rate_ratio.h"

namespace {

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 20'000;

const std::vector<std::uint8_t>& frame() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::mt19937_64 rng(74);
    std::vector<std::uint8_t> out(std::size_t{WIDTH} * HEIGHT * 4);
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(out.data() + i, &v, 8);
    }
    return out;
  }();
  return bytes;
}

bool portable() { return std::getenv("OPENSSL_ia32cap") != nullptr; }

void Ours_RasterRoleHash(benchmark::State& state) {
  frame();  // made before the timing starts
  for (auto _ : state) benchmark::DoNotOptimize(engine_shot::receipt::raster_role_hash(WIDTH, HEIGHT, frame()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame().size()));
}

void OpenSsl_Sha256(benchmark::State& state) {
  frame();
  unsigned char out[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    unsigned int size = 0;
    EVP_Digest(frame().data(), frame().size(), out, &size, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame().size()));
  state.SetLabel(portable() ? "portable" : "processor extensions");
}

BENCHMARK(Ours_RasterRoleHash)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OpenSsl_Sha256)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::fprintf(stdout, "--- OpenSSL %s\n", portable() ? "portable (OPENSSL_ia32cap=0x0:0x0)" : "with its processor extensions");
  std::fflush(stdout);
  RateRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{{"Ours_RasterRoleHash", "OpenSsl_Sha256"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  unsigned char digest[EVP_MAX_MD_SIZE];
  tolvar_bench::compare_interleaved(
      portable() ? "raster hash, OpenSSL portable" : "raster hash, OpenSSL with extensions", "ours",
      [] { benchmark::DoNotOptimize(engine_shot::receipt::raster_role_hash(WIDTH, HEIGHT, frame())); }, "openssl",
      [&digest] {
        unsigned int size = 0;
        EVP_Digest(frame().data(), frame().size(), digest, &size, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
      },
      15);
  if (portable()) return 0;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("OPENSSL_ia32cap", "0x0:0x0", 1);
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
