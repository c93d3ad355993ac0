/*
 * Finds tracks, sample positions and times in MP4 data by walking nested boxes. read_box decodes
 * one header, scan_children steps through siblings with it, and find_box and child look up a box
 * by type on top of that. parse_init reads the moov; its tracks and movie timescale are then
 * passed to all_samples, which lists the samples of the sample tables first and of the fragments
 * after. moof_time_ms works out the time span of one fragment without listing its samples. Times
 * are counted in ticks of a track's timescale and turned into milliseconds at the end.
 */
#include "core_demux/mp4.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core_base/utf8.h"
#include "byte_range_internal.h"

namespace core_demux::mp4 {
namespace {

// Does no bounds check, like be64 and be16: the caller must have shown with fits that the bytes
// are there. Bytes are widened before the shift so that one of 0x80 or more can't reach the sign
// bit of an int.
std::uint32_t be32(Bytes buf, std::uint64_t pos) {
  return (std::uint32_t{buf[pos]} << 24) | (std::uint32_t{buf[pos + 1]} << 16) |
         (std::uint32_t{buf[pos + 2]} << 8) | std::uint32_t{buf[pos + 3]};
}

std::uint64_t be64(Bytes buf, std::uint64_t pos) {
  return (std::uint64_t{be32(buf, pos)} << 32) | be32(buf, pos + 4);
}

std::uint16_t be16(Bytes buf, std::uint64_t pos) {
  return static_cast<std::uint16_t>((buf[pos] << 8) | buf[pos + 1]);
}

// The checked form, for fields whose place depends on flags or versions and that no earlier fits
// call covers.
std::optional<std::uint32_t> read32(Bytes buf, std::uint64_t pos) {
  if (!fits(buf, pos, 4)) return std::nullopt;
  return be32(buf, pos);
}

std::optional<std::uint64_t> read64(Bytes buf, std::uint64_t pos) {
  if (!fits(buf, pos, 8)) return std::nullopt;
  return be64(buf, pos);
}

// Visits the children of [start, end) in order until `visit` returns false or a
// stop rule applies: an unreadable header, a box past the limit, no progress.
template <typename Visit>
void scan_children(Bytes buf, std::uint64_t start, std::uint64_t end, Visit visit) {
  // `end` may lie past the buffer when the parent is cut off, so the smaller of the two bounds the
  // walk.
  const std::uint64_t limit = std::min<std::uint64_t>(buf.size(), end);
  std::uint64_t pos = start;
  while (pos < limit && limit - pos >= 8) {
    const auto box = read_box(buf, pos);
    // Since a box past the limit stops the walk, a visited box lies wholly inside both its
    // parent's range and the buffer.
    if (!box || box->end > limit || box->next <= pos) return;
    if (!visit(*box)) return;
    pos = box->next;
  }
}

std::optional<BoxHeader> child(Bytes buf, const BoxHeader& parent, FourCc type) {
  return find_box(buf, parent.payload_start, parent.end, type);
}

std::optional<std::uint8_t> version_of(Bytes buf, const BoxHeader& box) {
  if (!fits(buf, box.payload_start, 1)) return std::nullopt;
  return buf[box.payload_start];
}

// A 32-bit field at `v1_offset` for version 1 and `v0_offset` otherwise.
std::optional<std::uint32_t> versioned32(Bytes buf, const BoxHeader& box, std::uint64_t v1_offset,
                                         std::uint64_t v0_offset) {
  // Version 1 stores the creation and modification times in 8 bytes instead of 4, which moves the
  // fields behind them by 8. That is why the callers pass 20 and 12 for the same field.
  const auto version = version_of(buf, box);
  if (!version) return std::nullopt;
  return read32(buf, box.payload_start + (*version == 1 ? v1_offset : v0_offset));
}

// The default values stand for a missing or unreadable mvhd: parse_init then reports timescale 0
// and no duration.
struct MovieHeader {
  std::uint32_t timescale = 0;
  std::optional<std::uint64_t> duration;
};

MovieHeader read_mvhd(Bytes buf, const BoxHeader& moov) {
  MovieHeader out;
  const auto mvhd = child(buf, moov, fourcc("mvhd"));
  if (!mvhd) return out;
  const auto version = version_of(buf, *mvhd);
  if (!version) return out;
  const std::uint64_t p = mvhd->payload_start;
  if (*version == 1) {
    // Version 1 has 4 bytes of version and flags, two 8-byte times, the timescale at 20 and an
    // 8-byte duration at 24, hence 32 bytes. With 4-byte times and duration, the other layout
    // needs 20.
    if (!fits(buf, p, 32)) return out;
    out.timescale = be32(buf, p + 20);
    const std::uint64_t d = be64(buf, p + 24);
    // All ones marks an unknown duration, which must stay unset rather than become a huge number
    // of milliseconds.
    if (d != UINT64_MAX) out.duration = d;
  } else {
    if (!fits(buf, p, 20)) return out;
    out.timescale = be32(buf, p + 12);
    const std::uint32_t d = be32(buf, p + 16);
    if (d != UINT32_MAX) out.duration = d;
  }
  return out;
}

// The 16-bit integer part of a 16.16 value `back` bytes before the box end.
std::optional<std::uint32_t> tkhd_dimension(Bytes buf, const BoxHeader& tkhd, std::uint64_t back) {
  // Width and height are the last two 4-byte fields of tkhd, so counting back from the end (8 and
  // 4) works for both versions. A width of 1920.0 is stored as 07 80 00 00, and the first two
  // bytes give 1920. Zero is reported as no dimension.
  if (tkhd.end < back || tkhd.end - back < tkhd.payload_start) return std::nullopt;
  const std::uint64_t pos = tkhd.end - back;
  if (!fits(buf, pos, 2)) return std::nullopt;
  const std::uint32_t value = be16(buf, pos);
  if (value == 0) return std::nullopt;
  return value;
}

TrackKind kind_of(Bytes buf, const BoxHeader& mdia) {
  const auto hdlr = child(buf, mdia, fourcc("hdlr"));
  // The handler code follows 4 bytes of version and flags and 4 more bytes, so it occupies 8 to 12
  // of the payload.
  if (!hdlr || !fits(buf, hdlr->payload_start, 12)) return TrackKind::Other;
  const std::string_view handler(reinterpret_cast<const char*>(buf.data() + hdlr->payload_start + 8), 4);
  if (handler == "vide") return TrackKind::Video;
  if (handler == "soun") return TrackKind::Audio;
  return TrackKind::Other;
}

std::string codec_of(Bytes buf, const BoxHeader& mdia) {
  const auto minf = child(buf, mdia, fourcc("minf"));
  if (!minf) return {};
  const auto stbl = child(buf, *minf, fourcc("stbl"));
  if (!stbl) return {};
  const auto stsd = child(buf, *stbl, fourcc("stsd"));
  // Before the code come version and flags (4), the entry count (4) and the first entry's size
  // (4), so it occupies 12 to 16.
  if (!stsd || !fits(buf, stsd->payload_start, 16)) return {};
  const std::string_view code(reinterpret_cast<const char*>(buf.data() + stsd->payload_start + 12), 4);
  std::string text = core_base::sanitize_utf8(code);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// A track needs tkhd, mdia and mdhd to be usable. Codec, dimensions and kind are optional and fall
// back to an empty string, no value and Other.
std::optional<Mp4Track> read_trak(Bytes buf, const BoxHeader& trak) {
  const auto tkhd = child(buf, trak, fourcc("tkhd"));
  if (!tkhd) return std::nullopt;
  const auto track_id = versioned32(buf, *tkhd, 20, 12);
  if (!track_id) return std::nullopt;
  const auto mdia = child(buf, trak, fourcc("mdia"));
  if (!mdia) return std::nullopt;
  const auto mdhd = child(buf, *mdia, fourcc("mdhd"));
  if (!mdhd) return std::nullopt;
  const auto timescale = versioned32(buf, *mdhd, 20, 12);
  if (!timescale) return std::nullopt;
  Mp4Track track;
  track.codec = codec_of(buf, *mdia);
  track.width = tkhd_dimension(buf, *tkhd, 8);
  track.height = tkhd_dimension(buf, *tkhd, 4);
  track.track_id = *track_id;
  track.timescale = *timescale;
  track.kind = kind_of(buf, *mdia);
  return track;
}

// The track a fragment's tfhd names, else the first video track, else the first.
const Mp4Track* track_for(const std::vector<Mp4Track>& tracks, std::uint32_t track_id) {
  // The callers take nothing but the timescale from the result, so falling back to another track
  // doesn't change the track_id that collect_traf_samples records.
  if (tracks.empty()) return nullptr;
  for (const auto& t : tracks)
    if (t.track_id == track_id) return &t;
  for (const auto& t : tracks)
    if (t.kind == TrackKind::Video) return &t;
  return &tracks.front();
}

// A timescale of 0 is replaced by 1 because it is used as a divisor.
double timescale_of(const Mp4Track& track) { return track.timescale == 0 ? 1.0 : track.timescale; }

// A missing or unreadable tfdt counts as time 0. The value follows 4 bytes of version and flags,
// and takes 8 bytes in version 1 and 4 otherwise.
std::uint64_t base_decode_time(Bytes buf, const BoxHeader& traf) {
  const auto tfdt = child(buf, traf, fourcc("tfdt"));
  if (!tfdt) return 0;
  const auto version = version_of(buf, *tfdt);
  if (!version) return 0;
  if (*version == 1) return read64(buf, tfdt->payload_start + 4).value_or(0);
  return read32(buf, tfdt->payload_start + 4).value_or(0);
}

// The cast to signed turns a sum that wrapped below zero back into a negative time: decode time 0
// with an offset of -100 at timescale 1000 gives -100 ms.
double ms(std::uint64_t ticks, double timescale) {
  return static_cast<double>(static_cast<std::int64_t>(ticks)) * 1000.0 / timescale;
}

// tfhd flags (ISO/IEC 14496-12 8.8.7).
constexpr std::uint32_t TFHD_BASE_DATA_OFFSET = 0x000001;
// Each tfhd flag announces an optional field. Those present follow the track ID in ascending order
// of their bits, 8 bytes for the base data offset and 4 for each other.
constexpr std::uint32_t TFHD_SAMPLE_DESCRIPTION_INDEX = 0x000002;
constexpr std::uint32_t TFHD_DEFAULT_DURATION = 0x000008;
constexpr std::uint32_t TFHD_DEFAULT_SIZE = 0x000010;
constexpr std::uint32_t TFHD_DEFAULT_FLAGS = 0x000020;
// trun flags (8.8.8).
constexpr std::uint32_t TRUN_DATA_OFFSET = 0x000001;
constexpr std::uint32_t TRUN_FIRST_SAMPLE_FLAGS = 0x000004;
// These four flags describe fields repeated in every sample record, while the two above stand for
// fields that come once, ahead of the records.
constexpr std::uint32_t TRUN_DURATION = 0x000100;
constexpr std::uint32_t TRUN_SIZE = 0x000200;
constexpr std::uint32_t TRUN_FLAGS = 0x000400;
constexpr std::uint32_t TRUN_COMPOSITION = 0x000800;
// A bit of a sample's own flags word, not of the trun box flags.
constexpr std::uint32_t SAMPLE_IS_NON_SYNC = 0x10000;

// The bytes one sample record takes: flags 0x000301 give 8, for duration and size, as the data
// offset is not part of a record. The result is 0 when the run relies on defaults alone.
std::uint64_t trun_record_size(std::uint32_t flags) {
  std::uint64_t size = 0;
  for (const std::uint32_t f : {TRUN_DURATION, TRUN_SIZE, TRUN_FLAGS, TRUN_COMPOSITION})
    if (flags & f) size += 4;
  return size;
}

// The duration of one traf's run for moof_time_ms; nothing skips the traf.
std::optional<std::uint64_t> run_duration(Bytes buf, const BoxHeader& trun,
                                          std::optional<std::uint32_t> default_duration) {
  const std::uint64_t p = trun.payload_start;
  if (!fits(buf, p, 8)) return std::nullopt;
  const std::uint32_t flags = be32(buf, p) & 0xFFFFFF;
  const std::uint32_t count = be32(buf, p + 4);
  // An empty run is valid and lasts no time, even without a default duration.
  if (count == 0) return 0;
  if (!(flags & TRUN_DURATION)) {
    if (!default_duration) return std::nullopt;
    // Widened first, since the product of two 32-bit numbers may need 64 bits.
    return std::uint64_t{*default_duration} * count;
  }
  std::uint64_t pos = p + 8;
  if (flags & TRUN_DATA_OFFSET) pos += 4;
  if (flags & TRUN_FIRST_SAMPLE_FLAGS) pos += 4;
  // The duration is the first field of a record, so pos can point straight at it and the other
  // fields just widen the step: with all four present the record is 16 bytes.
  const std::uint64_t record = 4 + trun_record_size(flags & ~TRUN_DURATION);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i, pos += record) {
    const auto d = read32(buf, pos);
    // A run whose records leave the buffer gives nothing rather than a partial sum. As the step is
    // at least 4 bytes, this also ends the loop early for an inflated count.
    if (!d) return std::nullopt;
    total += *d;
  }
  return total;
}

}  // namespace

std::optional<BoxHeader> read_box(Bytes buf, std::uint64_t offset) {
  if (!fits(buf, offset, 8)) return std::nullopt;
  const std::uint32_t size = be32(buf, offset);
  BoxHeader box;
  std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(offset) + 4, 4,
              reinterpret_cast<std::uint8_t*>(box.box_type.data()));
  box.payload_start = offset + 8;
  // Size 1 says that the real size is in the 8 bytes after the type, which makes the header 16
  // bytes long.
  if (size == 1) {
    if (!fits(buf, offset, 16)) return std::nullopt;
    const std::uint64_t large = be64(buf, offset + 8);
    box.payload_start = offset + 16;
    // A 64-bit size can push the end past the integer range, and a wrapped end would look like a
    // valid small one.
    if (large > UINT64_MAX - offset) return std::nullopt;
    box.end = offset + large;
  } else if (size == 0) {
    // Size 0 means that the box runs to the end of the data.
    box.end = buf.size();
  } else {
    box.end = offset + size;
  }
  // Catches sizes too small for the header: size 4 at offset 100 ends at 104, before the payload
  // at 108. It also ensures that `next` lies beyond `offset`, so walks make progress.
  if (box.end < box.payload_start) return std::nullopt;
  box.next = box.end;
  return box;
}

