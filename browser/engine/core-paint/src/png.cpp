// PNG writer: signature, IHDR, the image data as a zlib stream of stored
// DEFLATE blocks split over IDAT chunks (or, deflated, compressed by zlib), IEND. The output is written in one
// pass, into a buffer of exactly the final size or, for a sink, through a
// buffer of a few hundred kilobytes that is handed over whenever it fills.
#include "core_paint/png.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <zlib.h>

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

// Running CRC register (pre- and post-conditioning done by the caller), a
// table step per byte.
std::uint32_t crc_update_tables(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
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

#if defined(__x86_64__)
// The same register over a multiple of 16 bytes (at least 64) by carry-less
// multiplication: four 128-bit lanes are folded forward 512 bits at a time,
// then into one lane, then reduced to 32 bits (Barrett reduction). The
// constants are powers of x modulo the bit-reflected polynomial; a frame of
// 50 MB costs a few million instructions instead of a table step per byte.
#define TOLVAR_CLMUL __attribute__((target("pclmul,sse4.1")))
TOLVAR_CLMUL inline __m128i load(const std::uint8_t* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}
// x's two halves multiplied by k's and added to the next 128 bits.
TOLVAR_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

TOLVAR_CLMUL std::uint32_t crc_fold_clmul(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const __m128i k512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = fold(x0, k512, load(p));
    x1 = fold(x1, k512, load(p + 16));
    x2 = fold(x2, k512, load(p + 32));
    x3 = fold(x3, k512, load(p + 48));
    p += 64;
    n -= 64;
  }
  x0 = fold(x0, k128, x1);
  x0 = fold(x0, k128, x2);
  x0 = fold(x0, k128, x3);
  while (n >= 16) {
    x0 = fold(x0, k128, load(p));
    p += 16;
    n -= 16;
  }
  // 128 bits to 64, then 64 to 32 bits, then the reduction.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, k128, 0x10), _mm_srli_si128(x0, 8));
  const __m128i k64 = _mm_set_epi64x(0, 0x163cd6124);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, mask32), k64, 0x00), _mm_srli_si128(x0, 4));
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  return std::uint32_t(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}
#undef TOLVAR_CLMUL

bool has_clmul() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return yes;
}
#endif

std::uint32_t crc_update(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
#if defined(__x86_64__)
  if (n >= 64 && has_clmul()) {
    const std::size_t folded = n & ~std::size_t(15);
    c = crc_fold_clmul(c, p, folded);
    p += folded;
    n -= folded;
  }
#endif
  return crc_update_tables(c, p, n);
}

// Adler-32 sums (a starts at 1); the sums are reduced every 5,552 bytes,
// before b can overflow 32 bits.
constexpr std::size_t ADLER_BLOCK = 5552;
constexpr std::uint32_t ADLER_MOD = 65521;

#if defined(__x86_64__)
// The eight 32-bit lanes of v added.
__attribute__((target("avx2"))) inline std::uint64_t hsum(__m256i v) {
  alignas(32) std::uint32_t l[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(l), v);
  std::uint64_t sum = 0;
  for (const std::uint32_t x : l) sum += x;
  return sum;
}

// The sums over the longest multiple of 32 bytes of p[0, n), 32 bytes a step:
// the byte sum by sums of absolute differences, the position-weighted sum by
// multiply-adds, and each step's a carried into b by the 32 bytes that
// follow. Returns the bytes taken.
__attribute__((target("avx2"))) std::size_t adler_avx2(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* p,
                                                       std::size_t n) {
  constexpr std::size_t STEPS = ADLER_BLOCK / 32;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  std::size_t taken = 0;
  while (n - taken >= 32) {
    const std::size_t steps = std::min((n - taken) / 32, STEPS);
    __m256i s1 = zero;       // bytes so far in this block
    __m256i s1_prev = zero;  // s1 before each step, summed
    __m256i s2 = zero;       // position-weighted bytes
    const std::uint8_t* q = p + taken;
    for (std::size_t i = 0; i < steps; ++i) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * i));
      s1_prev = _mm256_add_epi32(s1_prev, s1);
      s1 = _mm256_add_epi32(s1, _mm256_sad_epu8(d, zero));
      s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
    }
    const std::uint64_t bytes = steps * 32;
    const std::uint64_t nb = std::uint64_t(b) + bytes * a + 32 * hsum(s1_prev) + hsum(s2);
    a = std::uint32_t((a + hsum(s1)) % ADLER_MOD);
    b = std::uint32_t(nb % ADLER_MOD);
    taken += bytes;
  }
  return taken;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

