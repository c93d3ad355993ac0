// FLAC decoding (RFC 9639): metadata walk, frame headers, subframes, residuals
// and the inter-channel decorrelation. Failure is all or nothing.
#include "core_js/media/flac.h"

#include <array>

namespace core_js::flac {

namespace {

// Keeps the low 32 bits and reads them as two's complement, so an out-of-range value wraps rather
// than saturating: 2147483648 becomes -2147483648. Going through the unsigned type drops the high
// bits by modular conversion.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// A quotient of more zero bits than this is malformed.
constexpr std::uint64_t MAX_QUOTIENT = 16'777'216;

}  // namespace

// Takes bits from the most significant end, at most one byte's remainder per pass: three bits from
// bit_ 6 come as two from this byte and one from the next. n must be at most 64, since earlier
// bits would be shifted out of v. Running out of data returns nullopt with the position already
// moved, so a failed read can't be retried from the same place.
std::optional<std::uint64_t> BitReader::read(unsigned n) {
  std::uint64_t v = 0;
  while (n > 0) {
    if (byte_ >= data_.size()) return std::nullopt;
    const unsigned avail = 8 - bit_;
    const unsigned take = n < avail ? n : avail;
    const unsigned shift = avail - take;
    const std::uint64_t bits = (data_[byte_] >> shift) & ((1u << take) - 1);
    v = (v << take) | bits;
    n -= take;
    bit_ += take;
    // Keeps bit_ within 0 to 7, which the other readers rely on for their masks and which lets
    // byte_ alone tell whether data is left.
    if (bit_ == 8) {
      bit_ = 0;
      ++byte_;
    }
  }
  return v;
}

// A width of zero yields 0 and consumes nothing. Escaped partitions of width 0 and subframes whose
// bits are all wasted depend on that.
std::optional<std::int64_t> BitReader::read_signed(unsigned n) {
  if (n == 0) return 0;
  auto v = read(n);
  if (!v) return std::nullopt;
  if (n >= 64) return static_cast<std::int64_t>(*v);
  const std::uint64_t sign = std::uint64_t{1} << (n - 1);
  // Sign extension by flipping the sign bit and subtracting its weight. For n = 4 the raw value 14
  // gives 14 ^ 8 = 6, then 6 - 8 = -2, while 5 gives 13 - 8 = 5.
  return static_cast<std::int64_t>((*v ^ sign) - sign);
}

// Counts zeros up to the next 1 bit and consumes that 1 as well. Whole runs of zeros are skipped a
// byte at a time, and the limit is tested after each such step, so a long run of zeros is given up
// early.
std::optional<std::uint64_t> BitReader::read_unary(std::uint64_t limit) {
  std::uint64_t zeros = 0;
  while (true) {
    if (byte_ >= data_.size()) return std::nullopt;
    // Masks off the bits already consumed, so that a 1 before the current position can't end the
    // run.
    const unsigned rest = static_cast<unsigned>(data_[byte_]) & (0xFFu >> bit_);
    if (rest == 0) {
      zeros += 8 - bit_;
      bit_ = 0;
      ++byte_;
    } else {
      unsigned pos = bit_;
      while (!(rest & (0x80u >> pos))) ++pos;
      zeros += pos - bit_;
      bit_ = pos + 1;
      if (bit_ == 8) {
        bit_ = 0;
        ++byte_;
      }
      if (zeros > limit) return std::nullopt;
      return zeros;
    }
    if (zeros > limit) return std::nullopt;
  }
}

void BitReader::align() {
  if (bit_ != 0) {
    bit_ = 0;
    ++byte_;
  }
}

// Steps over a UTF-8 style number whose leading ones give its length: 0xE0 has three, so two more
// bytes follow, while a first byte below 0x80 stands alone. The number's value isn't kept, because
// decode_stream works through frames in order and doesn't seek.
bool skip_coded_number(BitReader& reader) {
  auto first = reader.read(8);
  if (!first) return false;
  unsigned ones = 0;
  while (ones < 8 && (*first & (0x80u >> ones))) ++ones;
  const unsigned extra = ones >= 2 ? ones - 1 : 0;
  for (unsigned i = 0; i < extra; ++i)
    if (!reader.read(8)) return false;
  return true;
}

// Returns block_size - order values, the ones that follow the warm-up samples. The caller must
// have read everything ahead of the residual, since reading starts at the current bit.
std::optional<std::vector<std::int32_t>> decode_residual(BitReader& reader, std::uint32_t block_size,
                                                         std::uint32_t order) {
  auto method = reader.read(2);
  if (!method || *method > 1) return std::nullopt;
  const unsigned param_bits = *method == 0 ? 4 : 5;
  const std::uint64_t escape = *method == 0 ? 15 : 31;
  auto partition_order = reader.read(4);
  if (!partition_order) return std::nullopt;
  const std::uint32_t partitions = 1u << *partition_order;
  // Partitions must divide the block evenly, and the first must have room for the warm-up samples
  // it leaves out. The second test also keeps per - order and block_size - order from wrapping
  // below zero.
  if (block_size % partitions != 0) return std::nullopt;
  const std::uint32_t per = block_size >> *partition_order;
  if (per < order) return std::nullopt;
  std::vector<std::int32_t> out;
  out.reserve(block_size - order);
  for (std::uint32_t p = 0; p < partitions; ++p) {
    // The first partition is shorter by the predictor order. With a block of 4096, partition order
    // 3 and predictor order 4, it holds 508 values and the other seven hold 512, which makes 4092.
    const std::uint32_t count = p == 0 ? per - order : per;
    auto param = reader.read(param_bits);
    if (!param) return std::nullopt;
    // The highest parameter value marks a partition stored as plain signed numbers of a fixed
    // width. Width 0 means that all its residuals are zero.
    if (*param == escape) {
      auto width = reader.read(5);
      if (!width) return std::nullopt;
      for (std::uint32_t i = 0; i < count; ++i) {
        auto v = reader.read_signed(static_cast<unsigned>(*width));
        if (!v) return std::nullopt;
        out.push_back(wrap32(*v));
      }
      continue;
    }
    const unsigned r = static_cast<unsigned>(*param);
    for (std::uint32_t i = 0; i < count; ++i) {
      auto q = reader.read_unary(MAX_QUOTIENT);
      if (!q) return std::nullopt;
      std::uint64_t low = 0;
      if (r > 0) {
        auto bits = reader.read(r);
        if (!bits) return std::nullopt;
        low = *bits;
      }
      // The parameter is at most 30 here, as 31 is the escape, and the quotient is at most 2 to
      // the 24th, so the shifted value stays well inside 64 bits.
      const std::uint64_t v = (*q << r) | low;
      // Undoes zigzag folding, where even values are non-negative and odd ones negative: 4 becomes
      // 2, and 5 becomes 2 with all bits flipped, which is -3.
      const std::uint64_t zigzag = (v >> 1) ^ (std::uint64_t{0} - (v & 1));
      out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(zigzag)));
    }
  }
  return out;
}

