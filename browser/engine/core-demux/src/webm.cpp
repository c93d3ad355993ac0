/*
 * Finds the first Segment of a WebM buffer and collects its timing values and track list into a
 * WebmInit. parse_init steps over the elements in front of the Segment, read_segment hands the
 * Info and Tracks payloads to their readers, and parse_track_entry builds one Track from each
 * entry. The readers below the top level go through scan_master, which keeps every child inside
 * its parent and the buffer. Damage inside a master therefore ends only that master's scan, and
 * values read before it are kept. A Segment that yields no track counts as a failure.
 */
#include "core_demux/webm.h"

#include <algorithm>
#include <string_view>

#include "core_base/utf8.h"
#include "core_demux/ebml.h"

namespace core_demux::webm {
namespace {

using ebml::ElementHeader;
using ebml::UNKNOWN_SIZE;

// Scans the children of a master element's payload [start, end): each child of
// known size inside the limit goes to `visit(header, child_end)`; a child of
// unknown size goes to `unknown(header)` and ends the scan, as does one that
// runs past the limit or an unreadable header.
template <typename Visit, typename Unknown>
void scan_master(Bytes buf, std::uint64_t start, std::uint64_t end, Visit visit, Unknown unknown) {
  const std::uint64_t limit = std::min<std::uint64_t>(buf.size(), end);
  std::uint64_t pos = start;
  while (pos < limit) {
    const auto child = ebml::read_element_header(buf, pos);
    if (!child) return;
    // With no size there is no way to tell where the next sibling starts, so the scan can't go on.
    if (child->size == UNKNOWN_SIZE) {
      unknown(*child);
      return;
    }
    // Comparing the size with the room left avoids a sum that could overflow. With limit 100 and
    // data_start 98, size 2 passes and size 3 is refused. The second test catches an empty child
    // whose data starts at 101, since 0 > 0 is false in the first.
    if (child->size > limit - std::min(limit, child->data_start) || child->data_start > limit) return;
    const std::uint64_t child_end = child->data_start + child->size;
    visit(*child, child_end);
    pos = child_end;
  }
}

template <typename Visit>
void scan_master(Bytes buf, std::uint64_t start, std::uint64_t end, Visit visit) {
  scan_master(buf, start, end, visit, [](const ElementHeader&) {});
}

std::optional<std::uint64_t> unsigned_of(Bytes buf, const ElementHeader& e) {
  return ebml::read_unsigned(buf, e.data_start, e.size);
}

// Builds a view from the header without a bounds check, so call it only with headers passed to
// `visit`, whose payload scan_master has bounded. Only trailing NULs are dropped; one inside the
// text stays.
std::string text_of(Bytes buf, const ElementHeader& e) {
  const std::string_view raw(reinterpret_cast<const char*>(buf.data() + e.data_start), e.size);
  std::string text = core_base::sanitize_utf8(raw);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// When an element repeats, the last one counts. A timecode scale that can't be read leaves the
// earlier value in place.
void read_info(Bytes buf, std::uint64_t start, std::uint64_t end, WebmInit& init) {
  scan_master(
      buf, start, end,
      [&](const ElementHeader& e, std::uint64_t) {
        if (e.id == id::DURATION) init.duration = ebml::read_float(buf, e.data_start, e.size);
        if (e.id == id::TIMECODE_SCALE) {
          if (const auto scale = unsigned_of(buf, e)) init.timecode_scale = *scale;
        }
      },
      [&](const ElementHeader& e) {
        // A last Duration of unknown size has no readable value, so it also cancels an earlier
        // one.
        if (e.id == id::DURATION) init.duration.reset();
      });
}

void read_video(Bytes buf, std::uint64_t start, std::uint64_t end, Track& track) {
  scan_master(
      buf, start, end,
      [&](const ElementHeader& e, std::uint64_t) {
        if (e.id == id::PIXEL_WIDTH) track.pixel_width = unsigned_of(buf, e);
        if (e.id == id::PIXEL_HEIGHT) track.pixel_height = unsigned_of(buf, e);
      },
      [&](const ElementHeader& e) {
        if (e.id == id::PIXEL_WIDTH) track.pixel_width.reset();
        if (e.id == id::PIXEL_HEIGHT) track.pixel_height.reset();
      });
}

void read_audio(Bytes buf, std::uint64_t start, std::uint64_t end, Track& track) {
  scan_master(
      buf, start, end,
      [&](const ElementHeader& e, std::uint64_t) {
        if (e.id == id::CHANNELS) track.channels = unsigned_of(buf, e);
        if (e.id == id::SAMPLING_FREQUENCY) track.sampling_frequency = ebml::read_float(buf, e.data_start, e.size);
      },
      [&](const ElementHeader& e) {
        if (e.id == id::CHANNELS) track.channels.reset();
        if (e.id == id::SAMPLING_FREQUENCY) track.sampling_frequency.reset();
      });
}

// Keeps tracks in file order and drops entries without a track number, so an index into
// init.tracks counts only the kept ones.
void read_tracks(Bytes buf, std::uint64_t start, std::uint64_t end, WebmInit& init) {
  scan_master(buf, start, end, [&](const ElementHeader& e, std::uint64_t e_end) {
    if (e.id != id::TRACK_ENTRY) return;
    if (auto track = parse_track_entry(buf, e.data_start, e_end)) init.tracks.push_back(std::move(*track));
  });
}

WebmInit read_segment(Bytes buf, const ElementHeader& segment) {
  WebmInit init;
  // A Segment still being written or only partly loaded is read as far as the buffer goes. With
  // 1000 bytes, data_start 40 and size 5000, 5000 exceeds the 960 left and end becomes 1000.
  const std::uint64_t end = segment.size == UNKNOWN_SIZE || segment.size > buf.size() - std::min<std::uint64_t>(buf.size(), segment.data_start)
                                ? buf.size()
                                : segment.data_start + segment.size;
  // A child of unknown size, such as a live Cluster, ends this scan, so Info and Tracks are found
  // only in front of it.
  scan_master(buf, segment.data_start, end, [&](const ElementHeader& e, std::uint64_t e_end) {
    if (e.id == id::INFO) read_info(buf, e.data_start, e_end, init);
    if (e.id == id::TRACKS) read_tracks(buf, e.data_start, e_end, init);
  });
  return init;
}

}  // namespace

// Fails only when no usable track number remains; an unknown or missing type still gives a track,
// of kind Other.
std::optional<Track> parse_track_entry(Bytes buf, std::uint64_t start, std::uint64_t end) {
  Track track;
  std::optional<std::uint64_t> number;
  std::uint64_t track_type = 0;  // 0 (absent) is no known kind
  scan_master(
      buf, start, end,
      [&](const ElementHeader& e, std::uint64_t e_end) {
        switch (e.id) {
          case id::TRACK_NUMBER: number = unsigned_of(buf, e); break;
          case id::TRACK_TYPE: track_type = unsigned_of(buf, e).value_or(0); break;
          case id::CODEC_ID: track.codec_id = text_of(buf, e); break;
          case id::VIDEO: read_video(buf, e.data_start, e_end, track); break;
          case id::AUDIO: read_audio(buf, e.data_start, e_end, track); break;
          default: break;
        }
      },
      [&](const ElementHeader& e) {
        if (e.id == id::TRACK_NUMBER) number.reset();
        if (e.id == id::TRACK_TYPE) track_type = 0;
      });
  if (!number) return std::nullopt;
  track.number = *number;
  track.kind = track_type == 1 ? TrackKind::Video : track_type == 2 ? TrackKind::Audio : TrackKind::Other;
  return track;
}

std::optional<WebmInit> parse_init(Bytes buf) {
  std::uint64_t pos = 0;
  while (pos < buf.size()) {
    const auto e = ebml::read_element_header(buf, pos);
    if (!e) return std::nullopt;
    // Tested before the size check below, because a Segment may have unknown size or run past the
    // buffer, while other top-level elements must be complete to be stepped over.
    if (e->id == id::SEGMENT) {
      WebmInit init = read_segment(buf, *e);
      if (init.tracks.empty()) return std::nullopt;
      return init;
    }
    if (e->size == UNKNOWN_SIZE || e->size > buf.size() - std::min<std::uint64_t>(buf.size(), e->data_start))
      return std::nullopt;
    pos = e->data_start + e->size;
  }
  return std::nullopt;
}

}  // namespace core_demux::webm
