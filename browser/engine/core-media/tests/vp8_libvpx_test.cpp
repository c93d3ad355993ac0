// Comparisons with libvpx called directly, on streams that its encoder makes
// with a fixed segment map (region-of-interest map): the map is sent once and
// then used by later frames that enable segmentation without updating it.
#include <gtest/gtest.h>

#ifdef TOLVAR_HAVE_LIBVPX

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cstring>

#include "core_media/vp8/sequence.h"
#include "vp8_test_util.h"

namespace {

using core_media::vp8::sequence::Vp8SequenceDecoder;

// One encoder run for the parameterized test. A zero key_every forces no key frames beyond the
// first; otherwise its multiples are forced, so 4 with 12 frames gives key frames at 4 and 8.
struct RoiCase {
    const char* name;
    int width, height, frames;
    int key_every;     // forced key frames
    bool drop_map;     // clear the map half way
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const RoiCase& c, std::ostream* os) { *os << c.name; }

// Returns one compressed chunk per frame packet, in encoding order. The checks are EXPECT rather
// than ASSERT because a fatal assertion can only be used in a function returning void.
std::vector<std::vector<std::uint8_t>> encode_with_roi(const RoiCase& c) {
    vpx_codec_enc_cfg_t cfg;
    EXPECT_EQ(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0), VPX_CODEC_OK);
    cfg.g_w = static_cast<unsigned>(c.width);
    cfg.g_h = static_cast<unsigned>(c.height);
    cfg.g_timebase = {1, 30};
    cfg.rc_target_bitrate = 400;
    // Without lookahead the encoder neither holds input back nor adds hidden alt-ref frames, so
    // each input frame can map to one packet, as the caller asserts.
    cfg.g_lag_in_frames = 0;
    // Automatic key frames are off, so after the first frame they come only from the force flag
    // below. That leaves runs of inter frames over which the segment map has to persist.
    cfg.kf_mode = VPX_KF_DISABLED;
    vpx_codec_ctx_t enc;
    EXPECT_EQ(vpx_codec_enc_init(&enc, vpx_codec_vp8_cx(), &cfg, 0), VPX_CODEC_OK);
    vpx_codec_control(&enc, VP8E_SET_CPUUSED, 4);
    // The map has one entry per 16x16 macroblock, with partial ones rounded up: 80x64 gives 5
    // columns and 4 rows.
    const unsigned cols = static_cast<unsigned>((c.width + 15) / 16), rows = static_cast<unsigned>((c.height + 15) / 16);
    std::vector<unsigned char> map(cols * rows);
    // Mixes all four segments in an irregular pattern, so a misplaced row or column shows up. With
    // 5 columns the first row is 0 0 0 1 1 and the second 2 3 3 3 0.
    for (unsigned i = 0; i < map.size(); ++i) map[i] = static_cast<unsigned char>((i / 3 + i / cols) % 4);
    vpx_roi_map_t roi{};
    roi.roi_map = map.data();
    roi.rows = rows;
    roi.cols = cols;
    // Segment 0 keeps the frame's values, while the others move the quantizer and filter level in
    // both directions, so a wrong segment id changes the decoded pixels.
    const int dq[4] = {0, -12, 10, 25}, dlf[4] = {0, 8, -6, 20};
    std::memcpy(roi.delta_q, dq, sizeof dq);
    std::memcpy(roi.delta_lf, dlf, sizeof dlf);
    EXPECT_EQ(vpx_codec_control(&enc, VP8E_SET_ROI_MAP, &roi), VPX_CODEC_OK);

