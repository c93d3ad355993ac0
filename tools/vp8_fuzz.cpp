// vp8_fuzz SECONDS IN.ivf...: decodes mutated frames of real VP8 streams with
// Vp8SequenceDecoder (and converts them to RGBA) for the given time. Run it in a
// sanitizer build: a crash or an access outside the planes stops it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "core_media/vp8/sequence.h"
#include "core_media/vp8/yuv.h"
#include "ivf.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> read_ivf(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return tools_ivf::ivf_frames(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Applies one to eight edits in place. A truncation or an erase can empty the frame before the
// edits run out, so the loop tests for that each time: a position is drawn modulo the current
// size, which must not be zero.
void mutate(Bytes& b, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits && !b.empty(); ++i) {
        std::size_t at = rng() % b.size();
        switch (rng() % 6) {
        case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 2: b.resize(at); break;
        case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
        case 4: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
        // `at % 10` is at most `at`, so the index stays in range even when fewer than ten bytes
        // are left.
        default: b[at % 10] = static_cast<std::uint8_t>(rng()); break;  // the frame tag and header
        }
    }
}

// Keeps the harness fast: key frames declaring huge pictures are skipped.
bool reasonable(const Bytes& b) {
    // Only a key frame, with the low bit of its first byte clear, declares a size. Short data and
    // inter frames go to the decoder as they are.
    if (b.size() < 10 || (b[0] & 1) != 0) return true;
    // Each dimension is 14 bits, little endian, below two scaling bits that the mask drops: bytes
    // 0x80 0x42 give 0x4280, masked to 0x280, a width of 640.
    std::size_t w = (b[6] | (b[7] << 8)) & 0x3fff, h = (b[8] | (b[9] << 8)) & 0x3fff;
    return w * h <= 2048 * 2048;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vp8_fuzz SECONDS IN.ivf...\n");
        return 2;
    }
    std::vector<std::vector<Bytes>> streams;
    for (int i = 2; i < argc; ++i) {
        auto frames = read_ivf(argv[i]);
        if (!frames.empty()) streams.push_back(std::move(frames));
    }
    if (streams.empty()) {
        std::fprintf(stderr, "no frames\n");
        return 2;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    std::mt19937 rng(12345);
    std::size_t runs = 0, decoded = 0, failed = 0;
    // The clock is read only between streams, so the last pass may overrun the deadline.
    while (std::chrono::steady_clock::now() < end) {
        const auto& stream = streams[rng() % streams.size()];
        // One decoder serves a whole pass, so a damaged frame can affect the inter frames decoded
        // after it; the next pass starts afresh.
        core_media::vp8::sequence::Vp8SequenceDecoder decoder;
        for (const Bytes& original : stream) {
            // Edits go to a copy, which keeps the loaded streams intact for later passes.
            Bytes frame = original;
            if (rng() % 4 == 0) mutate(frame, rng);
            if (!reasonable(frame)) continue;
            auto result = decoder.decode(frame);
            ++runs;
            if (result) {
                ++decoded;
                auto image = core_media::vp8::frame_to_rgba(*result);
                if (image.pixels.size() != std::size_t(result->width) * result->height * 4) std::abort();
            } else {
                ++failed;
            }
        }
    }
    std::printf("%zu frames decoded by the fuzzer: %zu decoded, %zu failed with an error\n", runs, decoded, failed);
    return 0;
}
