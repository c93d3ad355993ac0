/*
 * Builds movie header and fragment boxes as finished byte vectors, each with its size and type in
 * front. The leaf builders fill a Writer with big-endian fields and pass it to box, and trak nests
 * several of them into one complete track. Runs of zeros cover fields the tests leave unset and
 * keep the later fields at their right offsets.
 */
#pragma once
// Hand-made MP4 boxes for the demuxer and playback tests.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "media_test_support.h"

namespace media_test::mp4 {

inline Bytes mvhd(std::uint8_t version, std::uint32_t timescale, std::uint64_t duration) {
  Writer w;
  w.u8(version).zeros(3);
  // Version 1 widens both times and the duration to 64 bits, while the timescale stays at 32.
  // Version 0 keeps only the low 32 bits of the duration.
  if (version == 1)
    w.u64(0).u64(0).u32(timescale).u64(duration);
  else
    w.u32(0).u32(0).u32(timescale).u32(static_cast<std::uint32_t>(duration));
  w.zeros(80);
  return box("mvhd", w.bytes);
}

inline Bytes tkhd(std::uint8_t version, std::uint32_t track_id, std::uint16_t width, std::uint16_t height) {
  Writer w;
  w.u8(version).zeros(3);
  if (version == 1)
    w.u64(0).u64(0).u32(track_id).u32(0).u64(0);
  else
    w.u32(0).u32(0).u32(track_id).u32(0).u32(0);
  // Width and height are 16.16 fixed point, so 640 is written as 0x02800000.
  w.zeros(8 + 8 + 36).u16(width).u16(0).u16(height).u16(0);
  return box("tkhd", w.bytes);
}

inline Bytes mdhd(std::uint8_t version, std::uint32_t timescale) {
  Writer w;
  w.u8(version).zeros(3);
  if (version == 1)
    w.u64(0).u64(0).u32(timescale).u64(0);
  else
    w.u32(0).u32(0).u32(timescale).u32(0);
  w.zeros(4);
  return box("mdhd", w.bytes);
}

inline Bytes hdlr(std::string_view handler) {
  Writer w;
  w.zeros(8).text(handler).zeros(13);
  return box("hdlr", w.bytes);
}

inline Bytes stsd(std::string_view code) {
  Writer entry;
  // The entry size 86 is the 8-byte header plus the 78 zeros; audio codes get this same body.
  entry.u32(86).text(code).zeros(78);
  Writer w;
  w.zeros(4).u32(1).raw(entry.bytes);
  return box("stsd", w.bytes);
}

inline Bytes trak(std::uint32_t track_id, std::uint32_t timescale, std::string_view handler, std::string_view code,
                  std::uint16_t width = 64, std::uint16_t height = 48) {
  return box("trak", {tkhd(0, track_id, width, height),
                      box("mdia", {mdhd(0, timescale), hdlr(handler),
                                   box("minf", {box("stbl", {stsd(code)})})})});
}

inline Bytes ftyp() {
  Writer w;
  w.text("isom").u32(512).text("isomiso5");
  return box("ftyp", w.bytes);
}

struct RunSample {
  std::uint32_t duration = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  std::int32_t composition = 0;
};

// A trun with every per-sample field (duration, size, flags, composition).
inline Bytes full_trun(std::int32_t data_offset, const std::vector<RunSample>& samples) {
  Writer w;
  // The flags announce a data offset and all four per-sample fields, so the write order below must
  // stay as it is. A composition of -40 goes out as 0xFFFFFFD8.
  w.u32(0x000F01).u32(static_cast<std::uint32_t>(samples.size())).u32(static_cast<std::uint32_t>(data_offset));
  for (const auto& s : samples) w.u32(s.duration).u32(s.size).u32(s.flags).u32(static_cast<std::uint32_t>(s.composition));
  return box("trun", w.bytes);
}

inline Bytes tfdt(std::uint8_t version, std::uint64_t base) {
  Writer w;
  w.u8(version).zeros(3);
  if (version == 1)
    w.u64(base);
  else
    w.u32(static_cast<std::uint32_t>(base));
  return box("tfdt", w.bytes);
}

inline Bytes tfhd(std::uint32_t flags, std::uint32_t track_id, std::initializer_list<std::uint32_t> fields = {}) {
  Writer w;
  // The caller must list the optional fields in flag order, one 32-bit word each; a 64-bit base
  // offset takes two words, high half first.
  w.u32(flags).u32(track_id);
  for (const auto f : fields) w.u32(f);
  return box("tfhd", w.bytes);
}

}  // namespace media_test::mp4