    auto yuv = vp8_test::synthetic_i420(c.width, c.height, c.frames, 2, 3);
    // Size of one tightly packed I420 frame, with chroma dimensions rounded up. 64x48 gives 3072 +
    // 2 * 32 * 24 = 4608 bytes, which is also the step between frames in yuv.
    const std::size_t frame_size =
        static_cast<std::size_t>(c.width * c.height + 2 * ((c.width + 1) / 2) * ((c.height + 1) / 2));
    std::vector<std::vector<std::uint8_t>> out;
    // Collects everything the encoder has ready. The iterator starts at null on each call, and the
    // bytes are copied because the packet buffer belongs to the encoder and may be reused by the
    // next encode call.
    auto drain = [&]() {
        vpx_codec_iter_t it = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&enc, &it)) {
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
            auto* p = static_cast<const std::uint8_t*>(pkt->data.frame.buf);
            out.emplace_back(p, p + pkt->data.frame.sz);
        }
    };
    for (int f = 0; f < c.frames; ++f) {
        if (c.drop_map && f == c.frames / 2) {
            vpx_roi_map_t none{};
            vpx_codec_control(&enc, VP8E_SET_ROI_MAP, &none);
        }
        vpx_image_t img;
        // Wrapping copies no pixels: the image points into yuv, which must outlive the encode
        // call.
        vpx_img_wrap(&img, VPX_IMG_FMT_I420, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), 1,
                     yuv.data() + static_cast<std::size_t>(f) * frame_size);
        // Sets the chroma layout by hand to match the packed clip, so that it does not depend on
        // how libvpx would pad the wrapped buffer.
        img.stride[1] = img.stride[2] = (c.width + 1) / 2;
        img.planes[1] = img.planes[0] + c.width * c.height;
        img.planes[2] = img.planes[1] + ((c.width + 1) / 2) * ((c.height + 1) / 2);
        vpx_enc_frame_flags_t flags = (c.key_every > 0 && f > 0 && f % c.key_every == 0) ? VPX_EFLAG_FORCE_KF : 0;
        EXPECT_EQ(vpx_codec_encode(&enc, &img, f, 1, flags, VPX_DL_GOOD_QUALITY), VPX_CODEC_OK);
        drain();
    }
    // A null image tells the encoder that the input has ended; the last drain then picks up
    // whatever it still held.
    vpx_codec_encode(&enc, nullptr, c.frames, 1, 0, VPX_DL_GOOD_QUALITY);
    drain();
    vpx_codec_destroy(&enc);
    return out;
}

// The instantiated suite is registered as Roi/Vp8Libvpx, so the plain tests further down can use
// the name Vp8Libvpx without mixing fixtures in one suite.
class Vp8Libvpx : public ::testing::TestWithParam<RoiCase> {};

// Feeds the same chunks in the same order to both decoders, each keeping its own references and
// segment state. It stops at the first mismatch, because later frames predict from the wrong one
// and would differ too.
TEST_P(Vp8Libvpx, PersistentSegmentMapDecodesLikeLibvpx) {
    const RoiCase& c = GetParam();
    auto frames = encode_with_roi(c);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
    vpx_codec_ctx_t dec;
    ASSERT_EQ(vpx_codec_dec_init(&dec, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
    Vp8SequenceDecoder ours;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(vpx_codec_decode(&dec, frames[i].data(), static_cast<unsigned>(frames[i].size()), nullptr, 0),
                  VPX_CODEC_OK);
        vpx_codec_iter_t it = nullptr;
        // The image belongs to the libvpx decoder and holds only until its next decode call, so it
        // is compared within this iteration.
        vpx_image_t* img = vpx_codec_get_frame(&dec, &it);
        auto frame = ours.decode(frames[i]);
        ASSERT_TRUE(frame) << frame.error().message();
        ASSERT_NE(img, nullptr);
        for (int p = 0; p < 3; ++p) {
            const std::size_t w = p == 0 ? frame->width : (frame->width + 1u) / 2u;
            const std::size_t h = p == 0 ? frame->height : (frame->height + 1u) / 2u;
            const auto& plane = p == 0 ? frame->y_plane : (p == 1 ? frame->u_plane : frame->v_plane);
            const std::size_t stride = p == 0 ? frame->y_stride() : frame->chroma_stride();
            for (std::size_t r = 0; r < h; ++r) {
                // Compares row by row because the two strides may differ; padding beyond the
                // visible width is left out.
                ASSERT_EQ(std::memcmp(plane.data() + r * stride, img->planes[p] + r * img->stride[p], w), 0)
                    << "frame " << i << " plane " << p << " row " << r;
            }
        }
    }
    vpx_codec_destroy(&dec);
}

INSTANTIATE_TEST_SUITE_P(Roi, Vp8Libvpx,
                         ::testing::Values(RoiCase{"roi", 80, 64, 10, 0, false},
                                           RoiCase{"roi_key_frames", 64, 48, 12, 4, false},
                                           RoiCase{"roi_dropped", 64, 48, 10, 0, true}),
                         [](const ::testing::TestParamInfo<RoiCase>& info) { return std::string(info.param.name); });

}  // namespace

