// FLAC streams and Ogg pages written bit by bit: every subframe type, the
// stereo decorrelations, wasted bits, the normal stops and the malformed
// elements that fail the whole decode; decodeAudioData's scaling.
#include <optional>
#include <string>
#include <vector>

#include "../dom/core/dom_test_util.h"
#include "core_js/media/flac.h"
#include "core_js/media/ogg.h"
#include "core_js/media/web_audio.h"

namespace {

namespace flac = core_js::flac;
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int32_t>;

// Writes fields most significant bit first, the order FLAC reads them in. A new byte is opened
// only when the next bit needs it, so a finished writer never carries an unused trailing byte.
struct Bits {
  Bytes bytes;
  // Starting at 8 marks the last byte as full, so the first bit written pushes a byte before
  // bytes.back() is touched.
  unsigned used = 8;  // bits used in the last byte

  // Takes the low n bits of v, with n at most 64, and ignores the rest. That is how a negative
  // sample cast to unsigned lands as two's complement: -2 in 16 bits is written as 0xFFFE.
  void put(std::uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) bytes.back() |= static_cast<std::uint8_t>(0x80 >> used);
      ++used;
    }
  }
  // The rest of the current byte stays 0, because bytes are pushed as 0 and only set bits are
  // written. Nothing is appended until the next put.
  void align() { used = 8; }
  // Goes bit by bit because runs here exceed the 64 bits a single put can shift through.
  void zeros(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) put(0, 1);
  }
  // Folds the sign into the lowest bit, so 0, -1, 1, -2 become 0, 1, 2, 3, then writes the
  // quotient as zeros ended by a 1 and the remainder in r bits. For x = 5 and r = 2, u is 10,
  // giving 00, 1, 10.
  void rice(std::int64_t x, unsigned r) {
    const std::uint64_t u = x >= 0 ? 2 * static_cast<std::uint64_t>(x) : 2 * static_cast<std::uint64_t>(-x) - 1;
    zeros(u >> r);
    put(1, 1);
    if (r) put(u & ((1u << r) - 1), r);
  }
};

// "fLaC" and one STREAMINFO block of `length` bytes (34 normally).
Bits stream(unsigned channels, unsigned bps, std::uint64_t total, unsigned length = 34) {
  // The normal result is 42 bytes: 4 of marker, 4 of block header and 34 of body. The Ogg helper
  // splits the stream at that offset. It ends on a byte boundary, so a frame can follow directly.
  Bits b;
  for (char c : std::string("fLaC")) b.put(static_cast<std::uint8_t>(c), 8);
  // The top bit marks the last metadata block and the low seven bits, type 0, mean STREAMINFO.
  b.put(0x80, 8);
  b.put(length, 24);
  Bits body;
  // Two block sizes and two frame sizes, the latter 0 for unknown, fill the first 10 bytes. The
  // next line packs rate, channels, depth and total into 8 more. Channels and depth are stored
  // less one, and a total of 0 means the length is not known.
  body.put(16, 16), body.put(16, 16), body.put(0, 24), body.put(0, 24);
  body.put(44100, 20), body.put(channels - 1, 3), body.put(bps - 1, 5), body.put(total, 36);
  body.zeros(128);
  // Cuts or extends the body to match the declared length. With 17, the last byte of the total is
  // lost while the block itself remains complete.
  body.bytes.resize(length);
  for (auto x : body.bytes) b.put(x, 8);
  return b;
}

// A frame header of `block` samples (code 6, 8-bit size) with the assignment and sample-size code.
// Rate code 12 and 13 read 8 and 16 more bits after the size.
void header(Bits& b, unsigned block, unsigned assignment, unsigned size_code = 4, unsigned rate_code = 9) {
  // The 14-bit sync pattern, then a reserved bit and the blocking-strategy bit, both 0.
  b.put(0x3FFE, 14), b.put(0, 2);
  b.put(6, 4), b.put(rate_code, 4), b.put(assignment, 4), b.put(size_code, 3), b.put(0, 1);
  // Each frame carries this same number, so the multi-frame cases also rely on the decoder not
  // using it to order frames.
  b.put(0xC2, 8), b.put(0x80, 8);  // a two-byte coded number
  // The size is stored less one in 8 bits, so block must be from 1 to 256.
  b.put(block - 1, 8);
  if (rate_code == 12) b.put(48, 8);
  if (rate_code == 13) b.put(8000, 16);
  // Written as 0 rather than computed, as is the 16-bit one in the footer. The decoding cases
  // therefore depend on the checksums being read past.
  b.put(0, 8);  // CRC-8
}