namespace {

// `order` warm-up samples of `bits` bits each, in a list of block size.
std::optional<std::vector<std::int32_t>> warm_up(BitReader& reader, std::uint32_t block_size, unsigned bits,
                                                 unsigned order) {
  // Sized to at least the order so the warm-up loop stays in bounds when a block is shorter than
  // its predictor order. decode_residual then rejects such a block.
  std::vector<std::int32_t> s(block_size > order ? block_size : order);
  for (unsigned i = 0; i < order; ++i) {
    auto v = reader.read_signed(bits);
    if (!v) return std::nullopt;
    s[i] = wrap32(*v);
  }
  return s;
}

}  // namespace

// Rebuilds samples in place from a fixed polynomial predictor plus the residual. Each sample needs
// the ones just before it, so the loop must run forwards.
std::optional<std::vector<std::int32_t>> decode_fixed(BitReader& reader, std::uint32_t block_size, unsigned bits,
                                                      unsigned order) {
  auto s = warm_up(reader, block_size, bits, order);
  if (!s) return std::nullopt;
  auto residual = decode_residual(reader, block_size, order);
  if (!residual) return std::nullopt;
  std::vector<std::int32_t>& x = *s;
  for (std::uint32_t n = order; n < block_size; ++n) {
    std::int64_t p = 0;
    // Order 0 falls to the default and predicts 0, leaving the residual as the sample. For order
    // 2, samples 10 and 13 predict 2 * 13 - 10 = 16, and a residual of 1 gives 17. The sums use 64
    // bits because multiples of 32-bit samples can exceed 32.
    switch (order) {
      case 1: p = x[n - 1]; break;
      case 2: p = 2 * std::int64_t{x[n - 1]} - x[n - 2]; break;
      case 3: p = 3 * std::int64_t{x[n - 1]} - 3 * std::int64_t{x[n - 2]} + x[n - 3]; break;
      case 4:
        p = 4 * std::int64_t{x[n - 1]} - 6 * std::int64_t{x[n - 2]} + 4 * std::int64_t{x[n - 3]} - x[n - 4];
        break;
      default: break;
    }
    x[n] = wrap32(p + (*residual)[n - order]);
  }
  x.resize(block_size);
  return s;
}