std::optional<BoxHeader> find_box(Bytes buf, std::uint64_t start, std::uint64_t end, FourCc type) {
  std::optional<BoxHeader> found;
  scan_children(buf, start, end, [&](const BoxHeader& box) {
    // Returning false after the first match ends the scan, so a later box of the same type can't
    // replace it.
    if (box.box_type == type) found = box;
    return !found;
  });
  return found;
}

std::optional<Mp4Init> parse_init(Bytes buf) {
  if (buf.size() < 8) return std::nullopt;
  // The scan stops at a box that runs past the buffer, so the moov is found only when the boxes
  // before it are complete.
  const auto moov = find_box(buf, 0, buf.size(), fourcc("moov"));
  if (!moov) return std::nullopt;
  const MovieHeader header = read_mvhd(buf, *moov);
  Mp4Init init;
  init.timescale = header.timescale;
  // Without a timescale the duration can't be converted and stays unset; the tracks are still
  // read.
  if (header.duration && header.timescale != 0)
    init.duration_ms = static_cast<double>(*header.duration) * 1000.0 / header.timescale;
  scan_children(buf, moov->payload_start, moov->end, [&](const BoxHeader& box) {
    if (box.box_type == fourcc("trak") && box.end - box.payload_start >= 8) {
      // An unusable trak is skipped without giving up on the others.
      if (auto track = read_trak(buf, box)) init.tracks.push_back(std::move(*track));
    }
    return true;
  });
  if (init.tracks.empty()) return std::nullopt;
  return init;
}

