#pragma once
// Media Source Extensions: the thread's registry of MediaSource records, one
// media-data record per SourceBuffer (the appended bytes, the segments found
// in them, buffered ranges, the stream handed to playback), the script objects
// (`MediaSource`, SourceBuffer, TimeRanges), their event queue hook and the
// registry queries of media elements and the page pipeline.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_demux/mp4.h"
#include "core_js/values/vm.h"

namespace core_js::mse {

using value_repr::NativeResult;
using value_repr::Value;

// The prefix of every Media Source object URL.
inline constexpr std::string_view MEDIA_SOURCE_URL_PREFIX = "blob:tolvar-mse-";
// The prefix of the object URLs of every other object.
inline constexpr std::string_view OPAQUE_URL_PREFIX = "blob:tolvar-opaque-";
// Appended bytes are never evicted, so one SourceBuffer holds at most this many.
inline constexpr std::size_t SOURCE_BUFFER_LIMIT = std::size_t{256} << 20;

using Ranges = std::vector<std::pair<double, double>>;

// One media segment: its bytes [start, end) in the record and its time span in ms.
struct Segment {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  double t0 = 0;
  double t1 = 0;
};

// The media data of one SourceBuffer.
struct SbRecord {
  bool init_pending = false;
  std::uint64_t init_pending_start = 0;
  std::optional<core_demux::mp4::Mp4Init> mp4_init;
  std::string mime;
  std::vector<std::uint8_t> bytes;
  std::vector<Segment> segments;  // ascending t0
  std::uint64_t parse_position = 0;
  std::uint64_t init_start = 0;
  std::uint64_t init_end = 0;
  double timecode_scale = 1'000'000;  // ns per WebM timecode unit
  double timestamp_offset = 0;        // ms
  double append_window_start = 0;     // s
  double append_window_end = std::numeric_limits<double>::infinity();  // s
  bool parsing = true;
  bool rebuilt = false;
  std::uint8_t format = 0;  // 0 not yet determined, 1 WebM, 2 MP4

  // Appends the bytes and walks what is complete of them.
  void ingest(std::span<const std::uint8_t> data);
  // Keeps one media segment: window test, overlap removal, insertion by t0.
  void push_segment(std::uint64_t start, std::uint64_t end, double t0, double t1);
  // The buffered ranges in seconds.
  Ranges ranges_secs() const;
  // The byte stream for playback: as appended, or rebuilt from the kept segments.
  std::vector<std::uint8_t> assembled() const;
  // `remove(s, e)` in seconds.
  void remove_range(double s, double e);

 private:
  void box_walk();
  void element_walk();
};

// One MediaSource: its object URL (empty until made), its SourceBuffers in
// `addSourceBuffer` order and its script object.
struct MsRecord {
  std::string object_url;
  std::vector<SbRecord> buffers;
  Value object;
};

// REGISTRY: the thread's MediaSource records; the index is the MediaSource id.
std::vector<MsRecord>& registry();
// A new script session starts: the records, the opaque URL counter and the
// queued MSE events of the previous document are dropped.
void reset_for_new_document();

// The time span in seconds of a whole WebM byte stream; nothing for anything else.
std::optional<std::pair<double, double>> stream_range_secs(std::span<const std::uint8_t> bytes);

// Registry queries by object URL (the first record whose URL equals the text).
Ranges ranges_for_url(std::string_view url);
std::optional<double> duration_for_url(std::string_view url);
std::optional<std::pair<double, double>> video_size_for_url(std::string_view url);
// The largest buffered end of a MediaSource's buffers (0 when none or unknown).
double end_of_stream_duration(std::size_t id);

// Whether the text is the object URL of a registered MediaSource.
bool is_media_source_url(std::string_view url);

// The assembled bytes of a MediaSource's tracks.
struct MediaTracks {
  std::optional<std::vector<std::uint8_t>> video;
  std::optional<std::vector<std::uint8_t>> audio;
};

// None when the URL names no MediaSource or none of its buffers holds data.
// Video: the first buffer whose MIME type begins "video/" and holds data, else
// the first that holds data; audio: the first "audio/" buffer that holds data.
std::optional<MediaTracks> media_tracks_for_url(std::string_view url);

// ---------------------------------------------------------------------------
// Script side

// Whether `isTypeSupported` and `addSourceBuffer` accept the MIME type.
bool type_supported(std::string_view type);
// The type in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted_type(std::string_view type);

// The MediaSource id of an object with an own numeric `__mse_id`.
std::optional<std::size_t> mse_id_of(const Value& v);
// (MediaSource id, SourceBuffer index) of an object that also has `__sb_ix`.
std::optional<std::pair<std::size_t, std::size_t>> sb_index_of(const Value& v);

// A TimeRanges object {length, __ranges (flat start, end list), start, end}.
Value make_time_ranges(const Ranges& ranges);
// Sets an own property of an object; anything else is left alone.
void set_prop(const Value& target, std::string_view key, Value value);

// The `MediaSource` constructor object {__construct__, isTypeSupported}.
Value media_source_global();
// Stores `MediaSource` and the object-URL natives of `URL` in the global table.
void install(vm::Globals& globals);
// A `src` was set to `text` on some element: attach the MediaSource it names.
void notify_media_src_set(std::string_view text);
// Just before the event loop delivers an MSE event: "updateend" clears
// `updating` and refreshes a SourceBuffer's `buffered`.
void prepare_fire(const Value& target, std::string_view type);

NativeResult create_object_url(const Value& self, std::span<const Value> args);

}  // namespace core_js::mse
