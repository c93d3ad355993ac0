// Byte-for-byte comparisons with libvpx (vpxdec --i420) on clips made by vpxenc,
// and with libwebp (dwebp -pam) on lossy WebP key frames made by cwebp. The
// clips are generated into the build folder at test time.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "core_media/vp8/sequence.h"
#include "core_media/vp8/yuv.h"
#include "vp8_test_util.h"

namespace {

namespace fs = std::filesystem;
using core_media::vp8::sequence::Vp8SequenceDecoder;

// Uses the Linux link to the running executable, so the clips land beside the test binary whatever
// the current directory is. An existing folder is reused and files of the same name are
// overwritten.
fs::path work_dir() {
    fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "vp8-clips";
    fs::create_directories(dir);
    return dir;
}

struct Clip {
    const char* name;
    int width, height, frames, speed;
    const char* options;
    // Demands at least one frame that is not shown, so an alt-ref clip cannot pass without having
    // exercised hidden frames.
    bool expect_hidden = false;
    // The version expected in each frame header, equal to the --profile number given to vpxenc.
    int version = 0;
};

void PrintTo(const Clip& c, std::ostream* os) { *os << c.name; }

class Vp8Oracle : public ::testing::TestWithParam<Clip> {};

// Makes a raw clip, encodes it with vpxenc, and decodes the result with both vpxdec and the own
// decoder. A missing tool skips the test; a tool that fails makes it fail.
TEST_P(Vp8Oracle, DecodesLikeVpxdec) {
    const Clip& c = GetParam();
    if (!vp8_test::have_tool("vpxenc") || !vp8_test::have_tool("vpxdec")) GTEST_SKIP() << "vpx-tools missing";
    const fs::path dir = work_dir();
    const std::string base = (dir / c.name).string();
    vp8_test::write_file(base + ".yuv", vp8_test::synthetic_i420(c.width, c.height, c.frames, c.speed));
    const std::string enc = "vpxenc --codec=vp8 --ivf -q -w " + std::to_string(c.width) + " -h " +
                            std::to_string(c.height) + " --i420 --limit=" + std::to_string(c.frames) + " " +
                            c.options + " -o " + base + ".ivf " + base + ".yuv";
    ASSERT_EQ(vp8_test::run(enc), 0) << enc;
    // vpxdec writes only shown frames, back to back, so the reference holds no bytes for hidden
    // ones.
    ASSERT_EQ(vp8_test::run("vpxdec --i420 -o " + base + ".ref " + base + ".ivf"), 0);
    const auto expected = vp8_test::read_file(base + ".ref");
    ASSERT_FALSE(expected.empty());

    Vp8SequenceDecoder decoder;
    std::vector<std::uint8_t> got;
    int hidden = 0, index = 0;
    for (const auto& chunk : vp8_test::ivf_frames(vp8_test::read_file(base + ".ivf"))) {
        auto frame = decoder.decode(chunk);
        ASSERT_TRUE(frame) << "frame " << index << ": " << frame.error().message();
        EXPECT_EQ(frame->version, c.version);
        // Hidden frames still pass through the decoder, because later frames may predict from
        // them, but they add nothing to the output.
        if (!frame->show_frame) {
            ++hidden;
        } else {
            // All earlier output has matched, so the same offset marks this frame in both buffers.
            // At 33x17 a frame takes 561 + 2 * 17 * 9 = 867 bytes, and the third shown one starts
            // at 1734.
            std::size_t before = got.size();
            vp8_test::append_i420(got, *frame);
            ASSERT_EQ(std::memcmp(got.data() + before, expected.data() + before,
                                  std::min(got.size(), expected.size()) - before),
                      0)
                << "first difference in frame " << index;
        }
        ++index;
    }
    // The check per frame sees only what was decoded; comparing sizes also catches frames missing
    // at the end.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    if (c.expect_hidden) {
        EXPECT_GT(hidden, 0);
    }
}

