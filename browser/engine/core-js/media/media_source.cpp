// The media data of SourceBuffers: the top-level walk of appended MP4 and WebM
// bytes, the kept segments, buffered ranges, the assembled stream, range
// removal, and the registry queries by object URL.
#include "core_js/media/media_source.h"

#include <algorithm>
#include <cmath>

#include "core_demux/cluster.h"
#include "core_demux/ebml.h"
#include "core_demux/webm.h"
#include "core_js/host/event_queues.h"

namespace core_js::mse {

namespace {

namespace mp4 = core_demux::mp4;
namespace ebml = core_demux::ebml;
namespace webm = core_demux::webm;
namespace cluster = core_demux::cluster;

constexpr std::uint32_t EBML_HEADER = 0x1A45DFA3;
constexpr double MERGE_GAP = 0.25;

bool is_type(const mp4::FourCc& type, const char (&name)[5]) { return type == mp4::fourcc(name); }

// Adds (s, e) to merged ranges: a start at most 0.25 s after the last end
// extends it (a NaN last end takes e).
void merge_into(Ranges& out, double s, double e) {
  // Only the last range is compared, so callers must add ranges in order of start. Overlap makes
  // the difference negative and merges too: after (0, 5), a range from 5.2 joins it and one from
  // 5.3 starts anew. Taking the larger end keeps a nested range from shortening the outer one.
  if (!out.empty() && s - out.back().second <= MERGE_GAP) {
    double& last = out.back().second;
    last = std::isnan(last) ? e : std::max(last, e);
    return;
  }
  out.emplace_back(s, e);
}

// The pointer refers into the registry vector of the calling thread, so it must not be held across
// anything that adds or removes records.
const MsRecord* record_for_url(std::string_view url) {
  for (const MsRecord& r : registry())
    if (r.object_url == url) return &r;
  return nullptr;
}

// Starts from 0, so a source with nothing buffered yields 0, which duration_for_url treats as no
// duration.
double largest_end(const MsRecord& r) {
  double end = 0;
  for (const SbRecord& b : r.buffers)
    for (const auto& range : b.ranges_secs()) end = std::max(end, range.second);
  return end;
}

// The first buffer whose MIME type begins with the prefix and that holds bytes.
const SbRecord* first_with_data(const MsRecord& r, std::string_view mime_prefix) {
  for (const SbRecord& b : r.buffers)
    if (!b.bytes.empty() && b.mime.starts_with(mime_prefix)) return &b;
  return nullptr;
}

// The empty prefix matches every MIME type, so without a filled video buffer the first buffer
// holding bytes is used, even an audio one.
const SbRecord* video_buffer(const MsRecord& r) {
  const SbRecord* video = first_with_data(r, "video/");
  return video ? video : first_with_data(r, "");
}

}  // namespace

// One list per thread: a record added on one thread can't be found from another.
// end_of_stream_duration uses positions in this list as ids.
std::vector<MsRecord>& registry() {
  thread_local std::vector<MsRecord> REGISTRY;
  return REGISTRY;
}

// ---------------------------------------------------------------------------
// Walking appended bytes

void SbRecord::ingest(std::span<const std::uint8_t> data) {
  // Bytes are kept even once parsing is off, because ranges_secs and assembled then work from the
  // whole buffer. Segments refer to bytes by offset, so data is only ever added at the end here.
  bytes.insert(bytes.end(), data.begin(), data.end());
  if (!parsing) return;
  // Box types sit in bytes 4 to 7, so the choice waits for eight bytes. 2 selects the MP4 walk and
  // 1 the WebM one. While undecided, format stays 0, element_walk is used, and the test is
  // repeated on the next append.
  if (format == 0 && bytes.size() >= 8) {
    const mp4::FourCc type{char(bytes[4]), char(bytes[5]), char(bytes[6]), char(bytes[7])};
    if (is_type(type, "ftyp") || is_type(type, "styp") || is_type(type, "moov") || is_type(type, "moof") ||
        is_type(type, "sidx")) {
      format = 2;
    } else {
      const auto header = ebml::read_element_header(bytes, 0);
      if (!header || header->id == EBML_HEADER || header->id == webm::id::SEGMENT || header->id == webm::id::CLUSTER)
        format = 1;
    }
  }
  if (format == 2) box_walk();
  else element_walk();
}

// Consumes complete top-level boxes from parse_position on and leaves an incomplete one for the
// next append. Data it can't follow clears parsing, after which the buffer is treated as one whole
// stream.
void SbRecord::box_walk() {
  const std::span<const std::uint8_t> buf = bytes;
  const std::uint64_t held = bytes.size();
  std::uint64_t pos = parse_position;
  while (parsing) {
    const auto box = mp4::read_box(buf, pos);
    // Stops at a box that hasn't fully arrived. The test against pos guarantees progress, as a box
    // ending where it starts would loop forever.
    if (!box || box->end <= pos || box->end > held) break;
    if (is_type(box->box_type, "ftyp") || is_type(box->box_type, "styp")) {
      if (!init_pending) {
        init_pending = true;
        init_pending_start = pos;
      }
    } else if (is_type(box->box_type, "moov")) {
      // The init segment reaches back to the pending ftyp or styp: with ftyp at 0 to 24 and moov
      // at 24 to 700, it covers 0 to 700.
      const std::uint64_t start = init_pending ? init_pending_start : pos;
      init_pending = false;
      auto init = mp4::parse_init(buf.subspan(start, box->end - start));
      if (!init) {
        parsing = false;
        break;
      }
      mp4_init = std::move(*init);
      // A second init segment replaces the first, so the bytes as appended no longer match what
      // should play, and assembled must build the stream anew.
      if (init_end > init_start) rebuilt = true;
      init_start = start;
      init_end = box->end;
    } else if (is_type(box->box_type, "moof")) {
      // Fragment times are worked out from the tracks of the moov, so a moof that comes before it
      // can't be placed.
      if (!mp4_init) {
        parsing = false;
        break;
      }
      const auto times = mp4::moof_time_ms(buf, box->payload_start, box->end, mp4_init->tracks);
      if (!times) {
        parsing = false;
        break;
      }
      std::uint64_t segment_end = box->end;
      const auto next = mp4::read_box(buf, box->end);
      // Breaking here leaves pos at the moof, so it is read again with its mdat when more bytes
      // arrive. The pair becomes one segment, and a moof followed by another kind of box is kept
      // alone.
      if (!next) break;
      if (is_type(next->box_type, "mdat")) {
        if (next->end > held) break;
        segment_end = next->end;
      }
      push_segment(pos, segment_end, times->first, times->second);
      pos = segment_end;
      continue;
    }
    pos = box->end;
  }
  parse_position = init_pending ? init_pending_start : pos;
}

void SbRecord::element_walk() {
  const std::span<const std::uint8_t> buf = bytes;
  const std::uint64_t held = bytes.size();
  std::uint64_t pos = parse_position;
  const auto ends_within = [&](const ebml::ElementHeader& h) {
    // Compares by subtraction because data_start + size could overflow for a huge declared size.
    // Testing size against held first keeps the subtraction from wrapping.
    return h.size != ebml::UNKNOWN_SIZE && h.size <= held && h.data_start <= held - h.size;
  };
  while (parsing) {
    const auto h = ebml::read_element_header(buf, pos);
    if (!h) break;
    // Steps into the Segment rather than over it, so its children are walked as top-level elements
    // and its own size doesn't matter.
    if (h->id == webm::id::SEGMENT) {
      pos = h->data_start;
      continue;
    }
    if (h->id == EBML_HEADER) {
      if (h->size == ebml::UNKNOWN_SIZE) {
        parsing = false;
        break;
      }
      if (!ends_within(*h)) break;
      if (!init_pending) {
        init_pending = true;
        init_pending_start = pos;
      }
      pos = h->data_start + h->size;
      continue;
    }
    if (h->id == webm::id::CLUSTER) {
      // The first Cluster after an EBML header closes the init segment, which covers everything
      // from that header up to the Cluster. This comes before the check that the Cluster is
      // complete, so a partly received one already settles the init data and the next walk resumes
      // at the Cluster.
      if (init_pending) {
        init_pending = false;
        if (init_end > init_start) rebuilt = true;
        init_start = init_pending_start;
        init_end = pos;
        if (auto init = webm::parse_init(buf.subspan(init_start, init_end - init_start)))
          timecode_scale = init->timecode_scale == 0 ? 1.0 : static_cast<double>(init->timecode_scale);
      }
      // A Cluster of unknown size has no end to cut at, and one without init data can't be played
      // alone, so either ends the incremental walk.
      if (h->size == ebml::UNKNOWN_SIZE || init_end <= init_start) {
        parsing = false;
        break;
      }
      if (!ends_within(*h)) break;
      const std::uint64_t end = h->data_start + h->size;
      const auto parsed = cluster::parse_cluster(buf, h->data_start, end);
      if (!parsed) {
        parsing = false;
        break;
      }
      if (!parsed->blocks.empty()) {
        // Blocks needn't be in time order, so the whole Cluster is searched for its lowest and
        // highest timecode. A Cluster without blocks is passed over and adds no segment.
        std::int64_t lo = parsed->blocks.front().timecode, hi = lo;
        for (const auto& block : parsed->blocks) {
          lo = std::min(lo, block.timecode);
          hi = std::max(hi, block.timecode);
        }
        // The scale is nanoseconds per tick, and segments hold milliseconds: 2000 ticks at
        // 1,000,000 make 2000 ms.
        push_segment(pos, end, static_cast<double>(lo) * timecode_scale / 1e6,
                     static_cast<double>(hi) * timecode_scale / 1e6);
      }
      pos = end;
      continue;
    }
    if (h->size == ebml::UNKNOWN_SIZE) {
      parsing = false;
      break;
    }
    if (!ends_within(*h)) break;
    pos = h->data_start + h->size;
  }
  // While an init segment still waits for its Cluster, the next walk starts over at the EBML
  // header. The pending flag stays set, so the recorded start doesn't move.
  parse_position = init_pending ? init_pending_start : pos;
}

// t0, t1 and timestamp_offset are in milliseconds, while the append window is in seconds. A
// segment wholly outside the window is dropped before it can displace anything, and one that
// overlaps it only partly is kept whole.
void SbRecord::push_segment(std::uint64_t start, std::uint64_t end, double t0, double t1) {
  if (timestamp_offset != 0) {
    t0 += timestamp_offset;
    t1 += timestamp_offset;
  }
  if (append_window_start * 1000 >= t1 || t0 >= append_window_end * 1000) return;
  const std::size_t before = segments.size();
  // New data replaces each kept segment it overlaps. The comparisons are strict, so 2000 to 4000
  // removes 3000 to 5000 but leaves 0 to 2000, which only touches it.
  std::erase_if(segments, [&](const Segment& kept) { return kept.t0 < t1 && kept.t1 > t0; });
  const bool removed = segments.size() != before;
  // Keeps segments sorted by start time, which both merge_into and assembled rely on.
  const auto at = std::upper_bound(segments.begin(), segments.end(), t0,
                                   [](double t, const Segment& kept) { return t < kept.t0; });
  const bool at_end = at == segments.end();
  segments.insert(at, Segment{start, end, t0, t1});
  // Plain in-order appends leave rebuilt unset, so assembled can return the bytes as they came.
  if (removed || !at_end) rebuilt = true;
}

// ---------------------------------------------------------------------------
// Ranges, assembly and removal

std::optional<std::pair<double, double>> stream_range_secs(std::span<const std::uint8_t> bytes) {
  const auto init = webm::parse_init(bytes);
  if (!init) return std::nullopt;
  // Marks whether a block has been seen, since 0 is a valid timecode and can't stand for none.
  bool any = false;
  std::int64_t lo = 0, hi = 0;
  for (const auto& c : cluster::all_clusters(bytes)) {
    for (const auto& block : c.blocks) {
      lo = any ? std::min(lo, block.timecode) : block.timecode;
      hi = any ? std::max(hi, block.timecode) : block.timecode;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  const double scale = init->timecode_scale == 0 ? 1.0 : static_cast<double>(init->timecode_scale);
  // The declared duration is in ticks: 5000 at a scale of 1,000,000 is 5 seconds. It can lengthen
  // the range past the last block's start, but not shorten it.
  const double declared = init->duration ? *init->duration * scale / 1e9 : 0.0;
  return std::pair{static_cast<double>(lo) * scale / 1e9, std::max(static_cast<double>(hi) * scale / 1e9, declared)};
}

Ranges SbRecord::ranges_secs() const {
  // Without usable segments the whole buffer is read as one WebM stream, giving a single range or
  // none.
  if (!parsing || segments.empty()) {
    if (auto whole = stream_range_secs(bytes)) return {*whole};
    return {};
  }
  Ranges out;
  for (const Segment& s : segments) merge_into(out, s.t0 / 1000, s.t1 / 1000);
  // Block times mark where blocks start, so for WebM the declared duration may extend the last
  // range. Earlier ranges keep their ends.
  if (format != 2 && init_end > init_start) {
    const auto init = webm::parse_init(std::span(bytes).subspan(init_start, init_end - init_start));
    if (init && init->duration && !out.empty()) {
      const double declared = timestamp_offset / 1000 + *init->duration * timecode_scale / 1e9;
      out.back().second = std::max(out.back().second, declared);
    }
  }
  return out;
}

// Returns a copy: either the bytes as appended, or the newest init segment followed by the kept
// segments in time order.
std::vector<std::uint8_t> SbRecord::assembled() const {
  if (!parsing || !rebuilt) return bytes;
  std::vector<std::uint8_t> out(bytes.begin() + static_cast<std::ptrdiff_t>(init_start),
                                bytes.begin() + static_cast<std::ptrdiff_t>(init_end));
  for (const Segment& s : segments)
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(s.start),
               bytes.begin() + static_cast<std::ptrdiff_t>(s.end));
  return out;
}

void SbRecord::remove_range(double s, double e) {
  if (parsing && !segments.empty()) {
    // Only segments lying entirely inside the range go: removing 2 to 4 seconds takes 2000 to 4000
    // ms but keeps 1500 to 2500. The bytes stay, so the offsets of the remaining segments hold.
    std::erase_if(segments, [&](const Segment& seg) { return seg.t0 >= s * 1000 && seg.t1 <= e * 1000; });
    return;
  }
  const auto whole = stream_range_secs(bytes);
  // With no segments to choose from, removal is all or nothing: the range must cover the whole
  // stream. The offsets are reset with the bytes they point into.
  if (!whole || !(s <= whole->first && e >= whole->second)) return;
  bytes.clear();
  segments.clear();
  parse_position = 0;
  init_start = 0;
  init_end = 0;
}

// ---------------------------------------------------------------------------
// Registry queries

Ranges ranges_for_url(std::string_view url) {
  const MsRecord* r = record_for_url(url);
  if (!r) return {};
  Ranges all;
  for (const SbRecord& b : r->buffers) {
    const Ranges ranges = b.ranges_secs();
    all.insert(all.end(), ranges.begin(), ranges.end());
  }
  // Ranges from several buffers are interleaved in time, so they're sorted before merging. The
  // result is their union: 0 to 10 and 0 to 9.8 give 0 to 10.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Ranges out;
  for (const auto& [s, e] : all) merge_into(out, s, e);
  return out;
}

std::optional<double> duration_for_url(std::string_view url) {
  const MsRecord* r = record_for_url(url);
  if (!r) return std::nullopt;
  // A duration on the script object takes precedence if it's finite and positive. NaN, infinity
  // and 0 fall through to the largest buffered end.
  if (r->object.is_object()) {
    if (auto own = vm::obj_get(r->object, "duration")) {
      const double d = own->to_number();
      if (std::isfinite(d) && d > 0) return d;
    }
  }
  const double end = largest_end(*r);
  if (end > 0) return end;
  return std::nullopt;
}

double end_of_stream_duration(std::size_t id) {
  if (id >= registry().size()) return 0;
  return largest_end(registry()[id]);
}

std::optional<std::pair<double, double>> video_size_for_url(std::string_view url) {
  const MsRecord* r = record_for_url(url);
  if (!r) return std::nullopt;
  const SbRecord* b = video_buffer(*r);
  if (!b) return std::nullopt;
  // Dimensions come from the first video track only. If that track lacks a width or height the
  // answer is nullopt, and later tracks aren't tried.
  if (b->mp4_init) {
    for (const auto& t : b->mp4_init->tracks) {
      if (t.kind != mp4::TrackKind::Video) continue;
      if (t.width && t.height) return std::pair{double(*t.width), double(*t.height)};
      break;
    }
    return std::nullopt;
  }
  const auto init = webm::parse_init(b->assembled());
  if (!init) return std::nullopt;
  for (const auto& t : init->tracks) {
    if (t.kind != webm::TrackKind::Video) continue;
    if (t.pixel_width && t.pixel_height) return std::pair{double(*t.pixel_width), double(*t.pixel_height)};
    break;
  }
  return std::nullopt;
}

bool is_media_source_url(std::string_view url) {
  // The prefix alone isn't enough: a record with this URL must also be in the calling thread's
  // registry.
  return url.size() >= 16 && url.starts_with(MEDIA_SOURCE_URL_PREFIX) && record_for_url(url) != nullptr;
}

std::optional<MediaTracks> media_tracks_for_url(std::string_view url) {
  const MsRecord* r = record_for_url(url);
  if (!r) return std::nullopt;
  const SbRecord* video = video_buffer(*r);
  const SbRecord* audio = first_with_data(*r, "audio/");
  // Fails only if neither kind has data. Since video_buffer can fall back to an audio buffer, an
  // audio-only source may supply the same bytes for both.
  if (!video && !audio) return std::nullopt;
  MediaTracks tracks;
  if (video) tracks.video = video->assembled();
  if (audio) tracks.audio = audio->assembled();
  return tracks;
}

}  // namespace core_js::mse