std::optional<std::pair<double, double>> moof_time_ms(Bytes buf, std::uint64_t payload_start,
                                                      std::uint64_t end,
                                                      const std::vector<Mp4Track>& tracks) {
  // The infinities are neutral for min and max, and if no traf can be used they remain and the
  // final isfinite test returns nothing.
  double start_ms = std::numeric_limits<double>::infinity();
  double end_ms = -std::numeric_limits<double>::infinity();
  scan_children(buf, payload_start, end, [&](const BoxHeader& traf) {
    if (traf.box_type != fourcc("traf")) return true;
    const auto tfhd = child(buf, traf, fourcc("tfhd"));
    // Returning true moves on to the next traf, so a broken one doesn't spoil the span of the
    // others.
    if (!tfhd || !fits(buf, tfhd->payload_start, 8)) return true;
    const std::uint32_t flags = be32(buf, tfhd->payload_start) & 0xFFFFFF;
    const std::uint32_t track_id = be32(buf, tfhd->payload_start + 4);
    std::optional<std::uint32_t> default_duration;
    if (flags & TFHD_DEFAULT_DURATION) {
      // Steps over the optional fields stored before the duration: with flags 0x00000B it lies 8 +
      // 8 + 4 = 20 bytes into the payload.
      std::uint64_t at = tfhd->payload_start + 8;
      if (flags & TFHD_BASE_DATA_OFFSET) at += 8;
      if (flags & TFHD_SAMPLE_DESCRIPTION_INDEX) at += 4;
      default_duration = read32(buf, at);
      if (!default_duration) return true;
    }
    const Mp4Track* track = track_for(tracks, track_id);
    if (!track) return true;
    const double timescale = timescale_of(*track);
    const std::uint64_t base = base_decode_time(buf, traf);
    const auto trun = child(buf, traf, fourcc("trun"));
    if (!trun) return true;
    const auto duration = run_duration(buf, *trun, default_duration);
    if (!duration) return true;
    // Tracks may have different timescales, so the earliest start and latest end are compared in
    // ms, not ticks. A base of 90000 with two samples of 3000 at timescale 90000 spans 1000 to
    // about 1066.7 ms.
    start_ms = std::min(start_ms, ms(base, timescale));
    end_ms = std::max(end_ms, ms(base + *duration, timescale));
    return true;
  });
  if (!std::isfinite(start_ms) || !std::isfinite(end_ms) || start_ms > end_ms) return std::nullopt;
  return std::pair{start_ms, end_ms};
}

