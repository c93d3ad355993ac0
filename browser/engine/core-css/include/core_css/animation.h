#pragma once
// CSS animations sampled at one time: @keyframes parsing, an element's first
// animation read from its computed properties, progress with fill, direction
// and iteration parity, easing, and interpolation of value texts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core_css::animation {

struct Timing {
  enum class Kind : std::uint8_t { Linear = 0, CubicBezier = 1, Steps = 2 };
  Kind kind = Kind::CubicBezier;
  // CubicBezier control points (ease by default).
  float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1.0f;
  // Steps: count, and true for jump-start.
  std::uint32_t steps = 1;
  bool start = false;

  static Timing linear();
  static Timing cubic_bezier(float x1, float y1, float x2, float y2);
  static Timing step(std::uint32_t count, bool start);
  static Timing ease() { return cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f); }

  // A timing-function text: the seven keywords, cubic-bezier(...), steps(...);
  // anything else is ease.
  static Timing parse(std::string_view text);
  // Eases a fraction x (cubic-bezier by a fixed 20-step bisection, unclamped).
  float apply(float x) const;

  bool operator==(const Timing&) const = default;
};

struct Keyframe {
  float offset = 0.0f;  // 0..1
  std::vector<std::pair<std::string, std::string>> decls;  // names lower-cased
};

struct Keyframes {
  std::string name;
  std::vector<Keyframe> frames;  // sorted by offset, ties in source order
};

using KeyframesMap = std::unordered_map<std::string, Keyframes>;

struct Animation {
  std::string name;
  Timing timing = Timing::ease();
  float duration_ms = 0.0f;
  float delay_ms = 0.0f;
  float iterations = 1.0f;  // +inf for "infinite"
  std::uint8_t direction = 0;  // 0 normal, 1 reverse, 2 alternate, 3 alternate-reverse
  std::uint8_t fill = 0;       // 0 none, 1 forwards, 2 backwards, 3 both
};

// Returns a copy of a property's value, or nothing.
using PropertyGetter = std::function<std::optional<std::string>(std::string_view)>;

// Every @keyframes (also -webkit-/-moz-) rule of a style-sheet text by name; a
// later rule of the same name replaces an earlier one.
KeyframesMap parse_keyframes(std::string_view css);

// The element's first animation, or nothing when it has none (no name, "none").
std::optional<Animation> animation_from(const PropertyGetter& get);

// (property, value) pairs of the animation at time t (ms); empty when the
// animation has no effect then.
std::vector<std::pair<std::string, std::string>> sample(const Animation& anim,
                                                        const Keyframes& keyframes, float t_ms);

// Directed progress within the current iteration at time t (ms), or nothing.
std::optional<float> progress_at(const Animation& anim, float t_ms);

// Helpers.
std::string first_token(std::string_view text);
std::optional<float> parse_time_ms(std::string_view text);
float parse_iterations(std::string_view text);
std::uint8_t parse_direction(std::string_view text);
std::uint8_t parse_fill(std::string_view text);

// Interpolation of value texts.
struct NumberWithUnit {
  float value = 0.0f;
  std::string unit;  // ASCII-lowercased, may be empty
};
struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};
using FunctionList = std::vector<std::pair<std::string, std::vector<std::string>>>;

std::string interpolate(std::string_view from, std::string_view to, float t);
std::optional<NumberWithUnit> parse_number_with_unit(std::string_view text);
std::optional<Rgba> parse_rgba(std::string_view text);
std::optional<FunctionList> split_functions(std::string_view text);
// The comma-separated parts of a text that parse as numbers (others skipped).
std::vector<float> comma_numbers(std::string_view text);

}  // namespace core_css::animation