// Subframes may end in the middle of a byte, but the 16-bit checksum starts on a byte boundary.
void footer(Bits& b) {
  b.align();
  b.put(0, 16);
}

// Here v is the stored value, before the wasted bits are put back, and it takes only the remaining
// bits - wasted bits. For a side channel, bits must be one more than the stream's depth.
void constant(Bits& b, std::int64_t v, unsigned bits, unsigned wasted = 0) {
  b.put(0, 1), b.put(0, 6), b.put(wasted ? 1 : 0, 1);
  // The count is unary: 3 wasted bits are written as 001 after the flag.
  if (wasted) b.zeros(wasted - 1), b.put(1, 1);
  b.put(static_cast<std::uint64_t>(v), bits - wasted);
}

// Subframe type 1, where v must hold one value for each sample of the block.
void verbatim(Bits& b, const std::vector<std::int64_t>& v, unsigned bits) {
  b.put(0, 1), b.put(1, 6), b.put(0, 1);
  for (auto x : v) b.put(static_cast<std::uint64_t>(x), bits);
}

// A residual of one Rice partition with parameter r.
void residual(Bits& b, const std::vector<std::int64_t>& res, unsigned r = 2) {
  // Method 0 with partition order 0. The list must hold the block size less the predictor order,
  // since warm-up samples have no residual.
  b.put(0, 2), b.put(0, 4), b.put(r, 4);
  for (auto x : res) b.rice(x, r);
}

// Reduces the result to its samples, interleaved by channel, or nullopt when the whole decode
// fails. That lets one comparison cover both outcomes.
std::optional<Samples> decode(const Bits& b, std::uint64_t cap = core_js::web_audio::MAX_SAMPLES) {
  auto d = flac::decode_stream(b.bytes, cap);
  if (!d) return std::nullopt;
  return d->samples;
}

// One mono 16-bit stream with a single frame of block 4 holding `sub`.
template <typename F>
Bits mono_frame(F sub, unsigned bps = 16, unsigned size_code = 4) {
  // The total is left at 0, so the decoder runs until the data ends. If bps is not 16, size_code
  // must change to suit, or the frame will contradict the stream.
  Bits b = stream(1, bps, 0);
  header(b, 4, 0, size_code);
  sub(b);
  footer(b);
  return b;
}

// An expected nullopt means the decode must fail as a whole, which differs from an empty or
// shortened list of samples.
struct FlacCase {
  const char* name;
  Bits bits;
  std::optional<Samples> expected;
};

