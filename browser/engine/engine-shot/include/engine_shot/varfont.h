#pragma once
// Static instances of TrueType variable fonts: a fresh sfnt file cut at chosen
// axis values, with outlines moved by their glyph variations, horizontal
// metrics rebuilt and the variation tables dropped. Also the sfnt table
// directory and assembly, the range of a variation axis and the Apple
// tracking curve. Instances are cached process-wide.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine_shot::varfont {

using Tag = std::array<std::uint8_t, 4>;

// One axis setting: only 4-byte tags take effect.
struct AxisSetting {
  std::string tag;
  float value = 0;
};

// One record of an sfnt table directory.
struct TableEntry {
  std::size_t offset = 0;
  Tag tag{};
  std::size_t length = 0;
};

// A tracking curve: (point size, tracking value) ascending by size, and the
// font's units per em.
struct TrakCurve {
  std::vector<std::pair<float, float>> points;
  float units_per_em = 0;
};

// A varied simple glyph on its way to encoding.
struct Outline {
  struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool on_curve = false;
  };
  std::vector<Point> points;
  std::vector<std::uint16_t> end_points;
};

// A static instance through the process-wide cache. Entries are keyed by the
// key text together with a digest of the font bytes, so two fonts asked for
// under one key never share an instance. Failures are cached as absent.
std::optional<std::vector<std::uint8_t>> instance_cached(std::span<const std::uint8_t> font,
                                                         std::string_view key,
                                                         std::span<const AxisSetting> settings);

// A static instance, uncached: nothing for a non-variable or malformed font.
std::optional<std::vector<std::uint8_t>> instance(std::span<const std::uint8_t> font,
                                                  std::span<const AxisSetting> settings);

// (minimum, default, maximum) of the first variation axis with the tag.
std::optional<std::array<float, 3>> axis_range(std::span<const std::uint8_t> font, std::string_view tag);

// The horizontal normal-track curve of the font's "trak" table.
std::optional<TrakCurve> trak_table(std::span<const std::uint8_t> font);

// The table directory at the start of the data, or nothing when any record
// lies outside the data.
std::optional<std::vector<TableEntry>> tables(std::span<const std::uint8_t> font);

// Assembles an sfnt file from (tag, data) tables, sorted by tag.
std::vector<std::uint8_t> build_sfnt(std::vector<std::pair<Tag, std::vector<std::uint8_t>>> tables);

// The TrueType glyf record of a simple outline (no instructions), unpadded.
std::vector<std::uint8_t> encode_simple(const Outline& outline);

// Tag from text; nothing unless exactly 4 bytes.
std::optional<Tag> make_tag(std::string_view text);

}  // namespace engine_shot::varfont
