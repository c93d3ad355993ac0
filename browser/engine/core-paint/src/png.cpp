// PNG writer: signature, IHDR, the image data as a zlib stream of stored
// DEFLATE blocks split over IDAT chunks, IEND. The output is written in one
// pass, into a buffer of exactly the final size or, for a sink, through a
// buffer of a few hundred kilobytes that is handed over whenever it fills.
#include "core_paint/png.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace core_paint::png {

namespace {

// CRC-32 (reflected polynomial 0xEDB88320), slicing by 8 bytes.
struct CrcTables {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
};

const CrcTables& crc_tables() {
  static const CrcTables tables;
  return tables;
}

// Running CRC register (pre- and post-conditioning done by the caller).
std::uint32_t crc_update(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = crc_tables().t;
  while (n >= 8) {
    std::uint32_t lo;
    std::uint32_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

struct Adler {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  void update(const std::uint8_t* p, std::size_t n) {
    while (n) {
      const std::size_t k = std::min<std::size_t>(n, 5552);  // no 32-bit overflow before mod
      for (std::size_t i = 0; i < k; ++i) {
        a += p[i];
        b += a;
      }
      a %= 65521u;
      b %= 65521u;
      p += k;
      n -= k;
    }
  }
  std::uint32_t value() const { return (b << 16) | a; }
};

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

// Bytes handed to the sink at a time (a sink-less output keeps everything).
constexpr std::size_t SINK_BUFFER = 256 * 1024;

// The file being written: the bytes so far, or the bytes not yet handed to
// the sink. A sink that refuses bytes fails the output; later bytes are dropped.
struct Output {
  std::vector<std::uint8_t> bytes;
  const Sink* sink = nullptr;
  bool ok = true;

  void flush_full() {
    if (sink && bytes.size() >= SINK_BUFFER) flush();
  }
  void flush() {
    if (!sink) return;
    if (ok && !bytes.empty()) ok = (*sink)(std::span<const std::uint8_t>(bytes));
    bytes.clear();
  }
};

// Writes a known total of IDAT payload bytes as a run of IDAT chunks of at
// most `max` data bytes each.
class IdatWriter {
 public:
  IdatWriter(Output& out, std::uint64_t total, std::size_t max)
      : output_(out), out_(out.bytes), total_left_(total), max_(max) {}

  void put(const std::uint8_t* p, std::size_t n) {
    while (n) {
      if (chunk_left_ == 0) begin_chunk();
      const std::size_t k = std::size_t(std::min<std::uint64_t>(n, chunk_left_));
      out_.insert(out_.end(), p, p + k);
      crc_ = crc_update(crc_, p, k);
      chunk_left_ -= k;
      total_left_ -= k;
      p += k;
      n -= k;
      if (chunk_left_ == 0) put_be32(out_, crc_ ^ 0xFFFFFFFFu);
    }
    output_.flush_full();
  }

 private:
  void begin_chunk() {
    chunk_left_ = std::min<std::uint64_t>(total_left_, max_);
    put_be32(out_, std::uint32_t(chunk_left_));
    static const std::uint8_t type[4] = {'I', 'D', 'A', 'T'};
    out_.insert(out_.end(), type, type + 4);
    crc_ = crc_update(0xFFFFFFFFu, type, 4);
  }

  Output& output_;
  std::vector<std::uint8_t>& out_;
  std::uint64_t total_left_;
  std::uint64_t chunk_left_ = 0;
  std::size_t max_;
  std::uint32_t crc_ = 0;
};

// Cuts the raw image data into stored blocks of at most 65,535 bytes.
class StoredBlocks {
 public:
  StoredBlocks(IdatWriter& idat, std::uint64_t total) : idat_(idat), total_(total) {}

  void put(const std::uint8_t* p, std::size_t n) {
    adler_.update(p, n);
    while (n) {
      if (block_left_ == 0) begin_block();
      const std::size_t k = std::size_t(std::min<std::uint64_t>(n, block_left_));
      idat_.put(p, k);
      block_left_ -= k;
      pos_ += k;
      p += k;
      n -= k;
    }
  }

  // Completes the stream: a final empty block when no block was written, then
  // the Adler-32 of the data.
  void finish() {
    if (!any_block_) {
      static const std::uint8_t empty[5] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
      idat_.put(empty, 5);
    }
    const std::uint32_t v = adler_.value();
    const std::uint8_t be[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                                std::uint8_t(v)};
    idat_.put(be, 4);
  }

 private:
  void begin_block() {
    const std::uint64_t len = std::min<std::uint64_t>(65535, total_ - pos_);
    const bool last = pos_ + len == total_;
    const std::uint16_t l = std::uint16_t(len);
    const std::uint16_t nl = std::uint16_t(l ^ 0xFFFF);
    const std::uint8_t hdr[5] = {std::uint8_t(last ? 1 : 0), std::uint8_t(l), std::uint8_t(l >> 8),
                                 std::uint8_t(nl), std::uint8_t(nl >> 8)};
    idat_.put(hdr, 5);
    block_left_ = len;
    any_block_ = true;
  }

  IdatWriter& idat_;
  std::uint64_t total_;
  std::uint64_t pos_ = 0;
  std::uint64_t block_left_ = 0;
  bool any_block_ = false;
  Adler adler_;
};

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  return crc_update(0xFFFFFFFFu, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
  Adler a;
  a.update(bytes.data(), bytes.size());
  return a.value();
}

bool chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  if (type.size() != 4 || data.size() > MAX_CHUNK_DATA) return false;
  put_be32(out, std::uint32_t(data.size()));
  const auto* t = reinterpret_cast<const std::uint8_t*>(type.data());
  out.insert(out.end(), t, t + 4);
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t c = crc_update(0xFFFFFFFFu, t, 4);
  c = crc_update(c, data.data(), data.size());
  put_be32(out, c ^ 0xFFFFFFFFu);
  return true;
}

namespace {

// Writes the whole file into `out` (handing it to out's sink as it fills).
std::expected<void, PngError> encode_into(Output& out, std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> rgba, std::size_t max_idat) {
  const std::uint64_t row_bytes = std::uint64_t(width) * 4;
  if (rgba.size() != row_bytes * height) return std::unexpected(PngError::SizeMismatch);
  if (width == 0 || height == 0) return std::unexpected(PngError::EmptyImage);
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::unexpected(PngError::TooLarge);
  max_idat = std::clamp<std::size_t>(max_idat, 1, MAX_CHUNK_DATA);

  const std::uint64_t raw = std::uint64_t(height) * (1 + row_bytes);
  const std::uint64_t blocks = std::max<std::uint64_t>(1, (raw + 65534) / 65535);
  const std::uint64_t stream = 2 + raw + 5 * blocks + 4;
  const std::uint64_t chunks = (stream + max_idat - 1) / max_idat;
  const std::uint64_t total = 8 + 25 + chunks * 12 + stream + 12;

  out.bytes.reserve(out.sink ? SINK_BUFFER + std::size_t(std::min<std::uint64_t>(total, 2 * 65536 + row_bytes))
                             : std::size_t(total));
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  out.bytes.insert(out.bytes.end(), sig, sig + 8);
  const std::uint8_t ihdr[13] = {std::uint8_t(width >> 24),  std::uint8_t(width >> 16),
                                 std::uint8_t(width >> 8),   std::uint8_t(width),
                                 std::uint8_t(height >> 24), std::uint8_t(height >> 16),
                                 std::uint8_t(height >> 8),  std::uint8_t(height),
                                 8, 6, 0, 0, 0};
  chunk(out.bytes, "IHDR", ihdr);

  IdatWriter idat(out, stream, max_idat);
  static const std::uint8_t zlib_header[2] = {0x78, 0x01};
  idat.put(zlib_header, 2);
  StoredBlocks blocks_out(idat, raw);
  const std::uint8_t filter = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    blocks_out.put(&filter, 1);
    blocks_out.put(rgba.data() + std::size_t(y) * std::size_t(row_bytes), std::size_t(row_bytes));
  }
  blocks_out.finish();
  chunk(out.bytes, "IEND", {});
  out.flush();
  if (!out.ok) return std::unexpected(PngError::WriteFailed);
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, PngError> encode_rgba_split(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
    std::size_t max_idat) {
  Output out;
  if (auto done = encode_into(out, width, height, rgba, max_idat); !done) return std::unexpected(done.error());
  return std::move(out.bytes);
}

std::expected<void, PngError> write_rgba(std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> rgba, const Sink& sink) {
  Output out;
  out.sink = &sink;
  return encode_into(out, width, height, rgba, MAX_CHUNK_DATA);
}

std::expected<std::vector<std::uint8_t>, PngError> encode_rgba(std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::span<const std::uint8_t> rgba) {
  return encode_rgba_split(width, height, rgba, MAX_CHUNK_DATA);
}

}  // namespace core_paint::png
