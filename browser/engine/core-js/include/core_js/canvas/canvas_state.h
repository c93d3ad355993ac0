#pragma once
// The script side of 2D canvases: the drawing-state properties script assigned
// to each canvas's context, their saved copies, the drawing operations recorded
// for each canvas (which the page pipeline rasterises), the canvas font and
// colour texts and the immediate replay of one canvas.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/values/value_repr.h"
#include "core_layout/canvas.h"

namespace core_js::vm {

using value_repr::Value;

// A canvas's state list: (member, value) in first-assignment order, each name once.
using CanvasStateList = std::vector<std::pair<std::string, Value>>;

// The pixels of the last immediate replay, kept while nothing was recorded or
// cleared on any canvas since (reading the same drawing twice replays once).
struct CanvasRasterCache {
  core_dom::NodeId canvas;
  value_repr::DocHandle document;
  std::uint64_t generation = 0;
  std::uint32_t width = 0, height = 0;
  core_layout::canvas::SharedPixels pixels;
};

struct CanvasRegistries {
  // Canvas element id -> its state list.
  std::map<core_dom::NodeId, CanvasStateList> CANVAS_STATE;
  // Canvas element id -> the copies of the state list save() pushed, newest last.
  std::map<core_dom::NodeId, std::vector<CanvasStateList>> CANVAS_STATE_STACK;
  // Canvas element id -> the recorded operations, oldest first.
  std::map<core_dom::NodeId, std::vector<core_layout::canvas::CanvasOp>> CANVAS_OPS;
  // Moves on at every change of CANVAS_OPS made through the functions below.
  std::uint64_t OPS_GENERATION = 0;
  CanvasRasterCache RASTER_CACHE;
  // The gradients and patterns scripts made, by the id their objects hold;
  // a style assignment records a copy of the paint as it is then.
  std::vector<std::shared_ptr<core_layout::canvas::Paint>> PAINTS;
  // Canvas element id -> for its fill style [0] and stroke style [1], the
  // gradient the last recorded copy was taken from and its stop count then. A
  // gradient stays live until it paints: a drawing call records a fresh copy
  // when stops were added since.
  std::map<core_dom::NodeId, std::array<std::pair<const core_layout::canvas::Paint*, std::size_t>, 2>> STYLE_COPIES;
  // The paths of the Path2D objects scripts made, by the id their objects
  // hold; drawing with one records a copy of the path as it is then.
  std::vector<std::shared_ptr<core_layout::canvas::PathOps>> PATHS;
  // The canvases whose pixels scripts may no longer read: a picture of
  // another origin was drawn on them.
  std::set<core_dom::NodeId> TAINTED;
};
CanvasRegistries& canvas_registries();

// A canvas's operation list holds at most this many operations; later ones are dropped.
inline constexpr std::size_t CANVAS_OPS_LIMIT = 200'000;

// The state member `name` of the canvas: the stored value, else the default of
// a fresh context ("10px sans-serif" for font, 1 for lineWidth, ...), else none.
std::optional<Value> canvas_state(core_dom::NodeId canvas, std::string_view name);
// As above for a canvas context value; none for any other value.
std::optional<Value> canvas_state(const Value& ctx, std::string_view name);
// Replaces the value of an existing state member in place, else appends it.
void canvas_state_set(core_dom::NodeId canvas, std::string_view member, Value value);
// save(): pushes a copy of the canvas's state list (empty when it has none).
void canvas_state_save(core_dom::NodeId canvas);
// restore(): pops the newest copy into the state list; nothing when none is saved.
void canvas_state_restore(core_dom::NodeId canvas);

// Appends one operation to the canvas's list, creating the list on first use,
// without touching the paint epoch (the page pipeline's tests seed lists so).
void canvas_ops_push(core_dom::NodeId canvas, core_layout::canvas::CanvasOp op);
// Removes the canvas's operation list (the canvas is blank again).
void canvas_ops_erase(core_dom::NodeId canvas);
// The recording step of every drawing call: moves `paint_epoch` on by one, then
// appends the operation unless the list already holds CANVAS_OPS_LIMIT.
void canvas_record(std::uint64_t& paint_epoch, core_dom::NodeId canvas, core_layout::canvas::CanvasOp op);

// The canvas serialisation of a colour: "#" and six lower-case hex digits when
// opaque, else "rgba(r, g, b, a)" with the alpha rounded to two decimals
// (halves away from zero, shortest form); none when the text is not a colour.
std::optional<std::string> serialize_canvas_color(std::string_view text);

// A canvas font text: the pixel size and the family. The size comes from the
// first white-space piece that is a number followed by "px", else by an
// absolute unit ("12pt" gives 16), else 10; it is not validated. The family is
// the text between the first "px" (else "pt") and the next one, trimmed and
// stripped of quotes at its ends; "sans-serif" when that leaves nothing.
struct CanvasFont {
  float size = 10.0f;
  std::string family = "sans-serif";
  // From the words before the size: "bold"/"bolder" 700, "lighter" 100, a
  // number 1..1000 itself; "italic" or "oblique".
  std::uint16_t weight = 400;
  bool italic = false;
  bool operator==(const CanvasFont&) const = default;
};
CanvasFont parse_canvas_font(std::string_view text);

// The script side's text measurer for immediate replays: characters x size x
// 0.5 wide, and no glyphs drawn.
class ScriptCanvasText final : public core_layout::canvas::CanvasText {
 public:
  void fill_text(std::span<std::uint8_t>, std::uint32_t, std::uint32_t, std::string_view, float, float, float,
                 std::array<std::uint8_t, 4>, std::string_view, std::string_view) override {}
  float text_width(std::string_view text, std::string_view family, float size) override;
};
// The number of Unicode scalar values of UTF-8 text (a stray byte counts as one).
std::size_t canvas_char_count(std::string_view text);

// One canvas replayed now, for pixel read-back.
struct CanvasRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  core_layout::canvas::SharedPixels pixels;  // width x height x 4, RGBA, rows top-down
};
// The canvas size of an immediate replay: the "width" ("height") attribute
// trimmed, one trailing "px" removed, read as a float (300 / 150 when absent or
// unparsable), clamped to 1..4096 and truncated.
std::pair<std::uint32_t, std::uint32_t> canvas_raster_size(const core_dom::Document& doc, core_dom::NodeId canvas);
// Replays the canvas's operation list at its size. A drawImage of another
// canvas replays that one with budget - 1; at budget 0 the draw is skipped.
// Image elements contribute nothing here. The replay of a list that draws no
// element is kept and handed out again until an operation list changes.
CanvasRaster rasterize_canvas_now(const value_repr::DocHandle& doc, core_dom::NodeId canvas, std::uint8_t budget);

// A canvas picture as an image file and the type it was written as.
struct EncodedCanvas {
  std::vector<std::uint8_t> bytes;
  std::string type;
};
// The width x height straight-alpha RGBA pixels as "image/jpeg" or
// "image/webp" (ASCII case-insensitive) with quality 0..1 (0.92 and 0.80 when
// absent or outside 0..1; JPEG drops the alpha over black), else as PNG. None
// for an empty picture or a pixel list of the wrong size.
std::optional<EncodedCanvas> encode_canvas_pixels(std::string_view type, std::optional<double> quality,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba);

}  // namespace core_js::vm
