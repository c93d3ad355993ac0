// vp8-decode [--rgba] IN.ivf OUT: decodes every frame of an IVF file and writes,
// for each shown frame, its visible I420 planes (or, with --rgba, its RGBA bytes).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core_media/vp8/sequence.h"
#include "core_media/vp8/yuv.h"

namespace {

using core_media::vp8::decoder::Frame;

// Rows start `stride` bytes apart but only the first `w` bytes of each are written, so row padding
// stays out of the output. The plane must hold at least (h - 1) * stride + w bytes.
void write_plane(std::ofstream& out, const std::vector<std::uint8_t>& plane, std::size_t stride, std::size_t w,
                 std::size_t h) {
    for (std::size_t r = 0; r < h; ++r) out.write(reinterpret_cast<const char*>(plane.data() + r * stride), w);
}

void write_i420(std::ofstream& out, const Frame& f) {
    write_plane(out, f.y_plane, f.y_stride(), f.width, f.height);
    // Chroma is halved rounding up, so odd sizes keep their last column and row: a 5x3 frame gives
    // 3x2 chroma planes.
    write_plane(out, f.u_plane, f.chroma_stride(), (f.width + 1u) / 2u, (f.height + 1u) / 2u);
    write_plane(out, f.v_plane, f.chroma_stride(), (f.width + 1u) / 2u, (f.height + 1u) / 2u);
}

// The top byte is widened to unsigned first; as an int, a value of 128 or more would shift into
// the sign bit.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

}  // namespace

int main(int argc, char** argv) {
    bool rgba = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rgba") == 0) {
            rgba = true;
        } else {
            args.emplace_back(argv[i]);
        }
    }
    if (args.size() != 2) {
        std::cerr << "usage: vp8-decode [--rgba] IN.ivf OUT\n";
        return 2;
    }
    std::ifstream in(args[0], std::ios::binary);
    std::vector<std::uint8_t> ivf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit, which is what this test catches.
    if (!in && !in.eof()) {
        std::cerr << "cannot read " << args[0] << "\n";
        return 1;
    }
    if (ivf.size() < 32 || std::memcmp(ivf.data(), "DKIF", 4) != 0) {
        std::cerr << "not an IVF file: " << args[0] << "\n";
        return 1;
    }
    std::ofstream out(args[1], std::ios::binary);
    core_media::vp8::sequence::Vp8SequenceDecoder decoder;
    std::size_t header = ivf[6] | (ivf[7] << 8);
    std::size_t pos = header;
    std::size_t index = 0;
    while (pos + 12 <= ivf.size()) {
        std::size_t size = le32(&ivf[pos]);
        pos += 12;
        // The loop condition keeps pos within the file, so the subtraction cannot wrap. With 100
        // bytes and pos at 44, a size up to 56 passes.
        if (size > ivf.size() - pos) {
            std::cerr << "frame " << index << ": truncated IVF frame\n";
            return 1;
        }
        // Hidden frames are decoded too, since later frames may be predicted from them.
        auto frame = decoder.decode({ivf.data() + pos, size});
        pos += size;
        if (!frame) {
            std::cerr << "frame " << index << ": " << frame.error().message() << "\n";
            return 1;
        }
        if (frame->show_frame) {
            if (rgba) {
                auto image = core_media::vp8::frame_to_rgba(*frame);
                out.write(reinterpret_cast<const char*>(image.pixels.data()),
                          static_cast<std::streamsize>(image.pixels.size()));
            } else {
                write_i420(out, *frame);
            }
        }
        ++index;
    }
    // Stream errors are sticky, so an OUT that could not be opened shows up here as status 1.
    return out ? 0 : 1;
}