std::vector<FlacCase> flac_cases() {
  std::vector<FlacCase> cases;
  // The stored 5 is shifted left by the 3 wasted bits: 5 * 8 = 40.
  cases.push_back({"constant with 3 wasted bits", mono_frame([](Bits& b) { constant(b, 5, 16, 3); }),
                   Samples{40, 40, 40, 40}});
  cases.push_back({"verbatim", mono_frame([](Bits& b) { verbatim(b, {1, -2, 3, -32768}, 16); }),
                   Samples{1, -2, 3, -32768}});
  // -2048 is the lowest 12-bit value, so reading these samples at another width would move every
  // one after the first bit.
  cases.push_back({"sample-size code 7 takes the stream's depth",
                   mono_frame([](Bits& b) { verbatim(b, {-2048, 7, 0, 1}, 12); }, 12, 7), Samples{-2048, 7, 0, 1}});
  // Type 10 is fixed prediction of order 2, which predicts 2a - b from the last two samples. After
  // the warm-up 1, 2 come 2*2 - 1 + 0 = 3 and 2*3 - 2 + 1 = 5.
  cases.push_back({"fixed order 2", mono_frame([](Bits& b) {
                     b.put(0, 1), b.put(10, 6), b.put(0, 1), b.put(1, 16), b.put(2, 16);
                     residual(b, {0, 1});
                   }),
                   Samples{1, 2, 3, 5}});
  // Type 32 is LPC of order 1. The prediction is (2 * previous) >> 1, the previous sample itself,
  // so residuals 1, -1, 0 after 10 give 11, 10, 10. Precision is stored less one, hence 3 for 4
  // bits.
  cases.push_back({"LPC order 1, shift 1", mono_frame([](Bits& b) {
                     b.put(0, 1), b.put(32, 6), b.put(0, 1), b.put(10, 16);
                     b.put(3, 4), b.put(1, 5), b.put(2, 4);  // precision 4, shift 1, coefficient 2
                     residual(b, {1, -1, 0});
                   }),
                   Samples{10, 11, 10, 10}});
  // Parameter 15 is the escape for 4-bit parameters: a 5-bit width follows and then raw values. At
  // width 0 no further bits are read, and fixed order 0 passes the zeros through.
  cases.push_back({"an escaped partition of width 0 is all zeros", mono_frame([](Bits& b) {
                     b.put(0, 1), b.put(8, 6), b.put(0, 1);
                     b.put(0, 2), b.put(0, 4), b.put(15, 4), b.put(0, 5);
                   }),
                   Samples{0, 0, 0, 0}});
  cases.push_back({"LPC precision code 15 fails", mono_frame([](Bits& b) {
                     b.put(0, 1), b.put(32, 6), b.put(0, 1), b.put(10, 16), b.put(15, 4);
                   }),
                   std::nullopt});
  // 0x1F is -1 as a signed 5-bit shift. The rest of the subframe is well formed, so the shift
  // alone causes the failure.
  cases.push_back({"a negative LPC shift fails", mono_frame([](Bits& b) {
                     b.put(0, 1), b.put(32, 6), b.put(0, 1), b.put(10, 16), b.put(3, 4), b.put(0x1F, 5), b.put(2, 4);
                     residual(b, {0, 0, 0});
                   }),
                   std::nullopt});
  cases.push_back({"residual method 2 fails", mono_frame([](Bits& b) {
                     b.put(0, 1), b.put(8, 6), b.put(0, 1), b.put(2, 2), b.put(0, 30);
                   }),
                   std::nullopt});
  cases.push_back({"a reserved subframe type fails", mono_frame([](Bits& b) { b.put(0, 1), b.put(2, 6), b.put(0, 33); }),
                   std::nullopt});
  // Sixteen zeros ended by a 1 count as 17 wasted bits, which leaves no bits for a 16-bit sample.
  cases.push_back({"wasted bits as many as the sample size fail",
                   mono_frame([](Bits& b) { b.put(0, 1), b.put(0, 6), b.put(1, 1), b.zeros(16), b.put(1, 1), b.put(0, 8); }),
                   std::nullopt});
  {
    // If the extra rate bytes were not consumed, the checksum and the subframe would be read from
    // the wrong place.
    Bits b = stream(1, 16, 0);
    header(b, 1, 0, 4, 12);
    constant(b, 9, 16);
    footer(b);
    header(b, 1, 0, 4, 13);
    constant(b, 8, 16);
    footer(b);
    cases.push_back({"rate codes with extra bytes are read past", b, Samples{9, 8}});
  }
  {
    // The stream declares two channels, but assignment 0 makes the first frame mono. Its two
    // samples appear once each as 4, 4, followed by one stereo pair 5, 6.
    Bits b = stream(2, 16, 0);
    header(b, 2, 0);
    constant(b, 4, 16);
    footer(b);
    header(b, 1, 1);
    constant(b, 5, 16);
    constant(b, 6, 16);
    footer(b);
    cases.push_back({"frames keep their own channel count", b, Samples{4, 4, 5, 6}});
  }
  {
    Bits b = stream(1, 16, 0);
    // Assignments 0 to 7 are independent channels and 8 to 10 the stereo decorrelations. 11 is the
    // first reserved one.
    header(b, 4, 11);
    constant(b, 0, 16);
    footer(b);
    cases.push_back({"a reserved channel assignment fails", b, std::nullopt});
  }
  {
    // Block size 4095 (code 7, 16-bit size) with partition order 2.
    Bits b = stream(1, 16, 0);
    // Spelled out because the header helper writes only 8-bit sizes. Order 2 asks for four equal
    // partitions, and 4095 does not divide by 4.
    b.put(0x3FFE, 14), b.put(0, 2), b.put(7, 4), b.put(9, 4), b.put(0, 4), b.put(4, 3), b.put(0, 1), b.put(0, 8);
    b.put(4094, 16), b.put(0, 8);
    b.put(0, 1), b.put(8, 6), b.put(0, 1), b.put(0, 2), b.put(2, 4), b.put(0, 64);
    footer(b);
    cases.push_back({"partition order 2 over a block of 4095 fails", b, std::nullopt});
  }
  {
    // A side channel needs 17 bits for 16-bit audio. The side's low bit restores the one lost from
    // mid: 2*0 + 1 = 1, so left is (1 - 1) / 2 = 0 and right is (1 + 1) / 2 = 1.
    Bits b = stream(2, 16, 0);
    header(b, 2, 10);
    constant(b, 0, 16);
    constant(b, -1, 17);
    footer(b);
    cases.push_back({"mid/side: mid 0, side -1", b, Samples{0, 1, 0, 1}});
  }
  {
    // Side is left minus right. Assignment 8 sends left first, so right is 5 - 2 = 3; assignment 9
    // sends side first, so left is 3 + 2 = 5. The 17-bit field must move with the side channel.
    Bits b = stream(2, 16, 0);
    header(b, 1, 8);
    constant(b, 5, 16);
    constant(b, 2, 17);
    footer(b);
    header(b, 1, 9);
    constant(b, 2, 17);
    constant(b, 3, 16);
    footer(b);
    cases.push_back({"left/side and right/side", b, Samples{5, 3, 5, 3}});
  }
  {
    Bits b = stream(1, 16, 0);
    header(b, 2, 0);
    constant(b, 1, 16);
    footer(b);
    header(b, 2, 0);
    constant(b, 2, 16);
    // Ends the data right after the subframe. The second frame is complete but for its checksum,
    // and it vanishes without failing the first.
    b.align();
    cases.push_back({"a last frame cut before its footer is dropped", b, Samples{1, 1}});
  }
  {
    Bits b = mono_frame([](Bits& x) { constant(x, 7, 16); });
    // With no total to stop at, the decoder looks for another frame here, and these bytes do not
    // match the sync pattern.
    b.put(0x49, 8), b.put(0x44, 8), b.put(0x33, 8);
    cases.push_back({"junk after the last frame of an open-ended stream fails", b, std::nullopt});
  }
  {
    // The total of 4 is met by the single frame, so the same three bytes are never parsed.
    Bits b = stream(1, 16, 4);
    header(b, 4, 0);
    constant(b, 7, 16);
    footer(b);
    b.put(0x49, 8), b.put(0x44, 8), b.put(0x33, 8);
    cases.push_back({"a known total stops before the junk", b, Samples{7, 7, 7, 7}});
  }
  {
    Bits b = stream(1, 16, 0, 17);
    cases.push_back({"a STREAMINFO block shorter than 18 bytes fails", b, std::nullopt});
  }
  {
    Bits b = stream(1, 16, 0);
    // Byte 4 is the block header right after the marker, and clearing its top bit promises another
    // block.
    b.bytes[4] = 0x00;  // not the last block, and nothing follows
    cases.push_back({"metadata without a last block fails", b, std::nullopt});
  }
  {
    Bits b = stream(1, 16, 0);
    header(b, 2, 0);
    b.put(0, 1), b.put(8, 6), b.put(0, 1), b.put(0, 2), b.put(0, 4), b.put(0, 4);
    // One more than 2^24, about 2 MB of zeros, with a Rice parameter of 0. The terminating 1 and
    // the footer are present, so the run's length is what fails and not the end of the data.
    b.zeros(16'777'217);
    b.put(1, 1);
    footer(b);
    cases.push_back({"a quotient of more than 2^24 zero bits fails", b, std::nullopt});
  }
  return cases;
}