namespace {

// A full box's entry table: its entry count and where the entries start, with
// the count cut to the entries the buffer holds (`entry` bytes each), so that
// no count can make a reader walk past the buffer.
struct Table {
  // Offset of the first entry; the 4 bytes just before it are the count.
  std::uint64_t at = 0;
  std::uint64_t count = 0;
};

// `head` is the number of payload bytes before the entries and must end with the count field.
std::optional<Table> table_of(Bytes buf, const BoxHeader& stbl, FourCc type, std::uint64_t head, std::uint64_t entry) {
  const auto box = child(buf, stbl, type);
  if (!box || !fits(buf, box->payload_start, head)) return std::nullopt;
  const std::uint64_t at = box->payload_start + head;
  const std::uint64_t limit = std::min<std::uint64_t>(box->end, buf.size());
  // A box with room for 30 bytes of 12-byte entries yields 2, even if its count says 1000. Callers
  // can then use the unchecked be32 and be64 on any entry below the count.
  const std::uint64_t room = limit > at ? (limit - at) / entry : 0;
  return Table{at, std::min<std::uint64_t>(be32(buf, at - 4), room)};
}

// Where a track's edit list puts its media on the movie's timeline, in ms
// (ISO/IEC 14496-12 8.6.6): leading empty edits delay it, and the first edit
// with media starts at its media time (an encoder's priming samples come
// before 0). 0 without an edit list.
double edit_shift_ms(Bytes buf, const BoxHeader& trak, const Mp4Track& track, std::uint32_t movie_timescale) {
  const auto edts = child(buf, trak, fourcc("edts"));
  const auto elst = edts ? child(buf, *edts, fourcc("elst")) : std::nullopt;
  if (!elst || !fits(buf, elst->payload_start, 8)) return 0;
  // Version 1 has 8-byte duration and media time, other versions 4-byte ones. The 4 bytes that end
  // an entry are not read.
  const bool wide = buf[elst->payload_start] == 1;
  const std::uint64_t entry = wide ? 20 : 12;
  const std::uint64_t at = elst->payload_start + 8;
  const std::uint64_t limit = std::min<std::uint64_t>(elst->end, buf.size());
  const std::uint64_t count = std::min<std::uint64_t>(be32(buf, elst->payload_start + 4),
                                                      limit > at ? (limit - at) / entry : 0);
  // An edit's duration counts in the movie's timescale, but its media time counts in the track's,
  // so the two are converted separately.
  const double movie_scale = movie_timescale == 0 ? 1.0 : movie_timescale;
  double delay_ms = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = at + i * entry;
    const std::uint64_t duration = wide ? be64(buf, e) : be32(buf, e);
    // Both widths are read as signed, so that all ones becomes -1, the mark of an empty edit.
    const std::int64_t media_time = wide ? static_cast<std::int64_t>(be64(buf, e + 8))
                                         : static_cast<std::int64_t>(static_cast<std::int32_t>(be32(buf, e + 4)));
    if (media_time == -1) {
      delay_ms += static_cast<double>(duration) * 1000.0 / movie_scale;
      continue;
    }
    // Stops at the first edit with media. An empty edit of 500 at movie timescale 1000 and then a
    // media time of 1024 at 48000 give 500 - 21.33 = 478.67 ms.
    return delay_ms - static_cast<double>(media_time) * 1000.0 / timescale_of(track);
  }
  return delay_ms;
}