// The reads follow the layout of the bitstream: warm-up samples, precision, shift, coefficients,
// residual. Moving one of them would misread everything after it. order must be at most 32, the
// size of coef, and decode_subframe ensures this by masking the type to five bits.
std::optional<std::vector<std::int32_t>> decode_lpc(BitReader& reader, std::uint32_t block_size, unsigned bits,
                                                    unsigned order) {
  auto s = warm_up(reader, block_size, bits, order);
  if (!s) return std::nullopt;
  auto precision_code = reader.read(4);
  // Code 15 is invalid, so precision runs from 1 to 15 bits. A negative shift is refused below, as
  // shifting by a negative count is undefined.
  if (!precision_code || *precision_code == 15) return std::nullopt;
  const unsigned precision = static_cast<unsigned>(*precision_code) + 1;
  auto shift = reader.read_signed(5);
  if (!shift || *shift < 0) return std::nullopt;
  std::array<std::int64_t, 32> coef{};
  for (unsigned j = 0; j < order; ++j) {
    auto c = reader.read_signed(precision);
    if (!c) return std::nullopt;
    coef[j] = *c;
  }
  auto residual = decode_residual(reader, block_size, order);
  if (!residual) return std::nullopt;
  std::vector<std::int32_t>& x = *s;
  for (std::uint32_t n = order; n < block_size; ++n) {
    std::int64_t sum = 0;
    for (unsigned j = 0; j < order; ++j)
      sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(sum) +
                                      static_cast<std::uint64_t>(coef[j] * x[n - 1 - j]));
    // coef[0] weighs the newest sample. The right shift rounds towards minus infinity, so a sum of
    // -7 with shift 1 predicts -4, not -3. The prediction is wrapped to 32 bits before the
    // residual is added.
    x[n] = wrap32(std::int64_t{wrap32(sum >> *shift)} + (*residual)[n - order]);
  }
  x.resize(block_size);
  return s;
}

