#pragma once
// Greyscale JPEG files of any declared size, built in a few lines, for pictures
// past the decoding budget.
#include <cstdint>
#include <utility>
#include <vector>

namespace jpeg_test {

// Bits most significant first, with a zero byte after each 0xFF.
class EntropyWriter {
 public:
  void put(std::uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<std::uint8_t>((byte_ << 1) | ((bits >> i) & 1));
      if (++filled_ == 8) flush();
    }
  }
  std::vector<std::uint8_t> finish() {
    while (filled_ != 0) put(1, 1);
    return std::move(out_);
  }

 private:
  void flush() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0);
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<std::uint8_t> out_;
  std::uint8_t byte_ = 0;
  int filled_ = 0;
};

// A grey JPEG of any declared size in about 100 bytes: Huffman tables of one
// code each (DC difference 0, end of block) and no entropy data at all, which
// the decoder reads as zeros, so every block is flat mid-grey. Progressive
// files carry one DC scan.
inline std::vector<std::uint8_t> flat_jpeg(std::uint16_t width, std::uint16_t height, bool progressive) {
  std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  b.insert(b.end(), 64, 1);
  b.insert(b.end(), {0xFF, static_cast<std::uint8_t>(progressive ? 0xC2 : 0xC0), 0x00, 0x0B, 0x08,
                     static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                     static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
  for (std::uint8_t table : {0x00, 0x10}) {
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, table, 1});
    b.insert(b.end(), 15, 0);
    b.push_back(0);
  }
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, static_cast<std::uint8_t>(progressive ? 0 : 63),
                     0x00, 0xFF, 0xD9});
  return b;
}

// A baseline JPEG whose left ceil(blocks / 2) block columns are mid-grey (128)
// and the rest white (255); the two meet at x = 8 * ceil(ceil(width / 8) / 2).
// Every block is flat (a DC value and an end of block): two bits a block,
// about 128 KiB for 8192 x 4096.
inline std::vector<std::uint8_t> two_tone_jpeg(std::uint16_t width, std::uint16_t height) {
  // DC 1016 with a quantiser of 1 lifts a block by 127 over the level shift.
  constexpr std::uint32_t WHITE_DC = 1016;
  std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  b.insert(b.end(), 64, 1);
  b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, static_cast<std::uint8_t>(height >> 8),
                     static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
                     static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
  // DC: category 0 as "0", category 10 as "10". AC: end of block as "0".
  b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x15, 0x00, 1, 1});
  b.insert(b.end(), 14, 0);
  b.insert(b.end(), {0, 10});
  b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 1});
  b.insert(b.end(), 15, 0);
  b.push_back(0);
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 63, 0x00});
  const std::uint32_t columns = (width + 7u) / 8, rows = (height + 7u) / 8;
  const std::uint32_t first_white = (columns + 1) / 2;
  EntropyWriter w;
  std::uint32_t previous = 0;
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t column = 0; column < columns; ++column) {
      const std::uint32_t dc = column >= first_white ? WHITE_DC : 0;
      if (dc == previous) {
        w.put(0, 1);
      } else {
        // Ten magnitude bits; a negative difference as its ones' complement.
        w.put(0b10, 2);
        w.put(dc > previous ? WHITE_DC : 1023 - WHITE_DC, 10);
      }
      w.put(0, 1);
      previous = dc;
    }
  }
  const std::vector<std::uint8_t> entropy = w.finish();
  b.insert(b.end(), entropy.begin(), entropy.end());
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

}  // namespace jpeg_test