// The samples of one track of a non-fragmented file, from its sample table
// (ISO/IEC 14496-12 8.6-8.7): sizes (stsz or stz2 is not read), chunk offsets
// (stco or co64), samples per chunk (stsc), decode durations (stts),
// composition offsets (ctts) and sync samples (stss; without it every sample
// is a sync sample). Samples whose bytes lie past the buffer are left out.
void collect_table_samples(Bytes buf, const BoxHeader& trak, const Mp4Track& track, std::uint32_t movie_timescale,
                           std::vector<Mp4Sample>& out) {
  const auto mdia = child(buf, trak, fourcc("mdia"));
  const auto minf = mdia ? child(buf, *mdia, fourcc("minf")) : std::nullopt;
  const auto stbl = minf ? child(buf, *minf, fourcc("stbl")) : std::nullopt;
  if (!stbl) return;
  const auto stsz = child(buf, *stbl, fourcc("stsz"));
  // stsz starts with version and flags, the uniform size and the sample count, 4 bytes each, and
  // then the sizes.
  if (!stsz || !fits(buf, stsz->payload_start, 12)) return;
  const std::uint32_t uniform_size = be32(buf, stsz->payload_start + 4);
  const std::uint64_t sizes_at = stsz->payload_start + 12;
  std::uint64_t sample_count = be32(buf, stsz->payload_start + 8);
  // A uniform size of 0 means that each sample has its own 4-byte size, so the count can't exceed
  // the entries in the box.
  if (uniform_size == 0) {
    const std::uint64_t limit = std::min<std::uint64_t>(stsz->end, buf.size());
    sample_count = std::min<std::uint64_t>(sample_count, limit > sizes_at ? (limit - sizes_at) / 4 : 0);
  } else {
    sample_count = std::min<std::uint64_t>(sample_count, buf.size());  // each sample holds at least one byte
  }
  std::optional<Table> offsets = table_of(buf, *stbl, fourcc("stco"), 8, 4);
  // Without a usable stco the offsets are looked for in co64, where they take 8 bytes.
  const bool wide = !offsets;
  if (wide) offsets = table_of(buf, *stbl, fourcc("co64"), 8, 8);
  const auto chunks = table_of(buf, *stbl, fourcc("stsc"), 8, 12);
  const auto times = table_of(buf, *stbl, fourcc("stts"), 8, 8);
  // ctts and stss are read after this test because samples can be listed without them.
  if (!offsets || !chunks || !times || sample_count == 0) return;
  const auto shifts = table_of(buf, *stbl, fourcc("ctts"), 8, 8);
  // Offsets are signed in ctts version 1 and unsigned otherwise, so the same bits may mean -1 or
  // 4294967295.
  const bool signed_shifts = [&] {
    const auto ctts = child(buf, *stbl, fourcc("ctts"));
    return ctts && version_of(buf, *ctts).value_or(0) == 1;
  }();
  const auto syncs = table_of(buf, *stbl, fourcc("stss"), 8, 4);
  const double timescale = timescale_of(track);
  const double shift_ms = edit_shift_ms(buf, trak, track, movie_timescale);

  // The tables are walked once, with cursors that only move forward, so samples must be visited in
  // decode order without skipping any. `sample` and `c` count from 0.
  std::uint64_t sample = 0, decode_time = 0;
  // time_left is the number of samples still to come in the current stts run, and time_delta the
  // ticks that each lasts.
  std::uint64_t time_entry = 0, time_left = 0, time_delta = 0;
  std::uint64_t shift_entry = 0, shift_left = 0;
  std::int64_t shift = 0;
  std::uint64_t sync_entry = 0;
  std::uint64_t chunk_entry = 0, per_chunk = 0;
  for (std::uint64_t c = 0; c < offsets->count && sample < sample_count; ++c) {
    // The stsc entry that covers chunk c + 1 (first chunks are 1-based, ascending).
    while (chunk_entry < chunks->count && be32(buf, chunks->at + chunk_entry * 12) <= c + 1) {
      // per_chunk holds until a later entry takes over: entries starting at chunks 1 and 4 with 3
      // and 2 samples give 3 for chunks 1 to 3 and 2 from chunk 4 on. It is 0 before the first
      // entry applies.
      per_chunk = be32(buf, chunks->at + chunk_entry * 12 + 4);
      ++chunk_entry;
    }
    // The samples of a chunk lie back to back, so one offset per chunk is enough and sizes are
    // added to it.
    std::uint64_t position = wide ? be64(buf, offsets->at + c * 8) : be32(buf, offsets->at + c * 4);
    for (std::uint64_t k = 0; k < per_chunk && sample < sample_count; ++k, ++sample) {
      const std::uint64_t size = uniform_size != 0 ? uniform_size : be32(buf, sizes_at + sample * 4);
      // A loop rather than a single step, to pass over runs with a count of 0. Runs (2, 100) and
      // (1, 50) put the samples at 0, 100 and 200, and a further one at 250; after the last run
      // its delta stays in use.
      while (time_left == 0 && time_entry < times->count) {
        time_left = be32(buf, times->at + time_entry * 8);
        time_delta = be32(buf, times->at + time_entry * 8 + 4);
        ++time_entry;
      }
      if (shifts) {
        while (shift_left == 0 && shift_entry < shifts->count) {
          shift_left = be32(buf, shifts->at + shift_entry * 8);
          const std::uint32_t raw = be32(buf, shifts->at + shift_entry * 8 + 4);
          shift = signed_shifts ? static_cast<std::int32_t>(raw) : static_cast<std::int64_t>(raw);
          ++shift_entry;
        }
        if (shift_left > 0) --shift_left;
      }
      // stss holds ascending sample numbers that start at 1. The cursor skips those already
      // passed, so entries 1 and 31 mark the samples with index 0 and 30.
      bool key = !syncs;
      if (syncs) {
        while (sync_entry < syncs->count && be32(buf, syncs->at + sync_entry * 4) < sample + 1) ++sync_entry;
        key = sync_entry < syncs->count && be32(buf, syncs->at + sync_entry * 4) == sample + 1;
      }
      if (position <= buf.size() && size <= buf.size() - position) {
        const double dts = ms(decode_time, timescale) + shift_ms;
        // Added as doubles, so a negative offset larger than the decode time gives a negative
        // result instead of wrapping.
        const double pts =
            (static_cast<double>(decode_time) + static_cast<double>(shift)) * 1000.0 / timescale + shift_ms;
        out.push_back(Mp4Sample{position, position + size, dts, pts, track.track_id, key});
      }
      // Position, time and cursors advance for samples that were left out too; otherwise the ones
      // after them would get wrong places and times.
      position += size;
      decode_time += time_delta;
      if (time_left > 0) --time_left;
    }
  }
}

}  // namespace