namespace {

// Walks the metadata blocks up to the one flagged last and leaves pos just after it. Only
// STREAMINFO is decoded, and others are stepped over by their length. If several are present the
// last one wins, and if there is none the result is nullopt.
std::optional<StreamInfo> read_metadata(std::span<const std::uint8_t> data, std::size_t& pos) {
  pos = 4;
  std::optional<StreamInfo> info;
  while (true) {
    if (pos + 4 > data.size()) return std::nullopt;
    const bool last = data[pos] & 0x80;
    const unsigned type = data[pos] & 0x7F;
    const std::size_t length = (std::size_t{data[pos + 1]} << 16) | (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
    const std::size_t body = pos + 4;
    if (type == 0) {
      // A STREAMINFO block too short to hold its fields is malformed.
      if (body + length > data.size() || length < 18) return std::nullopt;
      const std::uint8_t* b = data.data() + body;
      StreamInfo si;
      // These fields straddle byte borders. Bytes 0x0A, 0xC4, 0x42, 0xF0 give a rate of 0xAC44 =
      // 44100, two channels and 16 bits per sample, the last two being stored less one.
      si.sample_rate = (std::uint32_t{b[10]} << 12) | (std::uint32_t{b[11]} << 4) | (b[12] >> 4);
      si.channels = ((b[12] >> 1) & 7) + 1;
      si.bits_per_sample = (((b[12] & 1) << 4) | (b[13] >> 4)) + 1;
      si.total_samples = (std::uint64_t{b[13] & 0x0Fu} << 32) | (std::uint64_t{b[14]} << 24) |
                         (std::uint64_t{b[15]} << 16) | (std::uint64_t{b[16]} << 8) | b[17];
      info = si;
    }
    pos = body + length;
    if (last) break;
  }
  return info;
}

std::optional<std::uint32_t> block_size_of(BitReader& r, unsigned code) {
  if (code == 0) return std::nullopt;
  if (code == 1) return 192;
  // Code 3 gives 576 << 1 = 1152, and code 12 below gives 256 << 4 = 4096. Codes 6 and 7 read the
  // size less one from the stream, so this must be called where those bytes sit, after the coded
  // number.
  if (code <= 5) return 576u << (code - 2);
  if (code == 6 || code == 7) {
    auto v = r.read(code == 6 ? 8 : 16);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v) + 1;
  }
  return 256u << (code - 8);
}

std::optional<std::vector<std::int32_t>> decode_subframe(BitReader& r, std::uint32_t block_size, unsigned size) {
  if (!r.read(1)) return std::nullopt;
  auto type = r.read(6);
  auto wasted_flag = r.read(1);
  if (!type || !wasted_flag) return std::nullopt;
  unsigned wasted = 0;
  if (*wasted_flag) {
    auto zeros = r.read_unary(size);
    // The unary count is one less than the wasted bits: with size 16, two zeros mean 3 wasted and
    // 13 stored bits. Refusing counts of size or more keeps size - wasted from going below zero.
    if (!zeros || *zeros >= size) return std::nullopt;
    wasted = static_cast<unsigned>(*zeros) + 1;
  }
  const unsigned bits = size - wasted;
  std::optional<std::vector<std::int32_t>> s;
  if (*type == 0) {
    auto v = r.read_signed(bits);
    if (!v) return std::nullopt;
    s = std::vector<std::int32_t>(block_size, wrap32(*v));
  } else if (*type == 1) {
    s = std::vector<std::int32_t>(block_size);
    for (auto& x : *s) {
      auto v = r.read_signed(bits);
      if (!v) return std::nullopt;
      x = wrap32(*v);
    }
  } else if (*type >= 8 && *type <= 12) {
    s = decode_fixed(r, block_size, bits, static_cast<unsigned>(*type - 8));
  } else if (*type >= 32) {
    s = decode_lpc(r, block_size, bits, static_cast<unsigned>((*type & 31) + 1));
  }
  // Types matched by no branch leave s empty and fail here, together with failures of the two
  // predictors.
  if (!s) return std::nullopt;
  if (wasted)
    for (auto& x : *s) x = wrap32(static_cast<std::int64_t>(static_cast<std::uint64_t>(std::int64_t{x}) << wasted));
  return s;
}

// Assignment 8 holds left and side, 9 side and right, and the rest mid and side, where side is
// left minus right. Both inputs are copied first because the outputs overwrite them.
void undo_decorrelation(unsigned assignment, std::vector<std::vector<std::int32_t>>& ch) {
  auto& a = ch[0];
  auto& b = ch[1];
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::int64_t x = a[i], y = b[i];
    if (assignment == 8) {
      b[i] = wrap32(x - y);
    } else if (assignment == 9) {
      a[i] = wrap32(x + y);
    } else {
      // Halving the sum lost its lowest bit, but side has the same parity and gives it back. Left
      // 7 and right 4 are stored as mid 5 and side 3: m = 11, then (11 + 3) >> 1 = 7 and (11 - 3)
      // >> 1 = 4.
      const std::int32_t m = wrap32((x << 1) | (y & 1));
      a[i] = wrap32(std::int64_t{m} + y) >> 1;
      b[i] = wrap32(std::int64_t{m} - y) >> 1;
    }
  }
}

// Footerless means that the data ended before the frame's 16-bit footer. Its samples are not
// added, yet decode_stream keeps the earlier frames and succeeds, while Failed discards
// everything.
enum class FrameOutcome { Appended, Footerless, Failed };

