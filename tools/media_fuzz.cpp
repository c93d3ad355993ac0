// media_fuzz: feeds inputs to the MP4 and WebM demuxers, the VP8/VP9 and Opus
// decoders and the playback entry, and checks that every returned byte range
// lies inside the input. Any crash, sanitizer report or failed check ends the
// process abnormally.
//
//   media_fuzz TARGET FILE...                 run each file once
//   media_fuzz TARGET --mutate SECS SEED...   random mutations of the seed files for SECS seconds
//
// TARGET: mp4 (parse_init, all_samples, moof_time_ms), webm (parse_init,
// all_clusters), playback (decode_video_up_to, decode_audio_up_to), packets
// (random packets into the VP8, VP9 and Opus decoders), or all.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core_codec/opus.h"
#include "core_codec/vp9.h"
#include "core_demux/cluster.h"
#include "core_demux/ebml.h"
#include "core_demux/mp4.h"
#include "core_demux/webm.h"
#include "core_video/playback.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Aborting, rather than returning an error, raises SIGABRT, so whatever started the process sees a
// crash. The message goes to standard error first and names the broken rule.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "media_fuzz: check failed: %s\n", what);
    std::abort();
  }
}

void fuzz_mp4(const Bytes& in) {
  const auto init = core_demux::mp4::parse_init(in);
  if (init) check(!init->tracks.empty(), "mp4 init without tracks");
  const core_demux::mp4::Mp4Init empty_init;
  // Input whose init does not parse still goes through the sample walk, with an empty track list,
  // so a failed parse_init does not hide the code behind it.
  for (const auto& s : core_demux::mp4::all_samples(in, init ? *init : empty_init))
    check(s.start <= s.end && s.end <= in.size(), "mp4 sample range outside the input");
  std::uint64_t pos = 0;
  // The walk ends only when read_box returns nothing, so it relies on next lying beyond pos for
  // each box. Only moof boxes met at this top level reach moof_time_ms.
  while (const auto box = core_demux::mp4::read_box(in, pos)) {
    check(box->payload_start <= box->end, "box ends before its payload");
    if (box->box_type == core_demux::mp4::fourcc("moof")) {
      const auto span = core_demux::mp4::moof_time_ms(in, box->payload_start, box->end, init ? init->tracks : empty_init.tracks);
      if (span) check(span->first <= span->second, "moof span reversed");
    }
    pos = box->next;
  }
}

void fuzz_webm(const Bytes& in) {
  const auto init = core_demux::webm::parse_init(in);
  if (init) check(!init->tracks.empty(), "webm init without tracks");
  for (const auto& cluster : core_demux::cluster::all_clusters(in))
    for (const auto& f : cluster.blocks) check(f.start <= f.end && f.end <= in.size(), "frame range outside the input");
  // Each of the first 64 offsets is tried as a header start, wherever the real elements begin, so
  // the reader also meets misaligned bytes. A 10-byte input is tried at offsets 0 to 9.
  for (std::uint64_t pos = 0; pos < std::min<std::uint64_t>(in.size(), 64); ++pos)
    if (const auto h = core_demux::ebml::read_element_header(in, pos)) check(h->data_start <= in.size(), "header past the input");
}

void fuzz_playback(const Bytes& in) {
  const auto frames = core_video::decode_video_up_to(in, 1 << 20, 2000);
  // The width is widened to size_t before multiplying, so the product is not cut to 32 bits. At
  // four bytes per pixel, a 16 by 8 frame must hold 512 bytes.
  for (const auto& f : frames) check(f.rgba.size() == std::size_t{f.width} * f.height * 4, "rgba size");
  const core_video::playback::VideoTimeline timeline(frames);
  // A timeline with at least one frame must answer this lookup, even when its first frame comes
  // later than the time asked for.
  if (!frames.empty()) check(timeline.frame_at(500) != nullptr, "frame_at");
  // Samples are interleaved, so a two-channel chunk must hold an even number of them. The
  // remainder also needs a nonzero channel count.
  for (const auto& c : core_video::decode_audio_up_to(in, 2000))
    check(c.samples.size() % c.channels == 0, "audio samples per channel");
}