// Each clip aims at one feature: odd sizes for cropping and rounded chroma, profiles for the other
// filter and prediction variants, and --token-parts as a power of two, so 3 means 8 partitions and
// 2 means 4.
INSTANTIATE_TEST_SUITE_P(
    Clips, Vp8Oracle,
    ::testing::Values(
        Clip{"odd_33x17", 33, 17, 6, 1, "--good --cpu-used=2"},
        Clip{"odd_17x47", 17, 47, 6, 2, "--good --cpu-used=2 --kf-max-dist=3"},
        Clip{"tiny_1x1", 1, 1, 3, 1, "--good"},
        Clip{"partitions_8", 96, 64, 8, 1, "--good --cpu-used=2 --token-parts=3"},
        Clip{"altref_two_pass", 64, 48, 24, 1, "--good --passes=2 --auto-alt-ref=1 --lag-in-frames=16", true},
        Clip{"error_resilient_segments_sharp7", 80, 64, 20, 2,
             "--rt --cpu-used=8 --error-resilient=1 --sharpness=7 --kf-max-dist=6 --end-usage=cbr "
             "--target-bitrate=200 --noise-sensitivity=1"},
        Clip{"profile_1", 64, 48, 8, 3, "--good --profile=1", false, 1},
        Clip{"profile_2", 64, 48, 8, 3, "--good --profile=2", false, 2},
        Clip{"profile_3", 64, 48, 8, 3, "--good --profile=3", false, 3},
        Clip{"realtime_cbr", 96, 64, 20, 1, "--rt --cpu-used=4 --end-usage=cbr --target-bitrate=100"},
        Clip{"fast_motion_split", 96, 80, 12, 6, "--good --cpu-used=0"},
        Clip{"fast_motion_partitions", 130, 98, 16, 8, "--good --cpu-used=1 --token-parts=2"}),
    [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

// A lossy WebP is one VP8 key frame; libwebp converts it to RGBA with the same
// fancy upsampling and constants.
struct Still {
    int width, height;
    const char* options;
};

class Vp8WebpOracle : public ::testing::TestWithParam<Still> {};

// Walks the RIFF chunks after the 12-byte file header and returns the payload of the first lossy
// image chunk, or nothing if there is none. The tag ends in a space, so lossless VP8L data does
// not match.
std::vector<std::uint8_t> vp8_chunk(const std::vector<std::uint8_t>& webp) {
    for (std::size_t pos = 12; pos + 8 <= webp.size();) {
        // The little-endian size is built from four bytes. The top one is widened before the shift
        // so that its high bit cannot land in the sign of an int.
        std::size_t size = webp[pos + 4] | (webp[pos + 5] << 8) | (webp[pos + 6] << 16) | (std::size_t(webp[pos + 7]) << 24);
        if (std::memcmp(&webp[pos], "VP8 ", 4) == 0 && pos + 8 + size <= webp.size()) {
            return {webp.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                    webp.begin() + static_cast<std::ptrdiff_t>(pos + 8 + size)};
        }
        // Chunks are padded to an even length and the size does not count the pad byte: a payload
        // of 7 advances by 8 + 7 + 1 = 16.
        pos += 8 + size + (size & 1);
    }
    return {};
}

// Everything after the header's end marker is raw pixel data. The length 7 leaves out the string's
// terminating zero, which the file does not contain.
std::vector<std::uint8_t> pam_pixels(const std::vector<std::uint8_t>& pam) {
    static const char end[] = "ENDHDR\n";
    auto it = std::search(pam.begin(), pam.end(), end, end + 7);
    if (it == pam.end()) return {};
    return {it + 7, pam.end()};
}

TEST_P(Vp8WebpOracle, RgbaEqualsDwebp) {
    const Still& s = GetParam();
    if (!vp8_test::have_tool("cwebp") || !vp8_test::have_tool("dwebp")) GTEST_SKIP() << "webp tools missing";
    const fs::path dir = work_dir();
    // The file name comes from the size alone, so two stills of equal size would overwrite each
    // other's files.
    const std::string base = (dir / ("still_" + std::to_string(s.width) + "x" + std::to_string(s.height))).string();
    std::vector<std::uint8_t> ppm;
    std::string header = "P6\n" + std::to_string(s.width) + " " + std::to_string(s.height) + "\n255\n";
    ppm.assign(header.begin(), header.end());
    // Borrows the luma plane of a frame three times as wide as interleaved RGB: 37x23 needs 111 *
    // 23 = 2553 bytes. The chroma planes after it are not used.
    auto yuv = vp8_test::synthetic_i420(s.width * 3, s.height, 1, 1, 11);
    for (int i = 0; i < s.width * s.height * 3; ++i) ppm.push_back(yuv[static_cast<std::size_t>(i)]);
    vp8_test::write_file(base + ".ppm", ppm);
    ASSERT_EQ(vp8_test::run("cwebp " + std::string(s.options) + " " + base + ".ppm -o " + base + ".webp"), 0);
    ASSERT_EQ(vp8_test::run("dwebp -pam " + base + ".webp -o " + base + ".pam"), 0);
    auto expected = pam_pixels(vp8_test::read_file(base + ".pam"));
    auto frame_bytes = vp8_chunk(vp8_test::read_file(base + ".webp"));
    ASSERT_FALSE(frame_bytes.empty());

    Vp8SequenceDecoder decoder;
    auto frame = decoder.decode(frame_bytes);
    ASSERT_TRUE(frame) << frame.error().message();
    // The conversion must match dwebp in every byte, so differences in upsampling or rounding fail
    // here even when the YUV planes are right.
    auto image = core_media::vp8::frame_to_rgba(*frame);
    EXPECT_EQ(image.width, s.width);
    EXPECT_EQ(image.height, s.height);
    EXPECT_TRUE(image.pixels == expected);

#ifdef VP8_DECODE_TOOL
    // The developer tool on the key frame rewrapped as a one-frame IVF file.
    vp8_test::write_file(base + ".ivf", vp8_test::make_ivf(frame_bytes, static_cast<std::uint16_t>(s.width),
                                                           static_cast<std::uint16_t>(s.height)));
    ASSERT_EQ(vp8_test::run(std::string(VP8_DECODE_TOOL) + " --rgba " + base + ".ivf " + base + ".rgba"), 0);
    EXPECT_TRUE(vp8_test::read_file(base + ".rgba") == expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(Stills, Vp8WebpOracle,
                         ::testing::Values(Still{1, 1, "-q 80"}, Still{3, 3, "-q 80"}, Still{37, 23, "-q 80"},
                                           Still{64, 48, "-q 30 -sharpness 7"}, Still{17, 32, "-q 95 -sns 100"},
                                           Still{130, 67, "-q 60 -segments 4 -f 60"}),
                         [](const ::testing::TestParamInfo<Still>& info) {
                             // GoogleTest needs unique parameter names, so no two stills may share
                             // a size.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

#ifdef VP8_DECODE_TOOL
// Runs the command-line tool as a separate process, first on an intact clip with alt-ref frames
// enabled, then on a copy with one damaged byte.
TEST(Vp8DecodeTool, WritesShownFramesLikeVpxdecAndFailsOnABadFrame) {
    if (!vp8_test::have_tool("vpxenc") || !vp8_test::have_tool("vpxdec")) GTEST_SKIP() << "vpx-tools missing";
    const std::string base = (work_dir() / "tool").string();
    vp8_test::write_file(base + ".yuv", vp8_test::synthetic_i420(48, 32, 12, 2));
    ASSERT_EQ(vp8_test::run("vpxenc --codec=vp8 --ivf -q -w 48 -h 32 --i420 --limit=12 --good --passes=2 "
                            "--auto-alt-ref=1 --lag-in-frames=8 -o " + base + ".ivf " + base + ".yuv"),
              0);
    ASSERT_EQ(vp8_test::run("vpxdec --i420 -o " + base + ".ref " + base + ".ivf"), 0);
    ASSERT_EQ(vp8_test::run(std::string(VP8_DECODE_TOOL) + " " + base + ".ivf " + base + ".out"), 0);
    EXPECT_TRUE(vp8_test::read_file(base + ".out") == vp8_test::read_file(base + ".ref"));
    // A damaged first frame: the tool reports the error and exits 1.
    auto ivf = vp8_test::read_file(base + ".ivf");
    // Skips the 32-byte IVF file header, the 12-byte frame header and the 3-byte frame tag. Byte
    // 47 is the first of the key frame's three start code bytes.
    ivf[32 + 12 + 3] = 0;  // start code
    vp8_test::write_file(base + "_bad.ivf", ivf);
    // std::system returns a wait status, from which the exit code must be extracted. Standard
    // error goes to a file so that the message can be checked.
    EXPECT_EQ(WEXITSTATUS(std::system((std::string(VP8_DECODE_TOOL) + " " + base + "_bad.ivf " + base +
                                       "_bad.out 2>" + base + "_bad.err").c_str())),
              1);
    auto err = vp8_test::read_file(base + "_bad.err");
    // Only the first start code byte was zeroed, so the message must show 00 followed by the
    // intact 01 and 2a.
    EXPECT_NE(std::string(err.begin(), err.end()).find("invalid VP8 magic: [00, 01, 2a]"), std::string::npos);
}
#endif

}  // namespace