struct Adler {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  void update(const std::uint8_t* p, std::size_t n) {
#if defined(__x86_64__)
    if (n >= 32 && has_avx2()) {
      const std::size_t taken = adler_avx2(a, b, p, n);
      p += taken;
      n -= taken;
    }
#endif
    while (n) {
      const std::size_t k = std::min(n, ADLER_BLOCK);  // no 32-bit overflow before mod
      for (std::size_t i = 0; i < k; ++i) {
        a += p[i];
        b += a;
      }
      a %= ADLER_MOD;
      b %= ADLER_MOD;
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

// The deflating writer's state: the file's pending bytes with their sink,
// zlib's stream and its output buffer, and the rows still to come.
struct DeflatedWriter::State {
  Output out;
  Sink sink;
  z_stream z{};
  std::vector<std::uint8_t> buffer;
  std::uint32_t width = 0;
  std::uint32_t rows_left = 0;
  bool done = false;

  ~State() { deflateEnd(&z); }

  // The stream made so far goes out as one IDAT chunk.
  void emit() {
    const std::size_t n = buffer.size() - z.avail_out;
    if (n > 0) chunk(out.bytes, "IDAT", std::span<const std::uint8_t>(buffer.data(), n));
    out.flush_full();
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
  }
  // Feeds bytes (a row of 2^31 pixels is more than one call's count, so in
  // pieces); Z_FINISH with the last of them ends the stream.
  void feed(const std::uint8_t* p, std::size_t n, int flush) {
    do {
      const std::size_t piece = std::min<std::size_t>(n, std::size_t{1} << 30);
      z.next_in = const_cast<Bytef*>(p);
      z.avail_in = static_cast<uInt>(piece);
      p += piece;
      n -= piece;
      const int mode = n == 0 ? flush : Z_NO_FLUSH;
      int rc = Z_OK;
      do {
        rc = deflate(&z, mode);
        if (rc == Z_STREAM_ERROR) {
          out.ok = false;
          return;
        }
        if (z.avail_out == 0) emit();
      } while (z.avail_in > 0 || (mode == Z_FINISH && rc != Z_STREAM_END));
    } while (n > 0);
  }
};

DeflatedWriter::DeflatedWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
DeflatedWriter::DeflatedWriter(DeflatedWriter&&) noexcept = default;
DeflatedWriter& DeflatedWriter::operator=(DeflatedWriter&&) noexcept = default;
DeflatedWriter::~DeflatedWriter() = default;

std::expected<DeflatedWriter, PngError> DeflatedWriter::begin(std::uint32_t width, std::uint32_t height, Sink sink) {
  if (width == 0 || height == 0) return std::unexpected(PngError::EmptyImage);
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::unexpected(PngError::TooLarge);
  auto state = std::make_unique<State>();
  state->sink = std::move(sink);
  if (state->sink) state->out.sink = &state->sink;
  if (deflateInit(&state->z, 6) != Z_OK) return std::unexpected(PngError::WriteFailed);
  state->buffer.resize(DEFLATED_IDAT_MAX);
  state->z.next_out = state->buffer.data();
  state->z.avail_out = static_cast<uInt>(state->buffer.size());
  state->width = width;
  state->rows_left = height;
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  state->out.bytes.insert(state->out.bytes.end(), sig, sig + 8);
  const std::uint8_t ihdr[13] = {std::uint8_t(width >> 24),  std::uint8_t(width >> 16),
                                 std::uint8_t(width >> 8),   std::uint8_t(width),
                                 std::uint8_t(height >> 24), std::uint8_t(height >> 16),
                                 std::uint8_t(height >> 8),  std::uint8_t(height),
                                 8, 6, 0, 0, 0};
  chunk(state->out.bytes, "IHDR", ihdr);
  return DeflatedWriter(std::move(state));
}

std::expected<void, PngError> DeflatedWriter::put_rows(std::span<const std::uint8_t> rgba) {
  State& s = *state_;
  const std::size_t row_bytes = std::size_t(s.width) * 4;
  if (s.done || rgba.size() % row_bytes != 0 || rgba.size() / row_bytes > s.rows_left) {
    return std::unexpected(PngError::SizeMismatch);
  }
  const std::uint8_t filter = 0;
  for (std::size_t at = 0; at < rgba.size() && s.out.ok; at += row_bytes) {
    --s.rows_left;
    s.feed(&filter, 1, Z_NO_FLUSH);
    s.feed(rgba.data() + at, row_bytes, s.rows_left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  if (!s.out.ok) return std::unexpected(PngError::WriteFailed);
  return {};
}

std::expected<std::vector<std::uint8_t>, PngError> DeflatedWriter::finish() {
  State& s = *state_;
  if (s.done || s.rows_left != 0) return std::unexpected(PngError::SizeMismatch);
  s.done = true;
  s.emit();
  chunk(s.out.bytes, "IEND", {});
  s.out.flush();
  if (!s.out.ok) return std::unexpected(PngError::WriteFailed);
  return std::move(s.out.bytes);
}

namespace {

std::expected<std::vector<std::uint8_t>, PngError> deflate_whole(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba, Sink sink) {
  if (rgba.size() != std::uint64_t(width) * 4 * height) return std::unexpected(PngError::SizeMismatch);
  auto writer = DeflatedWriter::begin(width, height, std::move(sink));
  if (!writer) return std::unexpected(writer.error());
  if (auto put = writer->put_rows(rgba); !put) return std::unexpected(put.error());
  return writer->finish();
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

std::expected<std::vector<std::uint8_t>, PngError> encode_rgba_deflated(std::uint32_t width, std::uint32_t height,
                                                                       std::span<const std::uint8_t> rgba) {
  return deflate_whole(width, height, rgba, nullptr);
}

std::expected<void, PngError> write_rgba_deflated(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba, const Sink& sink) {
  auto done = deflate_whole(width, height, rgba, sink);
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace core_paint::png