TEST(FlacStreams, Table) {
  for (const FlacCase& c : flac_cases()) EXPECT_EQ(decode(c.bits), c.expected) << c.name;
}

// The cap is inclusive: one block of 4 samples fits a cap of 4. At 3 the decode fails instead of
// returning a shortened result.
TEST(FlacStreams, SampleCapFails) {
  Bits b = mono_frame([](Bits& x) { constant(x, 1, 16); });
  EXPECT_TRUE(decode(b, 4).has_value());
  EXPECT_FALSE(decode(b, 3).has_value());
}

// 0xA5 is 101 00101, giving 5 and then 5. The four ones that follow read as -1 when signed, and
// the last 12 bits are 1111 0000 0001. That spends all 24 bits, so one more read has no value.
TEST(FlacBits, ReaderAndCodedNumber) {
  const Bytes data{0xA5, 0xFF, 0x01};
  flac::BitReader r(data);
  EXPECT_EQ(r.read(3), 5u);
  EXPECT_EQ(r.read_signed(5), 5);
  EXPECT_EQ(r.read_signed(0), 0);
  EXPECT_EQ(r.read_signed(4), -1);
  EXPECT_EQ(r.read(12), 0xF01u);
  EXPECT_FALSE(r.read(1).has_value());
  // The leading ones of the first byte give the length: eight mean seven bytes follow, and these
  // need not look like continuation bytes. A lone 0x80 counts as a single byte, while 0xE0 needs
  // two more and finds one.
  const Bytes all_ones{0xFF, 1, 2, 3, 4, 5, 6, 7, 9};
  flac::BitReader a(all_ones);
  EXPECT_TRUE(flac::skip_coded_number(a));
  EXPECT_EQ(a.read(8), 9u);
  const Bytes lone{0x80, 0x11};
  flac::BitReader l(lone);
  EXPECT_TRUE(flac::skip_coded_number(l));
  EXPECT_EQ(l.read(8), 0x11u);
  const Bytes cut{0xE0, 0x80};
  flac::BitReader c(cut);
  EXPECT_FALSE(flac::skip_coded_number(c));
}