FrameOutcome decode_frame(BitReader& r, const StreamInfo& info, std::vector<std::int32_t>& out,
                          std::uint64_t& decoded) {
  auto sync = r.read(14);
  if (!sync || *sync != 0x3FFE || !r.read(2)) return FrameOutcome::Failed;
  auto bs_code = r.read(4), rate_code = r.read(4), assignment = r.read(4), size_code = r.read(3);
  if (!bs_code || !rate_code || !assignment || !size_code || !r.read(1)) return FrameOutcome::Failed;
  if (!skip_coded_number(r)) return FrameOutcome::Failed;
  auto block_size = block_size_of(r, static_cast<unsigned>(*bs_code));
  if (!block_size) return FrameOutcome::Failed;
  // Rate codes 12 to 14 put one or two extra bytes in the header. They're read only to stay in
  // step, as the reported rate comes from the stream's metadata.
  if (*rate_code == 12 ? !r.read(8) : (*rate_code == 13 || *rate_code == 14) ? !r.read(16) : false)
    return FrameOutcome::Failed;
  static constexpr unsigned SIZES[8] = {0, 8, 12, 0, 16, 20, 24, 0};
  // A zero entry in the table means the frame header gives no size of its own, so the stream's
  // value is used.
  const unsigned sample_size = SIZES[*size_code] ? SIZES[*size_code] : info.bits_per_sample;
  if (!r.read(8)) return FrameOutcome::Failed;
  if (*assignment > 10) return FrameOutcome::Failed;
  const unsigned n = *assignment <= 7 ? static_cast<unsigned>(*assignment) + 1 : 2;
  std::vector<std::vector<std::int32_t>> ch;
  for (unsigned c = 0; c < n; ++c) {
    // A difference of two samples needs one bit more than either: 16-bit channels give a 17-bit
    // side. Side is the second channel for assignments 8 and 10 and the first for 9.
    const bool side = (*assignment == 8 || *assignment == 10) ? c == 1 : (*assignment == 9 && c == 0);
    auto s = decode_subframe(r, *block_size, sample_size + (side ? 1 : 0));
    if (!s) return FrameOutcome::Failed;
    ch.push_back(std::move(*s));
  }
  if (*assignment >= 8) undo_decorrelation(static_cast<unsigned>(*assignment), ch);
  r.align();
  if (!r.read(16)) return FrameOutcome::Footerless;
  // Output is interleaved, one value per channel for each instant. decoded counts instants, to
  // match total_samples, while out grows by n times as much.
  for (std::uint32_t i = 0; i < *block_size; ++i)
    for (unsigned c = 0; c < n; ++c) out.push_back(ch[c][i]);
  decoded += *block_size;
  return FrameOutcome::Appended;
}

}  // namespace

std::optional<Decoded> decode_stream(std::span<const std::uint8_t> data, std::uint64_t max_samples) {
  if (data.size() < 4 || data[0] != 'f' || data[1] != 'L' || data[2] != 'a' || data[3] != 'C') return std::nullopt;
  std::size_t pos = 0;
  auto info = read_metadata(data, pos);
  if (!info) return std::nullopt;
  Decoded result{*info, {}};
  // Metadata with no audio after it is a success with an empty sample list.
  if (pos >= data.size()) return result;
  BitReader r(data.subspan(pos));
  std::uint64_t decoded = 0;
  while (true) {
    // A total of 0 means unknown, so decoding then runs until the data ends. With a known total,
    // bytes after the last needed frame are left unread.
    if (info->total_samples != 0 && decoded >= info->total_samples) break;
    if (r.at_end()) break;
    const FrameOutcome outcome = decode_frame(r, *info, result.samples, decoded);
    if (outcome == FrameOutcome::Failed) return std::nullopt;
    if (outcome == FrameOutcome::Footerless) break;
    // max_samples counts interleaved values across channels. It's tested after a frame has been
    // added, so the list can pass the limit by up to one frame before the call fails.
    if (result.samples.size() > max_samples) return std::nullopt;
  }
  return result;
}

}  // namespace core_js::flac