std::vector<Mp4Sample> all_samples(Bytes buf, const Mp4Init& init) {
  std::vector<Mp4Sample> out;
  // A non-fragmented file: every track's sample table, in file order.
  if (const auto moov = find_box(buf, 0, buf.size(), fourcc("moov"))) {
    scan_children(buf, moov->payload_start, moov->end, [&](const BoxHeader& box) {
      if (box.box_type != fourcc("trak")) return true;
      // The trak is parsed again because the sample tables need the box itself, which Mp4Init
      // doesn't keep.
      if (const auto track = read_trak(buf, box)) collect_table_samples(buf, box, *track, init.timescale, out);
      return true;
    });
    // Samples were gathered track by track; sorting by position interleaves them as they lie in
    // the file. It has to happen before fragment samples are appended, which keep their own order.
    std::stable_sort(out.begin(), out.end(), [](const Mp4Sample& a, const Mp4Sample& b) { return a.start < b.start; });
  }
  std::uint64_t pos = 0;
  while (pos < buf.size() && buf.size() - pos >= 8) {
    // Walks the top level without scan_children, which would refuse a moof that runs past the
    // buffer. Such a box also ends this loop, since the next position is beyond the data.
    const auto box = read_box(buf, pos);
    if (!box || box->next <= pos) break;
    if (box->box_type == fourcc("moof")) {
      // A moof running past the buffer is read up to the buffer end.
      scan_children(buf, box->payload_start, box->end, [&](const BoxHeader& traf) {
        // `pos` is the first byte of the moof header, not of its payload, because default data
        // offsets count from there.
        if (traf.box_type == fourcc("traf")) collect_traf_samples(buf, traf, pos, init.tracks, out);
        return true;
      });
    }
    pos = box->next;
  }
  return out;
}