#endif  // TOLVAR_HAVE_LIBVPX

#ifdef TOLVAR_HAVE_LIBVPX
namespace {

// Decodes one synthetic frame with libvpx and with the own decoder and compares
// the planes.
void expect_same_as_libvpx(const std::vector<std::uint8_t>& bytes) {
    // Works for a single 16x16 macroblock only, since the own planes are read with fixed strides
    // of 16 and 8. A failed ASSERT leaves just this helper, so the calling test goes on with its
    // next case.
    vpx_codec_ctx_t dec;
    ASSERT_EQ(vpx_codec_dec_init(&dec, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
    ASSERT_EQ(vpx_codec_decode(&dec, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr, 0), VPX_CODEC_OK);
    vpx_codec_iter_t it = nullptr;
    vpx_image_t* img = vpx_codec_get_frame(&dec, &it);
    ASSERT_NE(img, nullptr);
    Vp8SequenceDecoder ours;
    auto frame = ours.decode(bytes);
    ASSERT_TRUE(frame) << frame.error().message();
    for (int r = 0; r < 16; ++r) {
        ASSERT_EQ(std::memcmp(frame->y_plane.data() + r * 16, img->planes[0] + r * img->stride[0], 16), 0) << r;
    }
    for (int r = 0; r < 8; ++r) {
        ASSERT_EQ(std::memcmp(frame->u_plane.data() + r * 8, img->planes[1] + r * img->stride[1], 8), 0) << r;
    }
    vpx_codec_destroy(&dec);
}

// A segment's quantizer index is clamped to 0-127 before the per-plane deltas
// are added (libvpx), so a delta can bring it back below 127.
TEST(Vp8Libvpx, SegmentQuantizerIsClampedBeforeTheDeltas) {
    struct Case {
        std::uint8_t base;
        std::int8_t segment_q;
        bool absolute;
        std::int8_t y2dc_delta;
    };
    // In the second case 120 + 40 is clamped to 127 and the delta gives 112; adding first would
    // give 145 and end at 127. In the third, 20 - 60 is clamped to 0 and the delta gives 15, not
    // 0.
    for (const Case& c : {Case{120, 0, false, 0}, Case{120, 40, false, -15}, Case{20, -60, false, 15},
                          Case{0, 127, true, -15}, Case{127, 0, false, -8}}) {
        vp8_test::SyntheticFrame f;
        f.y_ac_qi = c.base;
        f.quant_deltas = {0, c.y2dc_delta, 0, 0, 0};
        f.segmentation = true;
        f.update_map = true;
        f.segment_absolute = c.absolute;
        f.segment_filter_levels = std::array<std::int8_t, 4>{0, 0, 0, 0};
        f.segment_quantizers = {c.segment_q, 0, 0, 0};
        f.mbs = {{0, 0, 0, {3}, {}}};
        expect_same_as_libvpx(vp8_test::write_frame(f));
    }
}

// y2ac is raised to at least 8 and uvdc lowered to at most 132, also where the
// table index is clamped at 0 or 127.
TEST(Vp8Libvpx, Y2AcFloorAndUvDcCeiling) {
    struct Case {
        std::uint8_t base;
        std::int8_t y2ac_delta, uvdc_delta;
    };
    // The first two cases reach y2ac indices 0 and 1, where the scaled steps 6 and 7 are raised to
    // 8. The next two reach uvdc indices 127 and 125, whose steps exceed 132. The last stays clear
    // of both limits.
    for (const Case& c : {Case{0, -15, 0}, Case{3, -2, 0}, Case{127, 0, 15}, Case{120, 0, 5}, Case{60, 7, -7}}) {
        vp8_test::SyntheticFrame f;
        f.y_ac_qi = c.base;
        f.quant_deltas = {0, 0, c.y2ac_delta, c.uvdc_delta, 0};
        f.mbs = {{0, 0, 0, {1, -2, 4}, {4, 1}}};
        expect_same_as_libvpx(vp8_test::write_frame(f));
    }
}

}  // namespace
#endif
