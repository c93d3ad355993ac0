#pragma once
// Timed-text cues: the cue objects that `VTTCue` builds and `WebVTT.parse`
// reads from WebVTT text, and the text tracks with their cue lists that media
// elements hand out through `addTextTrack`. All of them are plain script
// objects; nothing here becomes active or fires an event.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::webvtt {

using value_repr::NativeResult;
using value_repr::Value;

// A cue object {id, startTime, endTime, text, align, line, __vttcue}; the
// settings text sets `align` and `line` (later settings win).
Value make_cue(std::string_view id, std::string_view text, std::string_view settings, double start, double end);

// Seconds of a WebVTT timestamp: "[h:]m:s.fff" with two or three pieces and a
// fraction; nothing for any other form. Pieces are not range-checked.
std::optional<double> parse_timestamp(std::string_view text);

// The cues of a WebVTT source, in source order; unreadable blocks are left out.
std::vector<Value> parse_cues(std::string_view source);

// `new VTTCue(startTime, endTime, text)`: numbers only for the times.
NativeResult vttcue_ctor(const Value& self, std::span<const Value> args);
// `WebVTT.parse(source)`: a new array of cues.
NativeResult webvtt_parse(const Value& self, std::span<const Value> args);

// Inserts `VTTCue`, `TextTrackCue` and `WebVTT` into the global name table.
void install(vm::Globals& globals);

// A text track {kind, label, language, mode, id, __cuearr, cues, activeCues,
// addCue, removeCue, addEventListener, removeEventListener}.
Value make_text_track(std::string_view kind, std::string_view label, std::string_view language);
// A cue list over `array` (shared), synchronised once.
Value make_cue_list(const Value& array);
// Mirrors the list's `__cues` array into `length` and its numbered members;
// members at or past the new length stay as they were.
void sync_len(const Value& list);

NativeResult add_cue(const Value& self, std::span<const Value> args);
NativeResult remove_cue(const Value& self, std::span<const Value> args);
NativeResult get_cue_by_id(const Value& self, std::span<const Value> args);

// The kind, label and language `addTextTrack` makes its track from.
struct TrackNames {
  std::string kind;
  std::string label;
  std::string language;
};
TrackNames text_track_names(std::span<const Value> args);

}  // namespace core_js::webvtt
