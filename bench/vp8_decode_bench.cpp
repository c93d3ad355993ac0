// Decoding a 720p VP8 clip with the own decoder (Vp8SequenceDecoder) beside
// libvpx called directly; both report frames per second (items_per_second).
// The clip is encoded once at start-up with libvpx from synthetic moving video,
// in good-quality mode with a fixed speed setting: unlike real-time mode, the
// encoder does not adapt to how fast the machine is, so every run (timed or
// under callgrind) decodes the same stream.
#include <benchmark/benchmark.h>

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>
#include <vector>

#include "core_media/vp8/sequence.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720, FRAMES = 30;

std::vector<std::vector<std::uint8_t>> make_clip() {
    vpx_codec_enc_cfg_t cfg;
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
    cfg.g_w = WIDTH;
    cfg.g_h = HEIGHT;
    cfg.g_timebase = {1, 30};
    cfg.rc_target_bitrate = 2500;
    cfg.g_lag_in_frames = 0;
    vpx_codec_ctx_t enc;
    vpx_codec_enc_init(&enc, vpx_codec_vp8_cx(), &cfg, 0);
    vpx_codec_control(&enc, VP8E_SET_CPUUSED, 16);
    vpx_image_t* img = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, WIDTH, HEIGHT, 16);
    std::vector<std::vector<std::uint8_t>> frames;
    std::uint32_t seed = 1;
    for (int f = 0; f <= FRAMES; ++f) {
        for (int y = 0; y < HEIGHT; ++y) {
            std::uint8_t* row = img->planes[0] + y * img->stride[0];
            for (int x = 0; x < WIDTH; ++x) {
                seed = seed * 1664525u + 1013904223u;
                int v = ((x + 4 * f) / 7 * 13 + (y + 2 * f) / 5 * 7) & 255;
                row[x] = static_cast<std::uint8_t>((v * 3 + (seed >> 27)) / 4);
            }
        }
        for (int p = 1; p < 3; ++p) {
            for (int y = 0; y < HEIGHT / 2; ++y) {
                for (int x = 0; x < WIDTH / 2; ++x) {
                    img->planes[p][y * img->stride[p] + x] = static_cast<std::uint8_t>(x / 3 + y / 2 * p + f * 2);
                }
            }
        }
        vpx_codec_encode(&enc, f < FRAMES ? img : nullptr, f, 1, 0, VPX_DL_GOOD_QUALITY);
        vpx_codec_iter_t it = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&enc, &it)) {
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
            auto* b = static_cast<const std::uint8_t*>(pkt->data.frame.buf);
            frames.emplace_back(b, b + pkt->data.frame.sz);
        }
    }
    vpx_img_free(img);
    vpx_codec_destroy(&enc);
    return frames;
}

const std::vector<std::vector<std::uint8_t>>& clip() {
    static const auto frames = make_clip();
    return frames;
}

void BM_Vp8SequenceDecoder720p(benchmark::State& state) {
    const auto& frames = clip();
    for (auto _ : state) {
        core_media::vp8::sequence::Vp8SequenceDecoder decoder;
        for (const auto& f : frames) {
            auto frame = decoder.decode_shared(f);
            if (!frame) state.SkipWithError(frame.error().message().c_str());
            benchmark::DoNotOptimize(frame);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
    std::size_t bytes = 0;
    for (const auto& f : frames) bytes += f.size();
    state.counters["clip_bytes"] = static_cast<double>(bytes);  // the same in every run
}
BENCHMARK(BM_Vp8SequenceDecoder720p)->Unit(benchmark::kMillisecond);

void BM_Libvpx720p(benchmark::State& state) {
    const auto& frames = clip();
    for (auto _ : state) {
        vpx_codec_ctx_t dec;
        vpx_codec_dec_cfg_t cfg{1, 0, 0};  // one thread, like the own decoder
        vpx_codec_dec_init(&dec, vpx_codec_vp8_dx(), &cfg, 0);
        for (const auto& f : frames) {
            vpx_codec_decode(&dec, f.data(), static_cast<unsigned>(f.size()), nullptr, 0);
            vpx_codec_iter_t it = nullptr;
            benchmark::DoNotOptimize(vpx_codec_get_frame(&dec, &it));
        }
        vpx_codec_destroy(&dec);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(BM_Libvpx720p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
