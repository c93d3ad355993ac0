// media-mse-fuzz --mutate SECONDS [CLIP...]: a mutation run over SourceBuffer
// media records (real MP4 and WebM segments cut at random points, corrupted
// and appended in pieces, then ranged, assembled and removed), the MSE type
// test, WebVTT.parse and the WebVTT timestamp reader. The first byte of an
// input picks the entry; the clips given become seeds of the record entry.
// Every call must return. Meant for a sanitizer build.
#include <cmath>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/media/media_source.h"
#include "core_js/media/webvtt.h"
#include "fuzz_mutate.h"

namespace {

namespace mse = core_js::mse;
namespace webvtt = core_js::webvtt;

const std::string_view PIECES[] = {
    "ftyp", "moov", "moof", "mdat", "styp", "sidx", "\x1a\x45\xdf\xa3", "\x18\x53\x80\x67", "\x1f\x43\xb6\x75",
    "\x01\xff\xff\xff\xff\xff\xff\xff", "\xa3", "\xe7\x81", "\x00\x00\x00\x08", "\xff\xff\xff\xff", "-->", "\n\n",
    "\r\n", "\r", "WEBVTT", "NOTE", "STYLE", "00:01.000", ":", ".", "align:", "line:", "1e308", "nan", "inf",
    "video/webm", "video/mp4", "codecs=", "\"vp9\"", "vp09", "opus", ";", ",", "'", " ", "\xe3\x80\x80"};

void run_record(const std::uint8_t* data, std::size_t size) {
  mse::SbRecord r;
  // Bytes 1 and 2 set the piece length and the removal; the rest is the stream.
  const std::size_t piece = size > 1 ? 1 + data[1] * 37 : 1;
  const double cut = size > 2 ? data[2] / 16.0 : 0;
  r.timestamp_offset = size > 2 && (data[2] & 1) ? 1000.0 * data[2] : 0;
  const std::span<const std::uint8_t> stream(data + std::min<std::size_t>(size, 3), size - std::min<std::size_t>(size, 3));
  for (std::size_t at = 0; at < stream.size(); at += piece) r.ingest(stream.subspan(at, std::min(piece, stream.size() - at)));
  (void)r.ranges_secs();
  (void)r.assembled();
  r.remove_range(cut, cut + 1);
  r.remove_range(0, INFINITY);
  (void)r.assembled();
  (void)mse::stream_range_secs(stream);
}

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: run_record(data, size); break;
    case 1: (void)mse::type_supported(text); (void)mse::quoted_type(text); break;
    case 2: (void)webvtt::parse_cues(text); break;
    default: (void)webvtt::parse_timestamp(text); break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pool = {
      std::string("\x01") + "video/webm; codecs=\"vp9, opus\"",
      std::string("\x01") + "video/mp4;codecs=vp09.00.10.08",
      std::string("\x02") + "WEBVTT\n\nid\n00:01.000 --> 00:02.000 align:start line:-1\nHi\nthere\n\nNOTE x\n\n1:00.5-->2",
      std::string("\x03") + "01:02:03.500",
      std::string("\x00\x10\x05", 3) + "\x1a\x45\xdf\xa3\x80",
  };
  // Clips named after --mutate SECONDS become record seeds (entry byte 0).
  if (argc >= 3 && std::string_view(argv[1]) == "--mutate") {
    for (int i = 3; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      pool.push_back(std::string("\x00\x07\x02", 3) + tolvar_tools::read_all(in));
    }
    return tolvar_tools::mutate_for("media-mse-fuzz", std::atof(argv[2]), std::move(pool), PIECES, run_one);
  }
  return tolvar_tools::fuzz_main("media-mse-fuzz", argc, argv, std::move(pool), PIECES, run_one);
}
