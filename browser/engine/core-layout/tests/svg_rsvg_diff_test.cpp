// Differential check of the SVG renderer against Debian's rsvg-convert: each
// file under svg_files is rendered by both at the same size, composited over
// white, and compared by PSNR. Files whose pictures differ by design (text,
// group opacity, unfilled polylines, first-wins style attributes, round
// square caps, use cycles) are reported but not held to the threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "svg_files_util.h"

namespace {

// ---- a small PNG reader (8-bit RGB/RGBA, non-interlaced) ----

struct BitReader {
  // Borrowed, not owned: the buffer must outlive the reader.
  const std::uint8_t* data;
  std::size_t size, pos = 0;
  // Bits already taken from data but not yet returned, lowest first; bitcnt says how many. Fewer
  // than 8 remain after each successful read.
  std::uint32_t bitbuf = 0;
  int bitcnt = 0;
  bool error = false;
  // Takes the next bits with the first one lowest. From a byte of value 5, bits(1) gives 1 and
  // bits(2) then gives 2. When the data runs out it sets error and returns 0, so a 0 means nothing
  // until error is checked. A need of 0 reads nothing.
  int bits(int need) {
    std::uint32_t val = bitbuf;
    while (bitcnt < need) {
      if (pos >= size) {
        error = true;
        return 0;
      }
      val |= static_cast<std::uint32_t>(data[pos++]) << bitcnt;
      bitcnt += 8;
    }
    bitbuf = val >> need;
    bitcnt -= need;
    return static_cast<int>(val & ((1u << need) - 1));
  }
};

// A canonical Huffman code: count[n] is the number of codes of n bits, and symbol lists the
// symbols by code length and then by value. This is enough to decode without storing the codes.
struct Huffman {
  std::vector<short> count, symbol;
};

// Lengths must be 0 to 15, where 0 marks an unused symbol. Lengths {2, 1, 2} give count[1] = 1,
// count[2] = 2 and symbol = {1, 0, 2}.
int build(Huffman& h, const short* lengths, int n) {
  h.count.assign(16, 0);
  h.symbol.assign(n, 0);
  for (int s = 0; s < n; ++s) h.count[lengths[s]]++;
  std::vector<short> offs(16, 0);
  // offs[n] is where the symbols with n-bit codes begin. offs[1] stays 0, so the unused symbols in
  // count[0] take no room.
  for (int len = 1; len < 15; ++len) offs[len + 1] = offs[len] + h.count[len];
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.symbol[offs[lengths[s]]++] = static_cast<short>(s);
  return 0;
}

// Huffman codes arrive highest bit first, so they are built up bit by bit. first is the lowest
// code of the current length and index its place in symbol. With lengths {2, 1, 2}, the bits 1, 1
// fail at length 1, then code 3 minus first 2 plus index 1 picks symbol[2] = 2. Returns -1 at the
// end of the data or when 15 bits match nothing.
int decode(BitReader& br, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len < 16; ++len) {
    code |= br.bits(1);
    if (br.error) return -1;
    int count = h.count[len];
    if (code - count < first) return h.symbol[index + (code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

// Unpacks a raw deflate stream, without the zlib header, and appends to out. Since back references
// read from out, it should start empty. On false, out may hold part of the data.
bool inflate(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
  static const short LBASE[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const short LEXT[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const short DBASE[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                  193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const short DEXT[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  BitReader br{in, n};
  int last;
  do {
    last = br.bits(1);
    int type = br.bits(2);
    if (br.error) return false;
    if (type == 0) {
      // A stored block starts on a byte boundary. Fewer than 8 bits are held, all from the byte
      // before pos, so dropping them is enough to align.
      br.bitbuf = 0;
      br.bitcnt = 0;
      if (br.pos + 4 > n) return false;
      unsigned len = in[br.pos] | (in[br.pos + 1] << 8);
      // Steps over the length, stored low byte first, and the two bytes of its complement.
      br.pos += 4;
      if (br.pos + len > n) return false;
      out.insert(out.end(), in + br.pos, in + br.pos + len);
      br.pos += len;
      // In a do-while this jumps to the test of last, so a final stored block ends the loop.
      continue;
    }
    Huffman lit, dist;
    if (type == 1) {
      short l[288 + 30];
      for (int i = 0; i < 144; ++i) l[i] = 8;
      for (int i = 144; i < 256; ++i) l[i] = 9;
      for (int i = 256; i < 280; ++i) l[i] = 7;
      for (int i = 280; i < 288; ++i) l[i] = 8;
      for (int i = 0; i < 30; ++i) l[288 + i] = 5;
      build(lit, l, 288);
      build(dist, l + 288, 30);
    } else if (type == 2) {
      static const short ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      // The three counts are read in this order. At most 288 + 32 = 320 lengths follow, which is
      // the size of the array below.
      int nlen = br.bits(5) + 257, ndist = br.bits(5) + 1, ncode = br.bits(4) + 4;
      short lengths[320] = {};
      for (int i = 0; i < ncode; ++i) lengths[ORDER[i]] = static_cast<short>(br.bits(3));
      Huffman lencode;
      // build copies what it needs, so lengths can be overwritten with the real code lengths in
      // the loop that follows.
      build(lencode, lengths, 19);
      int idx = 0;
      // Literal and distance lengths form one sequence, and a repeat may run from the first into
      // the second. They are split only after the loop.
      while (idx < nlen + ndist) {
        int sym = decode(br, lencode);
        if (sym < 0) return false;
        if (sym < 16) {
          lengths[idx++] = static_cast<short>(sym);
          continue;
        }
        short len = 0;
        int rep;
        // Symbol 16 repeats the previous length and so cannot come first; 17 and 18 write runs of
        // zeros, of 3 to 10 and 11 to 138.
        if (sym == 16) {
          if (idx == 0) return false;
          len = lengths[idx - 1];
          rep = 3 + br.bits(2);
        } else if (sym == 17) {
          rep = 3 + br.bits(3);
        } else {
          rep = 11 + br.bits(7);
        }
        if (idx + rep > nlen + ndist) return false;
        while (rep--) lengths[idx++] = len;
      }
      build(lit, lengths, nlen);
      build(dist, lengths + nlen, ndist);
    } else {
      return false;
    }
    while (true) {
      int sym = decode(br, lit);
      if (sym < 0) return false;
      if (sym < 256) {
        out.push_back(static_cast<std::uint8_t>(sym));
      } else if (sym == 256) {
        break;
      } else {
        sym -= 257;
        if (sym >= 29) return false;
        // For symbol 266 the index is 9: base 13 plus one extra bit, so a length of 13 or 14.
        int len = LBASE[sym] + br.bits(LEXT[sym]);
        int ds = decode(br, dist);
        if (ds < 0 || ds >= 30) return false;
        std::size_t d = static_cast<std::size_t>(DBASE[ds] + br.bits(DEXT[ds]));
        if (d > out.size()) return false;
        // Copied byte by byte because the length may exceed the distance: distance 1 and length 5
        // repeat the last byte five times, reading bytes this loop has just added.
        for (int i = 0; i < len; ++i) out.push_back(out[out.size() - d]);
      }
    }
  } while (!last);
  return !br.error;
}

// Returns nothing for a file that is missing, cut short or in another PNG format. A missing file
// reads as an empty string and fails the size check.
std::optional<core_layout::svg::SvgImage> read_png(const std::string& path) {
  std::string data = svg_test::read_file(path);
  auto u8 = reinterpret_cast<const std::uint8_t*>(data.data());
  if (data.size() < 8) return std::nullopt;
  auto be32 = [&](std::size_t p) {
    return (std::uint32_t(u8[p]) << 24) | (std::uint32_t(u8[p + 1]) << 16) | (std::uint32_t(u8[p + 2]) << 8) | u8[p + 3];
  };
  std::uint32_t w = 0, h = 0;
  int ctype = -1;
  std::vector<std::uint8_t> idat;
  // Starts behind the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and 4 of
  // CRC, hence the step of 12 + len.
  for (std::size_t p = 8; p + 8 <= data.size();) {
    std::uint32_t len = be32(p);
    std::string type = data.substr(p + 4, 4);
    if (p + 12 + len > data.size()) return std::nullopt;
    if (type == "IHDR") {
      w = be32(p + 8);
      h = be32(p + 12);
      if (u8[p + 16] != 8 || u8[p + 20] != 0 || u8[p + 18] != 0) return std::nullopt;
      ctype = u8[p + 17];
    } else if (type == "IDAT") {
      // One compressed stream may be split over several IDAT chunks, so they are joined before
      // unpacking.
      idat.insert(idat.end(), u8 + p + 8, u8 + p + 8 + len);
    }
    p += 12 + len;
  }
  // ctype is still -1 if no IHDR was seen. The size check keeps the subtraction of the 2-byte zlib
  // header below from wrapping.
  if ((ctype != 6 && ctype != 2) || idat.size() < 2) return std::nullopt;
  std::vector<std::uint8_t> raw;
  if (!inflate(idat.data() + 2, idat.size() - 2, raw)) return std::nullopt;
  const std::size_t bpp = ctype == 6 ? 4 : 3, stride = w * bpp;
  // Each row is preceded by one filter byte.
  if (raw.size() < (stride + 1) * h) return std::nullopt;
  core_layout::svg::SvgImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  std::vector<std::uint8_t> prev(stride, 0), line(stride);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = raw.data() + y * (stride + 1);
    int filter = row[0];
    for (std::size_t x = 0; x < stride; ++x) {
      // The already decoded bytes to the left, above, and above left, one whole pixel apart;
      // outside the picture they count as 0.
      int a = x >= bpp ? line[x - bpp] : 0, b = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
      int v = row[1 + x];
      if (filter == 1) v += a;
      else if (filter == 2) v += b;
      else if (filter == 3) v += (a + b) / 2;
      else if (filter == 4) {
        // The Paeth filter takes the neighbour closest to a + b - c, preferring a, then b, on a
        // tie. For 10, 20 and 12 the estimate is 18, so b is taken.
        int pp = a + b - c, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - c);
        v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      // The cast keeps the sum modulo 256, as the filters require.
      line[x] = static_cast<std::uint8_t>(v);
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* o = img.pixels.data() + (std::size_t(y) * w + x) * 4;
      for (std::size_t ch = 0; ch < 3; ++ch) o[ch] = line[x * bpp + ch];
      o[3] = bpp == 4 ? line[x * 4 + 3] : 255;
    }
    prev = line;
  }
  return img;
}

// PSNR of two straight-alpha images composited over white.
double psnr_over_white(const core_layout::svg::SvgImage& a, const core_layout::svg::SvgImage& b) {
  // Both images must have the same size, since the pixel count is taken from a alone; the caller
  // asserts this first.
  double se = 0;
  const std::size_t n = std::size_t(a.width) * a.height;
  for (std::size_t i = 0; i < n; ++i)
    for (int ch = 0; ch < 3; ++ch) {
      auto over = [&](const core_layout::svg::SvgImage& m) {
        double al = m.pixels[i * 4 + 3] / 255.0;
        return m.pixels[i * 4 + ch] * al + 255.0 * (1 - al);
      };
      double d = over(a) - over(b);
      se += d * d;
    }
  double mse = se / (n * 3.0);
  // Identical pictures would divide by zero, so 99 stands for them. A difference of 1 in every
  // channel gives about 48 dB.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

const std::set<std::string> BY_DESIGN = {"text_label",      "group_opacity", "polyline_open",
                                          "style_attribute", "square_caps",   "use_cycle"};

// Shape-only files must come this close to rsvg-convert's picture. Edges
// differ (2x2 supersampling against analytic coverage) and thick strokes have
// no miter or bevel joins here, which keeps some files in the 22-27 dB range.
constexpr double MIN_SHAPE_PSNR = 22.0;

// The .svg files of tests/svg_files by name, sorted.
std::vector<std::string> svg_names() {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code a missing folder yields an empty list instead of an exception while the
  // tests are being registered.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TOLVAR_TEST_DIR) / "svg_files", ec)) {
    if (e.path().extension() == ".svg") names.push_back(e.path().stem().string());
  }
  // Directory order is unspecified; sorting keeps the order of the tests stable.
  std::sort(names.begin(), names.end());
  return names;
}

// One test per file of tests/svg_files, named after the file.
class SvgDifferential : public ::testing::TestWithParam<std::string> {};

TEST_P(SvgDifferential, AgainstRsvgConvert) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert not installed";
  const std::string& name = GetParam();
  // The process id keeps test processes that run at the same time out of each other's files.
  const std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / ("tolvar_svg_diff_" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  svg_test::Rendered ours = svg_test::render_file(name);
  const std::string out = (tmp / (name + ".png")).string();
  // Asks for the size of our finished image, not the declared one, so that rounding cannot make
  // the two differ.
  const std::string cmd = "rsvg-convert -w " + std::to_string(ours.image.width) + " -h " +
                          std::to_string(ours.image.height) + " '" + svg_test::svg_file_path(name) + "' -o '" +
                          out + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto ref = read_png(out);
  // The picture is in memory by now, and the asserts below return at once on failure, so the
  // folder is removed before them.
  std::filesystem::remove_all(tmp);
  ASSERT_TRUE(ref) << "unreadable PNG from rsvg-convert";
  ASSERT_EQ(ref->width, ours.image.width);
  ASSERT_EQ(ref->height, ours.image.height);
  const double p = psnr_over_white(ours.image, *ref);
  const bool shape_only = !BY_DESIGN.count(name);
  // Printed for every compared file, so the value of those exempt from the floor can still be
  // followed.
  std::printf("[svg-diff] %-22s PSNR %6.2f dB%s\n", name.c_str(), p, shape_only ? "" : "  (differs by design)");
  if (shape_only) {
    EXPECT_GE(p, MIN_SHAPE_PSNR);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SvgDifferential, ::testing::ValuesIn(svg_names()),
                         [](const auto& info) { return info.param; });

// The folder holds enough files, and enough of them are held to the PSNR floor.
TEST(SvgDifferentialFolder, HoldsTheFiles) {
  // An empty folder would simply produce no differential tests, so the number of files is checked
  // here.
  const std::vector<std::string> names = svg_names();
  ASSERT_GE(names.size(), 30u);
  EXPECT_GE(std::count_if(names.begin(), names.end(), [](const std::string& n) { return !BY_DESIGN.count(n); }), 25);
}

}  // namespace