namespace {

// Values for samples whose records lack a field. An absent duration simply counts as 0, but size
// and flags are optional because their absence matters: without a size read_record stops the run,
// and is_keyframe treats missing flags as a sync sample.
struct FragmentDefaults {
  std::uint64_t base = 0;
  std::uint32_t duration = 0;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> flags;
};

// The tfhd's optional fields, in flag order; nothing when one lies outside the buffer.
std::optional<FragmentDefaults> read_tfhd_defaults(Bytes buf, const BoxHeader& tfhd, std::uint32_t flags,
                                                   std::uint64_t moof_start) {
  FragmentDefaults d;
  d.base = moof_start;
  std::uint64_t at = tfhd.payload_start + 8;
  if (flags & TFHD_BASE_DATA_OFFSET) {
    const auto base = read64(buf, at);
    if (!base) return std::nullopt;
    d.base = *base;
    at += 8;
  }
  if (flags & TFHD_SAMPLE_DESCRIPTION_INDEX) {
    // The index itself is not used; the read just confirms that it lies in the buffer before it is
    // stepped over.
    if (!read32(buf, at)) return std::nullopt;
    at += 4;
  }
  if (flags & TFHD_DEFAULT_DURATION) {
    const auto v = read32(buf, at);
    if (!v) return std::nullopt;
    d.duration = *v;
    at += 4;
  }
  if (flags & TFHD_DEFAULT_SIZE) {
    d.size = read32(buf, at);
    if (!d.size) return std::nullopt;
    at += 4;
  }
  if (flags & TFHD_DEFAULT_FLAGS) {
    d.flags = read32(buf, at);
    if (!d.flags) return std::nullopt;
  }
  return d;
}

struct SampleRecord {
  std::uint32_t duration = 0;
  std::uint32_t size = 0;
  // Unset when the run has no per-sample flags, which sends is_keyframe to its fallbacks.
  std::optional<std::uint32_t> flags;
  // Ticks from decode to presentation time, possibly negative.
  std::int32_t composition = 0;
};

// One trun record at `at`; nothing stops the run (a field outside the buffer, or
// no size at all).
std::optional<SampleRecord> read_record(Bytes buf, std::uint64_t at, std::uint32_t run_flags,
                                        const FragmentDefaults& defaults) {
  SampleRecord r;
  // Fields are taken in their stored order: duration, size, flags, composition offset. The bytes
  // consumed have to match trun_record_size, which the caller uses to step to the next record.
  r.duration = defaults.duration;
  if (run_flags & TRUN_DURATION) {
    const auto v = read32(buf, at);
    if (!v) return std::nullopt;
    r.duration = *v;
    at += 4;
  }
  if (run_flags & TRUN_SIZE) {
    const auto v = read32(buf, at);
    if (!v) return std::nullopt;
    r.size = *v;
    at += 4;
  } else if (defaults.size) {
    r.size = *defaults.size;
  } else {
    return std::nullopt;
  }
  if (run_flags & TRUN_FLAGS) {
    r.flags = read32(buf, at);
    if (!r.flags) return std::nullopt;
    at += 4;
  }
  if (run_flags & TRUN_COMPOSITION) {
    const auto v = read32(buf, at);
    if (!v) return std::nullopt;
    // Reinterpreted as signed: 0xFFFFFF9C is -100 ticks.
    r.composition = static_cast<std::int32_t>(*v);
  }
  return r;
}

bool is_keyframe(const SampleRecord& r, std::uint32_t index, std::optional<std::uint32_t> first_flags,
                 const FragmentDefaults& defaults) {
  // A sample's own flags win. Otherwise sample 0 goes by the run's first-sample flags and later
  // ones by the tfhd defaults; if the flags consulted are absent, the sample counts as a keyframe.
  // The value 0x01010000 has the non-sync bit set, 0x02000000 does not.
  if (r.flags) return !(*r.flags & SAMPLE_IS_NON_SYNC);
  if (index == 0) return !(first_flags && (*first_flags & SAMPLE_IS_NON_SYNC));
  return !(defaults.flags && (*defaults.flags & SAMPLE_IS_NON_SYNC));
}

}  // namespace