// Ogg pages: 27-byte header, one segment per 255 bytes.
Bytes page(std::uint32_t serial, const Bytes& body) {
  // Four bytes of marker, then version, flags and an 8-byte position make 14. The serial number
  // follows in little-endian order, and the 8 zeros after it stand for the sequence number and
  // checksum.
  Bytes p{'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(serial >> (8 * i)));
  for (int i = 0; i < 8; ++i) p.push_back(0);
  // A packet ends at the first segment shorter than 255, so a 300-byte body is laced 255, 45 and a
  // 255-byte body 255, 0. The count is one byte, which limits body to 65024 bytes.
  p.push_back(static_cast<std::uint8_t>(body.size() / 255 + 1));
  for (std::size_t n = body.size(); n >= 255; n -= 255) p.push_back(255);
  p.push_back(static_cast<std::uint8_t>(body.size() % 255));
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

// The first page holds the Ogg mapping header and the 42 bytes of marker and STREAMINFO;
// everything after them goes into a second page of the same serial. flac_bytes must therefore have
// at least 42 bytes. The optional page of serial 8 sits between the two, where it would corrupt
// the result if it were not skipped.
Bytes ogg_of(const Bytes& flac_bytes, bool second_stream, std::size_t junk) {
  Bytes head{0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 1};
  head.insert(head.end(), flac_bytes.begin(), flac_bytes.begin() + 42);
  Bytes out = page(7, head);
  if (second_stream) {
    const Bytes other = page(8, Bytes(40, 0xEE));
    out.insert(out.end(), other.begin(), other.end());
  }
  const Bytes rest = page(7, Bytes(flac_bytes.begin() + 42, flac_bytes.end()));
  out.insert(out.end(), rest.begin(), rest.end());
  out.insert(out.end(), junk, 0x55);
  return out;
}

TEST(OggFlac, ExtractsTheFirstStream) {
  const Bits b = mono_frame([](Bits& x) { constant(x, 3, 16); });
  auto plain = core_js::ogg::extract_flac(ogg_of(b.bytes, false, 0));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, b.bytes);
  // A tail of 26 bytes is too short for the 27-byte page header and is ignored. With 27 it is read
  // as a page, and its marker does not match.
  EXPECT_EQ(core_js::ogg::extract_flac(ogg_of(b.bytes, true, 26)), plain);
  EXPECT_FALSE(core_js::ogg::extract_flac(ogg_of(b.bytes, true, 27)).has_value());
  Bytes cut = ogg_of(b.bytes, false, 0);
  // The last page now holds one byte less than its segment table promises.
  cut.pop_back();
  EXPECT_FALSE(core_js::ogg::extract_flac(cut).has_value());
  Bytes not_flac = page(1, Bytes{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0, 0, 0, 0});
  EXPECT_FALSE(core_js::ogg::extract_flac(not_flac).has_value());
}

TEST(OggFlac, DecodeAudioDataScalesByTheDepth) {
  // A 16-bit sample is divided by 32768, so 16384 becomes 0.5 for both the plain and the
  // Ogg-wrapped bytes.
  const Bits b = mono_frame([](Bits& x) { constant(x, 16384, 16); });
  const Bytes ogg = ogg_of(b.bytes, true, 0);
  const auto js_bytes = [](const Bytes& bytes) {
    std::string s = "new Uint8Array([";
    for (std::size_t i = 0; i < bytes.size(); ++i) s += (i ? "," : "") + std::to_string(bytes[i]);
    return s + "])";
  };
  const std::string script = "var c = new AudioContext(); [" + js_bytes(b.bytes) + ", " + js_bytes(ogg) +
                             "].forEach(function (d) { c.decodeAudioData(d).then(function (x) {"
                             " console.log(x.sampleRate, x.length, x.getChannelData(0).join()); }); });";
  EXPECT_EQ(dom_test::run(script), "44100 4 0.5,0.5,0.5,0.5|44100 4 0.5,0.5,0.5,0.5");
}

}  // namespace