void fuzz_packets(const Bytes& in) {
  if (in.empty()) return;
  // The first byte picks the decoder; the rest is split into packets at 0xFF bytes.
  const std::uint8_t pick = in[0] % 4;
  // The list starts with one empty packet, so back() is valid from the start and a one-byte input
  // still decodes an empty packet.
  std::vector<Bytes> packets(1);
  for (std::size_t i = 1; i < in.size(); ++i) {
    // A 0xFF byte opens a new packet and stays as its first byte. After the pick byte, AA BB FF CC
    // FF FF becomes AA BB, FF CC, FF and FF. The size test avoids leaving an empty packet when
    // 0xFF comes first.
    if (in[i] == 0xFF && packets.back().size() > 0) packets.emplace_back();
    packets.back().push_back(in[i]);
  }
  if (pick < 2) {
    // One decoder takes all the packets in order, so state left by a damaged packet is carried
    // into the next.
    auto decoder = core_codec::vp9::Vp9Decoder::for_codec(pick == 0 ? "V_VP8" : "V_VP9");
    check(decoder.has_value(), "vpx init");
    for (const auto& p : packets) {
      const auto frame = decoder->decode(p);
      // A rejected packet is a normal outcome. The outer test passes over decode errors, the inner
      // one over packets that gave no frame.
      if (frame && *frame) check((*frame)->to_rgba().size() == std::size_t{(*frame)->width} * (*frame)->height * 4, "rgba");
    }
  } else {
    // Picks 2 and 3 become 1 and 2 here, and the same value scales the output limit below: 5760
    // samples for pick 2, 11520 for pick 3.
    auto decoder = core_codec::opus::OpusDecoder::create(pick - 1);
    check(decoder.has_value(), "opus init");
    for (const auto& p : packets) {
      const auto pcm = decoder->decode(p);
      if (pcm) check(pcm->size() <= std::size_t{5760} * (pick - 1), "opus buffer");
    }
  }
}

// The tests are independent rather than chained, so "all" sends the same bytes through the four
// targets in turn.
void run_target(const std::string& target, const Bytes& in) {
  if (target == "mp4" || target == "all") fuzz_mp4(in);
  if (target == "webm" || target == "all") fuzz_webm(in);
  if (target == "playback" || target == "all") fuzz_playback(in);
  if (target == "packets" || target == "all") fuzz_packets(in);
}

// A file that cannot be opened comes back as an empty input, just like an empty file.
Bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Applies one to eight random edits to a copy, leaving the seed intact for later rounds. The loop
// stops once an edit has emptied the buffer, because the position is taken modulo its size.
Bytes mutate(const Bytes& seed, std::mt19937_64& rng) {
  Bytes out = seed;
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits && !out.empty(); ++e) {
    const std::size_t at = rng() % out.size();
    switch (rng() % 7) {
      case 0: out[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 1: out[at] = static_cast<std::uint8_t>(rng()); break;
      case 2: out[at] = (rng() % 2) ? 0xFF : 0x00; break;
      case 3: out.resize(at); break;
      // Removes up to 64 bytes, clamped to the end: with 100 bytes, position 90 and a drawn length
      // of 21, only the last ten go.
      case 4: out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                        out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + 1 + rng() % 64)));
        break;
      case 5: {
        const std::size_t from = rng() % out.size();
        const std::size_t len = std::min<std::size_t>(1 + rng() % 64, out.size() - from);
        // The chunk is copied out first because a vector's insert must not be given a range from
        // the same vector.
        const Bytes chunk(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(from + len));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
        break;
      }
      default: {
        // A 32-bit size-like value (box sizes, counts, offsets).
        const std::uint32_t v[] = {0, 1, 7, 8, 16, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, static_cast<std::uint32_t>(rng())};
        const std::uint32_t value = v[rng() % 9];
        // Written most significant byte first, the order MP4 uses, so 8 becomes 00 00 00 08. Near
        // the end of the buffer only the leading bytes that fit are written.
        for (int i = 0; i < 4 && at + i < out.size(); ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: media_fuzz TARGET FILE... | media_fuzz TARGET --mutate SECS SEED...\n";
    return 2;
  }
  const std::string target = argv[1];
  if (std::string(argv[2]) != "--mutate") {
    for (int i = 2; i < argc; ++i) run_target(target, read_file(argv[i]));
    return 0;
  }
  // At least one seed file is required, which keeps the modulo by seeds.size() below from dividing
  // by zero.
  if (argc < 5) return 2;
  const double secs = std::atof(argv[3]);
  std::vector<Bytes> seeds;
  for (int i = 4; i < argc; ++i) seeds.push_back(read_file(argv[i]));
  // The fixed seed makes each run draw the same random sequence; the time limit decides how far
  // into it the run gets.
  std::mt19937_64 rng(0x5eed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    const Bytes& seed = seeds[rng() % seeds.size()];
    // About one input in sixteen ignores the seeds and starts as up to 255 zero bytes. The next
    // line overwrites about half of all inputs shorter than 256 bytes with random data, short
    // mutated seeds included.
    Bytes input = (rng() % 16 == 0) ? Bytes(rng() % 256) : mutate(seed, rng);
    if (input.size() < 256 && rng() % 2) for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    run_target(target, input);
    ++runs;
  }
  std::printf("media_fuzz %s: %llu inputs in %.0f s, no failure\n", target.c_str(), static_cast<unsigned long long>(runs), secs);
  return 0;
}