void collect_traf_samples(Bytes buf, const BoxHeader& traf, std::uint64_t moof_start,
                          const std::vector<Mp4Track>& tracks, std::vector<Mp4Sample>& out) {
  const auto tfhd = child(buf, traf, fourcc("tfhd"));
  if (!tfhd || !fits(buf, tfhd->payload_start, 8)) return;
  const std::uint32_t tfhd_flags = be32(buf, tfhd->payload_start) & 0xFFFFFF;
  const std::uint32_t track_id = be32(buf, tfhd->payload_start + 4);
  const auto defaults = read_tfhd_defaults(buf, *tfhd, tfhd_flags, moof_start);
  // If a declared default lies outside the buffer, the fields after it can't be placed either, so
  // the traf is given up.
  if (!defaults) return;
  const Mp4Track* track = track_for(tracks, track_id);
  if (!track) return;
  const double timescale = timescale_of(*track);
  std::uint64_t decode_time = base_decode_time(buf, traf);
  const auto trun = child(buf, traf, fourcc("trun"));
  if (!trun || !fits(buf, trun->payload_start, 8)) return;
  const std::uint32_t run_flags = be32(buf, trun->payload_start) & 0xFFFFFF;
  const std::uint32_t count = be32(buf, trun->payload_start + 4);
  std::uint64_t at = trun->payload_start + 8;
  std::int64_t data_offset = 0;
  if (run_flags & TRUN_DATA_OFFSET) {
    const auto v = read32(buf, at);
    if (!v) return;
    // The offset is signed, as the data may lie before the base.
    data_offset = static_cast<std::int32_t>(*v);
    at += 4;
  }
  std::optional<std::uint32_t> first_flags;
  if (run_flags & TRUN_FIRST_SAMPLE_FLAGS) {
    first_flags = read32(buf, at);
    if (!first_flags) return;
    at += 4;
  }
  // Data positions are kept signed so that a negative offset clamps at 0; a base
  // beyond any buffer saturates, so nothing past it is recorded.
  const std::int64_t base = static_cast<std::int64_t>(std::min<std::uint64_t>(defaults->base, INT64_MAX / 2));
  // With a moof at 1000, a data offset of 200 and sizes 50 and 70, the samples are [1200, 1250)
  // and [1250, 1320). Both terms are small enough for the sum not to overflow.
  std::int64_t position = base + data_offset;
  const std::uint64_t record_size = trun_record_size(run_flags);
  // A run without per-sample records is backed by nothing in the buffer but
  // its count: it records at most one sample per buffer byte, so a count of
  // 2^32 empty samples cannot exhaust memory. Any run stops once its data
  // position has passed the buffer end, as no later sample can be recorded.
  const std::uint64_t max_samples = record_size == 0 ? buf.size() : UINT64_MAX;
  for (std::uint32_t i = 0; i < count && i < max_samples; ++i, at += record_size) {
    const auto record = read_record(buf, at, run_flags, *defaults);
    // Samples recorded before an unreadable record stay in `out`.
    if (!record) return;
    const std::uint64_t start = static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0));
    if (start > buf.size()) return;
    // Can't wrap, because start is at most the buffer size and the sample size has 32 bits.
    const std::uint64_t end = start + record->size;
    if (end <= buf.size()) {
      // Sign extension before the unsigned sum makes an offset of -100 subtract 100, and ms turns
      // a result below zero back into a negative time.
      out.push_back(Mp4Sample{start, end, ms(decode_time, timescale),
                              ms(decode_time + static_cast<std::uint64_t>(std::int64_t{record->composition}),
                                 timescale),
                              track_id, is_keyframe(*record, i, first_flags, *defaults)});
    }
    // Time and position also move on past a sample that was not recorded, so those after it stay
    // correct.
    decode_time += record->duration;
    // Capping the position before the addition keeps the signed sum from overflowing.
    position = std::min<std::int64_t>(position, INT64_MAX / 2) + record->size;
  }
}

}  // namespace core_demux::mp4
