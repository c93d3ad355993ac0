// The 2D context's methods: each checks that `this` is a context, converts its
// arguments and records one operation for the replay; the pixel read-back,
// ImageData, drawImage sources, gradients, getContext and the export members
// of the element; the DOMMatrix and Path2D objects.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core_base/text.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/canvas/canvas_sources.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/dom/bindings.h"
#include "core_js/dom/canvas.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/text_codec.h"
#include "core_js/webio/web_files.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace canvas = core_layout::canvas;
using value_access::ValueKind;

namespace {

// A context value carries the node id of its canvas, and the recorded operations, the state, the
// taint marks and the style copies are looked up by that id. Methods therefore run this test
// before they use `this` as a key.
bool is_ctx(const Value& v) { return v.kind() == ValueKind::CanvasCtx; }

// Declared early because refresh_gradient_styles needs it, while the definition sits with the
// gradient code further down.
std::shared_ptr<canvas::Paint> paint_of(const Value& v);

// The calls that paint with the fill or stroke style.
bool paints_with_style(const canvas::CanvasOp& op) {
  // DrawPath counts whatever its use is, so clip(path) also refreshes the gradient styles, while a
  // plain Clip does not.
  return std::holds_alternative<canvas::Fill>(op) || std::holds_alternative<canvas::Stroke>(op) ||
         std::holds_alternative<canvas::FillRect>(op) || std::holds_alternative<canvas::StrokeRect>(op) ||
         std::holds_alternative<canvas::FillText>(op) || std::holds_alternative<canvas::StrokeText>(op) ||
         std::holds_alternative<canvas::DrawPath>(op);
}

// Before a drawing call: a gradient style that gained colour stops since its
// copy was recorded is recorded again as it is now, so the drawing uses the
// stops added up to the call (the gradient object stays live until it paints).
void refresh_gradient_styles(std::uint64_t& epoch, core_dom::NodeId node) {
  // Each entry holds two pairs, index 0 for the fill style and 1 for the stroke style: the address
  // of the live paint and the number of stops it had when its copy was recorded.
  auto& copies = canvas_registries().STYLE_COPIES;
  // Only canvases that were given a gradient style have an entry.
  const auto entry = copies.find(node);
  if (entry == copies.end()) return;
  for (int which = 0; which < 2; ++which) {
    const std::optional<Value> style = canvas_state(node, which == 0 ? "fillStyle" : "strokeStyle");
    // A style that is a colour string has no live object behind it, so what was recorded for it
    // cannot go stale.
    if (!style || !style->is_object()) continue;
    const std::shared_ptr<canvas::Paint> live = paint_of(*style);
    // Patterns gain no stops after creation, so the copy made when the style was set still holds.
    if (!live || live->kind == canvas::Paint::Kind::Pattern) continue;
    auto& copy = entry->second[static_cast<std::size_t>(which)];
    // Stops are appended by addColorStop and not edited here, so an equal count on the same paint
    // means an equal list. Example: a style set with 1 stop, then addColorStop, then fillRect
    // compares 1 with 2 and records a new style; a second fillRect compares 2 with 2 and records
    // nothing.
    if (copy.first == live.get() && copy.second == live->stops.size()) continue;
    copy = {live.get(), live->stops.size()};
    // The operation gets its own copy, since the live paint may gain more stops later and
    // operations already recorded must not change with it.
    auto fresh = std::make_shared<const canvas::Paint>(*live);
    if (which == 0) canvas_record(epoch, node, canvas::FillStyle{"", std::move(fresh)});
    else canvas_record(epoch, node, canvas::StrokeStyle{"", std::move(fresh)});
  }
}

// The entry point for context methods that add an operation. The style refresh must come before
// canvas_record at the end, so that the new style stands ahead of the drawing that uses it in the
// list.
void record(const Value& ctx, canvas::CanvasOp op) {
  std::uint64_t& epoch = page_registries().PAINT_EPOCH;
  if (paints_with_style(op)) {
    refresh_gradient_styles(epoch, ctx.node_id());
  } else if (std::holds_alternative<canvas::Restore>(op) || std::holds_alternative<canvas::Reset>(op)) {
    // The replay's style is the saved one again, whose copy is not tracked.
    auto& copies = canvas_registries().STYLE_COPIES;
    // Clearing both pairs leaves null addresses that match no live paint, so the next drawing call
    // records a gradient style again even when its stop count has not changed.
    if (const auto entry = copies.find(ctx.node_id()); entry != copies.end()) entry->second = {};
  }
  // The operation is moved here, so the tests on its type above have to stay before this line.
  canvas_record(epoch, ctx.node_id(), std::move(op));
}

// The path a Path2D object holds; null for any other value.
std::shared_ptr<canvas::PathOps> path_of(const Value& v) {
  // The id is an index into PATHS, given out by path2d_construct as the position of the entry it
  // has just added. Removing or reordering entries would make existing Path2D objects point at
  // other paths.
  if (!v.is_object()) return nullptr;
  const std::optional<Value> id = obj_get(v, "__path_id");
  if (!id) return nullptr;
  const double n = id->to_number();
  const auto& paths = canvas_registries().PATHS;
  // Written as !(n >= 0) so that NaN is refused together with negative numbers before the cast to
  // an index.
  if (!(n >= 0) || n >= static_cast<double>(paths.size())) return nullptr;
  return paths[static_cast<std::size_t>(n)];
}

// The calls shared by the context and Path2D go to the context's recording
// or to the Path2D's own path.
bool is_path_target(const Value& self) { return is_ctx(self) || path_of(self) != nullptr; }

// The operation is dropped when the value is neither a context nor a Path2D; callers test
// is_path_target first, so that their argument errors are not raised for such a value either.
void record_path(const Value& self, canvas::CanvasOp op) {
  if (is_ctx(self)) record(self, std::move(op));
  else if (const auto path = path_of(self)) path->ops.push_back(std::move(op));
}

// Argument i as a 32-bit float: rounded to nearest, NaN kept, 0 when absent.
float f32_at(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? static_cast<float>(args[i].to_number()) : 0.0f;
}

// An absent argument gives an empty string, whereas an undefined one that was passed goes through
// display_string like any other value.
std::string text_at(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i].display_string() : std::string();
}

// A recording native whose operation is made from the arguments alone.
template <canvas::CanvasOp (*Make)(std::span<const Value>)>
NativeResult recorder(const Value& self, std::span<const Value> args) {
  // Make is a template parameter, not a captured value, so each instance is a plain function whose
  // address fits the NativeFn column of the method table. On a `this` that is not a context the
  // arguments are not even converted.
  if (is_ctx(self)) record(self, Make(args));
  return Value();
}

// A path call of a Path2D whose operation is made from the arguments alone.
template <canvas::CanvasOp (*Make)(std::span<const Value>)>
NativeResult path_recorder(const Value& self, std::span<const Value> args) {
  // The operation goes straight into the Path2D's own list. It bypasses record(), because there is
  // no canvas to repaint or style to refresh until the path is drawn.
  if (const auto path = path_of(self)) path->ops.push_back(Make(args));
  return Value();
}

template <class Op>
canvas::CanvasOp no_args(std::span<const Value>) {
  return Op{};
}
template <class Op>
canvas::CanvasOp two(std::span<const Value> a) {
  return Op{f32_at(a, 0), f32_at(a, 1)};
}
template <class Op>
canvas::CanvasOp four(std::span<const Value> a) {
  return Op{f32_at(a, 0), f32_at(a, 1), f32_at(a, 2), f32_at(a, 3)};
}
template <class Op>
canvas::CanvasOp six(std::span<const Value> a) {
  // The arguments fill the operation's fields in order, so the field order of Op has to match the
  // argument order of the script call. This holds for the two and four argument makers as well.
  return Op{f32_at(a, 0), f32_at(a, 1), f32_at(a, 2), f32_at(a, 3), f32_at(a, 4), f32_at(a, 5)};
}
canvas::CanvasOp rotate_op(std::span<const Value> a) { return canvas::Rotate{f32_at(a, 0)}; }
canvas::CanvasOp arc_op(std::span<const Value> a) {
  // Anticlockwise only for the boolean true, not for other truthy values.
  const bool anticlockwise = a.size() > 5 && a[5].kind() == ValueKind::Bool && a[5].truthy();
  return canvas::Arc{f32_at(a, 0), f32_at(a, 1), f32_at(a, 2), f32_at(a, 3), f32_at(a, 4), anticlockwise};
}
// resetTransform is recorded as a SetTransform to the identity (1, 0, 0, 1, 0, 0), so the replay
// needs no operation of its own for it.
canvas::CanvasOp reset_transform_op(std::span<const Value>) { return canvas::SetTransform{1, 0, 0, 1, 0, 0}; }
template <class Op>
canvas::CanvasOp text_op(std::span<const Value> a) {
  return Op{text_at(a, 0), f32_at(a, 1), f32_at(a, 2)};
}

NativeResult save(const Value& self, std::span<const Value>) {
  if (!is_ctx(self)) return Value();
  // Saving happens twice: the recorded Save is for the replay, and canvas_state_save is for the
  // values scripts read back. restore() does the same pair, and both sides must stay matched or
  // the members would report a state other than the one drawn with.
  record(self, canvas::Save{});
  canvas_state_save(self.node_id());
  return Value();
}

NativeResult restore(const Value& self, std::span<const Value>) {
  if (!is_ctx(self)) return Value();
  // record() also forgets the tracked gradient copies here, because the style in force after the
  // restore may be a different one from the style last copied.
  record(self, canvas::Restore{});
  canvas_state_restore(self.node_id());
  return Value();
}

// The matrix after the recorded transform calls (the list is the context's history).
NativeResult get_transform(const Value& self, std::span<const Value>) {
  if (!is_ctx(self)) return dom_matrix_from(1, 0, 0, 1, 0, 0);
  // No matrix is stored with the state: it is worked out from the recorded list on each call. A
  // canvas with nothing recorded has the identity.
  const auto& all = canvas_registries().CANVAS_OPS;
  const auto it = all.find(self.node_id());
  if (it == all.end()) return dom_matrix_from(1, 0, 0, 1, 0, 0);
  const auto m = canvas::transform_after(it->second);
  return dom_matrix_from(m[0], m[1], m[2], m[3], m[4], m[5]);
}

NativeResult type_error(std::string_view text) { return std::unexpected(error_of("TypeError", text)); }
NativeResult dom_error(std::string_view name, std::string_view text) { return std::unexpected(dom_exc(name, text)); }

// Arguments first .. count - 1 are finite numbers.
bool all_finite(std::span<const Value> args, std::size_t count, std::size_t first = 0) {
  // Stops at the end of the arguments, so a missing one is not reported. Callers that need a fixed
  // number of arguments check the size themselves first.
  for (std::size_t i = first; i < count && i < args.size(); ++i)
    if (!std::isfinite(args[i].to_number())) return false;
  return true;
}

// A first argument that is neither a string nor undefined stands for a Path2D.
bool is_path_argument(std::span<const Value> args) {
  // null counts as a path argument too, so fill(null) goes to draw_path and ends in its TypeError,
  // while fill(undefined) is treated like fill().
  return !args.empty() && !args[0].is_undefined() && args[0].kind() != ValueKind::Str;
}

bool even_odd_at(std::span<const Value> args, std::size_t i) {
  // Exactly "evenodd" selects that rule; a missing, undefined or different value gives false,
  // without an error.
  return i < args.size() && !args[i].is_undefined() && args[i].display_string() == "evenodd";
}

// fill(path, rule), stroke(path) and clip(path, rule): a copy of the Path2D's
// path as it is now; a TypeError for any other object.
NativeResult draw_path(const Value& self, std::span<const Value> args, canvas::DrawPath::Use use) {
  // args[0] is read without a size check, so a call is valid only after is_path_argument has
  // returned true.
  const auto path = path_of(args[0]);
  if (!path) return type_error("The first argument is not a Path2D.");
  // The copy keeps the recorded drawing fixed when the script adds to the Path2D afterwards.
  // Example: p.rect(...), ctx.fill(p), then p.lineTo(...) fills the rectangle alone.
  record(self, canvas::DrawPath{std::make_shared<const canvas::PathOps>(*path), use, even_odd_at(args, 1)});
  return Value();
}

// fill() and clip(): the fill rule from the first argument, or a Path2D and then the rule.
template <class Op, canvas::DrawPath::Use Use>
NativeResult ruled(const Value& self, std::span<const Value> args) {
  if (!is_ctx(self)) return Value();
  if (is_path_argument(args)) return draw_path(self, args, Use);
  // Without a path the rule is argument 0; with one it moves to argument 1, where draw_path looks
  // for it.
  record(self, Op{even_odd_at(args, 0)});
  return Value();
}

NativeResult stroke(const Value& self, std::span<const Value> args) {
  if (!is_ctx(self)) return Value();
  // Passing just the first argument on makes even_odd_at(args, 1) false in draw_path, so a stray
  // second argument to stroke(path) has no effect.
  if (is_path_argument(args)) return draw_path(self, args.first(1), canvas::DrawPath::Use::Stroke);
  record(self, canvas::Stroke{});
  return Value();
}

// isPointInPath([path, ]x, y[, rule]) and isPointInStroke([path, ]x, y): the
// answer from the geometry of the context's current path or of the Path2D,
// under the transform in force; the point is in canvas pixels.
template <bool Stroke>
NativeResult point_in(const Value& self, std::span<const Value> args) {
  if (!is_ctx(self)) return Value::boolean(false);
  // Stays null when no Path2D is given, which stands for the context's current path in the call to
  // point_in_path.
  std::shared_ptr<canvas::PathOps> path;
  if (!args.empty() && args[0].is_object()) {
    path = path_of(args[0]);
    if (!path) return type_error("The first argument is not a Path2D.");
    // Dropping the path puts the numbers at the same places in both forms. isPointInPath(p, 10,
    // 20, "evenodd") continues as (10, 20, "evenodd"), with the rule at index 2.
    args = args.subspan(1);
  }
  // Counted after the path has been removed, so isPointInPath(p, 10) fails here although it has
  // two arguments.
  if (args.size() < 2) return type_error("Two coordinates are needed.");
  const auto& all = canvas_registries().CANVAS_OPS;
  const auto it = all.find(self.node_id());
  // The recorded list is passed even when a Path2D is given, since the transform in force is
  // derived from it. A canvas with nothing recorded yet passes an empty list.
  const std::span<const canvas::CanvasOp> ops =
      it == all.end() ? std::span<const canvas::CanvasOp>() : std::span<const canvas::CanvasOp>(it->second);
  return Value::boolean(canvas::point_in_path(ops, path.get(), f32_at(args, 0), f32_at(args, 1),
                                              !Stroke && even_odd_at(args, 2), Stroke));
}

NativeResult arc_to(const Value& self, std::span<const Value> args) {
  if (!is_path_target(self)) return Value();
  // The radius is tested before anything is recorded, so a refused call leaves the path as it was.
  // NaN compares false here and passes on into the record.
  if (f32_at(args, 4) < 0.0f) return dom_error("IndexSizeError", "The radius provided is negative.");
  record_path(self, canvas::ArcTo{f32_at(args, 0), f32_at(args, 1), f32_at(args, 2), f32_at(args, 3), f32_at(args, 4)});
  return Value();
}

NativeResult ellipse(const Value& self, std::span<const Value> args) {
  if (!is_path_target(self)) return Value();
  if (f32_at(args, 2) < 0.0f || f32_at(args, 3) < 0.0f)
    return dom_error("IndexSizeError", "The radius provided is negative.");
  // Any truthy value turns the sweep anticlockwise here, while arc_op insists on the boolean true.
  const bool anticlockwise = args.size() > 7 && args[7].truthy();
  record_path(self, canvas::Ellipse{f32_at(args, 0), f32_at(args, 1), f32_at(args, 2), f32_at(args, 3), f32_at(args, 4),
                               f32_at(args, 5), f32_at(args, 6), anticlockwise});
  return Value();
}

// roundRect(x, y, w, h, radii): radii is a number, a point {x, y} or a list of
// one to four of them (all corners; tl/br and tr/bl; tl, tr/bl, br; each).
NativeResult round_rect(const Value& self, std::span<const Value> args) {
  if (!is_path_target(self)) return Value();
  std::vector<Value> items;
  // A missing or undefined radii argument becomes one radius of 0, giving square corners. An empty
  // list is different: it reaches the size check below and raises the error.
  const Value radii = args.size() > 4 ? args[4] : Value();
  if (radii.is_undefined()) items.push_back(Value::number(0));
  else if (radii.kind() == ValueKind::Array) items = *radii.array_data().borrow();
  else items.push_back(radii);
  if (items.empty() || items.size() > 4)
    return type_error("roundRect: radii must hold one to four values");
  // Filled completely before anything is recorded, so an error at a later radius leaves the path
  // untouched. The size check above guarantees one to four entries, which is why the default
  // branch of the switch can read corners[3].
  std::vector<std::array<float, 2>> corners;
  for (const Value& v : items) {
    float rx = 0, ry = 0;
    if (v.is_object()) {
      rx = static_cast<float>(get_member(v, "x").to_number());
      ry = static_cast<float>(get_member(v, "y").to_number());
    } else {
      rx = ry = static_cast<float>(v.to_number());
    }
    // A radius that is not finite makes the call do nothing, without an error. This test comes
    // before the sign test, so negative infinity is ignored where -1 raises a RangeError.
    if (!std::isfinite(rx) || !std::isfinite(ry)) return Value();
    if (rx < 0 || ry < 0) return std::unexpected(error_of("RangeError", "roundRect: a radius is negative"));
    corners.push_back({rx, ry});
  }
  std::array<std::array<float, 2>, 4> c;
  // The order is top left, top right, bottom right, bottom left. Example: [10, 20] becomes 10, 20,
  // 10, 20, and [10, 20, 30] becomes 10, 20, 30, 20, the bottom left corner taking the second
  // value.
  switch (corners.size()) {
    case 1: c = {corners[0], corners[0], corners[0], corners[0]}; break;
    case 2: c = {corners[0], corners[1], corners[0], corners[1]}; break;
    case 3: c = {corners[0], corners[1], corners[2], corners[1]}; break;
    default: c = {corners[0], corners[1], corners[2], corners[3]}; break;
  }
  record_path(self, canvas::RoundRect{f32_at(args, 0), f32_at(args, 1), f32_at(args, 2), f32_at(args, 3),
                                 {c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1]}});
  return Value();
}

// reset(): the drawing, the state and the saved states are dropped.
NativeResult reset(const Value& self, std::span<const Value>) {
  if (!is_ctx(self)) return Value();
  auto& r = canvas_registries();
  r.CANVAS_STATE.erase(self.node_id());
  r.CANVAS_STATE_STACK.erase(self.node_id());
  canvas_ops_erase(self.node_id());
  // Recorded after the old list has been erased, so that the Reset itself stays in the new list.
  // Passing through record() also clears the tracked gradient copies.
  record(self, canvas::Reset{});
  return Value();
}

// The dash list as the state keeps it: numbers, an odd list doubled.
NativeResult set_line_dash(const Value& self, std::span<const Value> args) {
  if (!is_ctx(self)) return Value();
  if (args.empty() || args[0].kind() != ValueKind::Array) return type_error("setLineDash: the argument is not a list");
  std::vector<float> dashes;
  std::vector<Value> kept;
  for (const Value& v : *args[0].array_data().borrow()) {
    const double d = v.to_number();
    // One bad entry rejects the whole list: nothing has been stored yet, so the previous dashes
    // stay in force, and no error is raised.
    if (!std::isfinite(d) || d < 0) return Value();
    dashes.push_back(static_cast<float>(d));
    kept.push_back(Value::number(d));
  }
  if (kept.size() % 2 == 1) {
    // The count is taken before the loop because push_back makes the list grow. Example: [5, 10,
    // 15] is stored as [5, 10, 15, 5, 10, 15], which getLineDash then returns, while the recorded
    // operation carries the three numbers as given.
    const std::size_t n = kept.size();
    for (std::size_t i = 0; i < n; ++i) kept.push_back(kept[i]);
  }
  canvas_state_set(self.node_id(), "__lineDash", Value::array(std::move(kept)));
  record(self, canvas::SetState{canvas::StateKey::LineDash, 0, {}, std::move(dashes)});
  return Value();
}

NativeResult get_line_dash(const Value& self, std::span<const Value>) {
  std::vector<Value> out;
  // The stored list is copied into a new array, so a script that edits the result does not change
  // the state. With no dashes set, or on another `this`, the result is an empty array.
  if (is_ctx(self))
    if (auto list = canvas_state(self.node_id(), "__lineDash"); list && list->kind() == ValueKind::Array)
      out = *list->array_data().borrow();
  return Value::array(std::move(out));
}

// ---------------------------------------------------------------------------
// Text

// The metrics of the text in the context's font (family, weight and style),
// from the page's fonts when the page pipeline lends its renderer. The actual
// bounding box is the ink of the glyph outlines when the renderer has them;
// otherwise the advance and the font's ascent and descent stand for it.
NativeResult measure_text(const Value& self, std::span<const Value> args) {
  const std::string text = text_at(args, 0);
  CanvasFont font;
  std::string align = "start", baseline = "alphabetic";
  if (is_ctx(self)) {
    const std::optional<Value> f = canvas_state(self.node_id(), "font");
    font = parse_canvas_font(f ? f->display_string() : std::string("10px sans-serif"));
    if (auto a = canvas_state(self.node_id(), "textAlign")) align = a->display_string();
    if (auto b = canvas_state(self.node_id(), "textBaseline")) baseline = b->display_string();
  }
  // Written as a negation so that a NaN size, as well as zero or a negative one, falls back to 10
  // and the sums below stay defined.
  if (!(font.size > 0.0f)) font.size = 10.0f;
  ScriptCanvasText fallback;
  // The hook may be absent or may return null; in both cases the local ScriptCanvasText does the
  // measuring. It is declared in this scope because measurer refers to it until the function ends.
  canvas::CanvasText* fonts = canvas_source_hooks().text ? canvas_source_hooks().text() : nullptr;
  canvas::CanvasText& measurer = fonts ? *fonts : fallback;
  const double width = measurer.styled_text_width(text, font.family, font.size, {font.weight, font.italic});
  const auto [font_ascent, font_descent] = measurer.font_extent(font.family, font.size);
  // The anchor's place along the text, and the baseline's shift from the alphabetic one.
  const double left = align == "center" ? width / 2 : (align == "right" || align == "end") ? width : 0.0;
  // The em box: the font's ascent and descent scaled to sum to the size.
  const double total = font_ascent + font_descent;
  // Example with size 10, font ascent 9 and descent 3: the em ascent is 10 * 9 / 12 = 7.5 and the
  // em descent 2.5. When the font reports no extent at all, 0.8 of the size is used and the
  // division by zero is avoided.
  const double em_ascent = total > 0 ? font.size * font_ascent / total : 0.8 * font.size;
  const double em_descent = font.size - em_ascent;
  double shift = 0;  // how far the chosen baseline lies below the alphabetic one
  // With an em ascent of 7.5 and a descent of 2.5, "top" gives -7.5, "middle" -2.5 and "bottom"
  // 2.5. Any other word, "alphabetic" included, keeps 0.
  if (baseline == "top") shift = -em_ascent;
  else if (baseline == "hanging") shift = -0.8 * em_ascent;
  else if (baseline == "middle") shift = -(em_ascent - em_descent) / 2;
  else if (baseline == "bottom" || baseline == "ideographic") shift = em_descent;
  // The shift is added to the ascent and taken from the descent, so their sum stays the font's
  // height. Ascent 9 and descent 3 under "top" become 1.5 and 10.5.
  const double ascent = font_ascent + shift, descent = font_descent - shift;
  // Both sides are distances from the anchor, counted outward. Centred text 40 wide has its anchor
  // at 20, so the advance gives 20 and 20; ink running from 1 to 38 gives 19 to the left and 18 to
  // the right.
  double ink_left = left, ink_right = width - left, ink_ascent = ascent, ink_descent = descent;
  if (auto ink = measurer.ink_box(text, font.family, font.size, {font.weight, font.italic})) {
    ink_left = left - ink->left;
    ink_right = ink->right - left;
    ink_ascent = ink->ascent + shift;
    ink_descent = ink->descent - shift;
  }
  // The baseline members are heights above the chosen baseline, negative when below it. For "top"
  // in the example above the alphabetic one is -7.5, the hanging one -1.5 and the ideographic one
  // -10.
  return make_object(BorrowedPairs{{"width", Value::number(width)},
                                   {"actualBoundingBoxLeft", Value::number(ink_left)},
                                   {"actualBoundingBoxRight", Value::number(ink_right)},
                                   {"actualBoundingBoxAscent", Value::number(ink_ascent)},
                                   {"actualBoundingBoxDescent", Value::number(ink_descent)},
                                   {"fontBoundingBoxAscent", Value::number(ascent)},
                                   {"fontBoundingBoxDescent", Value::number(descent)},
                                   {"emHeightAscent", Value::number(em_ascent + shift)},
                                   {"emHeightDescent", Value::number(em_descent - shift)},
                                   {"alphabeticBaseline", Value::number(shift)},
                                   {"hangingBaseline", Value::number(0.8 * em_ascent + shift)},
                                   {"ideographicBaseline", Value::number(shift - em_descent)}});
}

// ---------------------------------------------------------------------------
// Origins: a picture of another origin drawn on a canvas taints it.

// Whether drawing `source` makes a canvas unreadable: an image element whose
// source is neither a data: URL nor of the document's own origin, or a
// tainted canvas. Elements without a source draw nothing and taint nothing.
bool taints(const Value& source) {
  // A context stands for its canvas, so it is looked up by the same node id as the element.
  if (source.kind() == ValueKind::CanvasCtx) return canvas_registries().TAINTED.contains(source.node_id());
  if (source.kind() != ValueKind::Dom) return false;
  if (canvas_registries().TAINTED.contains(source.node_id())) return true;
  std::string src;
  {
    // The block limits the document borrow to the attribute lookup. The source is copied into src,
    // since the trimmed text is a view of the attribute's value and is needed after the block.
    auto doc = source.doc().handle().borrow();
    const auto* el = doc->element(source.node_id());
    if (el == nullptr || (el->tag != "img" && el->tag != "video" && el->tag != "image")) return false;
    // An "image" element names its source in href, the other two tags in src.
    auto attr = doc->get_attribute(source.node_id(), el->tag == "image" ? "href" : "src");
    if (!attr) return false;
    src = std::string(core_base::trim_white_space(*attr));
  }
  if (src.empty()) return false;
  const auto page = core_url::Url::parse(document_url());
  // The page's URL serves as the base, so a relative source gets the page's own origin. If the
  // page's URL does not parse, relative sources have no base to resolve against.
  const auto url = core_url::Url::parse(src, page ? &*page : nullptr);
  if (!url) return false;
  // Has to come before the origin comparison: a data: URL has no origin that could equal the
  // page's, and would otherwise count as foreign.
  if (url->scheme == "data") return false;
  const std::string origin = page ? page->origin() : std::string("null");
  // A page whose origin is "null" matches nothing, not even another "null", so its sources count
  // as foreign unless they were let through above.
  return origin == "null" || url->origin() != origin;
}

void taint_if(const Value& ctx, const Value& source) {
  // The mark is set on the canvas being drawn to, which is how taint spreads from canvas to
  // canvas: a tainted source passes it on to its target.
  if (taints(source)) canvas_registries().TAINTED.insert(ctx.node_id());
}

NativeResult security_error() {
  return std::unexpected(dom_exc("SecurityError", "The canvas has been tainted by cross-origin data."));
}

// ---------------------------------------------------------------------------
// Pixels

// The largest ImageData a script may ask for, in bytes.
constexpr std::uint64_t IMAGE_DATA_MAX_BYTES = std::uint64_t{1} << 28;

// w x h x 4, or none when it overflows or exceeds the bound.
std::optional<std::uint64_t> image_data_bytes(std::uint64_t w, std::uint64_t h) {
  // Dividing the bound instead of multiplying the sides keeps the test itself from overflowing.
  // The bound is 67,108,864 pixels: for w = 8192 the limit is h = 8192, and 8193 is refused.
  // Testing w first avoids a division by zero, and a zero side gives 0 bytes.
  if (w != 0 && h > IMAGE_DATA_MAX_BYTES / 4 / w) return std::nullopt;
  return w * h * 4;
}

NativeResult size_too_large() { return std::unexpected(error_of("RangeError", "ImageData: size too large")); }

Value image_data_over(std::uint64_t w, std::uint64_t h, bytes::ByteVector pixels) {
  // Read before the vector is moved into the buffer; afterwards its size could no longer be relied
  // on. The view then covers the whole buffer from offset 0.
  const std::uint64_t length = pixels.size();
  const bytes::BufferId buffer = typed_arrays::new_buffer(std::move(pixels));
  return make_object(BorrowedPairs{{"width", Value::number(static_cast<double>(w))},
                                   {"height", Value::number(static_cast<double>(h))},
                                   {"colorSpace", Value::string("srgb")},
                                   {"data", typed_arrays::make_view(typed_arrays::Kind::Uint8Clamped, buffer, 0,
                                                                    length)}});
}

// A finite number truncated toward zero, saturating at 2^64 - 1; NaN and the
// infinities give 0.
std::uint64_t saturating_u64(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  // A cast from a double outside the target's range is undefined in C++, so the limit is tested
  // first. It is written as 2^64 because a double cannot hold 2^64 - 1 exactly.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Used for positions, which may be negative. Unlike saturating_u64 it maps the infinities to the
// ends of the range instead of 0; NaN still gives 0.
std::int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

double number_at(std::span<const Value> args, std::size_t i) {
  // An absent argument converts like undefined, which is NaN in JavaScript, whereas f32_at gives
  // 0. That lets addColorStop() without an offset fail its finite test; through the saturating
  // conversions it still ends as 0.
  return i < args.size() ? args[i].to_number() : Value().to_number();
}

NativeResult create_image_data(const Value&, std::span<const Value> args) {
  double w = 0, h = 0;
  if (args.size() >= 4) {
    w = args[2].to_number(), h = args[3].to_number();
  } else if (args.size() >= 2) {
    w = args[0].to_number(), h = args[1].to_number();
  } else {
    const Value source = args.empty() ? Value() : args[0];
    // A single argument is taken as an object whose size is copied. Its width and height are read
    // as ordinary members, and its pixels are not looked at.
    w = get_member(source, "width").to_number(), h = get_member(source, "height").to_number();
  }
  // Negative sides count by their magnitude: createImageData(-10, 5) makes a 10 by 5 image.
  return make_image_data(saturating_u64(std::fabs(w)), saturating_u64(std::fabs(h)));
}

NativeResult get_image_data(const Value& self, std::span<const Value> args) {
  // Tested before the sizes are read, so a tainted canvas gives the SecurityError whatever the
  // arguments are.
  if (is_ctx(self) && canvas_registries().TAINTED.contains(self.node_id())) return security_error();
  const std::uint64_t w = saturating_u64(number_at(args, 2)), h = saturating_u64(number_at(args, 3));
  const std::optional<std::uint64_t> size = image_data_bytes(w, h);
  if (!size) return size_too_large();
  // Zero-filled, so pixels of the window that no row below overwrites read as transparent black.
  bytes::ByteVector out(*size, 0);
  // Rendering the canvas is skipped when the window has no pixels or `this` is not a context; the
  // result is then the zeroed image.
  if (is_ctx(self) && *size != 0) {
    const CanvasRaster raster = rasterize_canvas_now(self.doc().handle(), self.node_id(), 4);
    const std::int64_t x0 = saturating_i64(number_at(args, 0)), y0 = saturating_i64(number_at(args, 1));
    const std::int64_t width = raster.width, height = raster.height;
    // The window's rows and columns that fall inside the raster; the rest stays transparent.
    for (std::uint64_t i = 0; i < h; ++i) {
      // 128 bits wide because y0 may sit at the end of the 64-bit range, where adding i would
      // overflow.
      const __int128 y = static_cast<__int128>(y0) + i;
      if (y < 0) continue;
      if (y >= height) break;
      // Columns are counted within the window. With a raster 100 wide, x0 = -10 and w = 30, k runs
      // from 10 to 30, so 20 pixels starting at raster column 0 land at window column 10. With x0
      // = 90 it runs from 0 to 10.
      const __int128 k_first = x0 < 0 ? -static_cast<__int128>(x0) : 0;
      const __int128 k_end = std::min<__int128>(w, static_cast<__int128>(width) - x0);
      if (k_first >= k_end) continue;
      // Both factors are known to be in range by now: y lies inside the raster, and x0 + k_first
      // is not negative. The offsets are in bytes, four to a pixel.
      const std::size_t src = (static_cast<std::size_t>(y) * raster.width + static_cast<std::size_t>(x0 + k_first)) * 4;
      const std::size_t dst = (static_cast<std::size_t>(i) * w + static_cast<std::size_t>(k_first)) * 4;
      const std::size_t count = static_cast<std::size_t>(k_end - k_first) * 4;
      // Guards the copy against a pixel buffer shorter than the raster's stated width and height;
      // such a row is left transparent.
      if (src + count > raster.pixels->size()) continue;
      std::copy_n(raster.pixels->begin() + static_cast<std::ptrdiff_t>(src), count,
                  out.begin() + static_cast<std::ptrdiff_t>(dst));
    }
  }
  return image_data_over(w, h, std::move(out));
}

// ---------------------------------------------------------------------------
// drawImage

std::optional<float> f32_opt(std::span<const Value> a, std::size_t i) { return f32_at(a, i); }

NativeResult draw_image(const Value& self, std::span<const Value> args) {
  if (!is_ctx(self) || args.empty()) return Value();
  const Value& source = args[0];
  const std::size_t n = args.size();
  // Starts out as the one-argument form: positions at 0 and the four sizes empty. The branches
  // below fill in what their argument count supplies.
  struct Rects {
    float sx = 0, sy = 0;
    std::optional<float> sw, sh;
    float dx = 0, dy = 0;
    std::optional<float> dw, dh;
  } r;
  if (n == 1) {
  } else if (n == 5) {
    // Five arguments are the source and the destination rectangle; nine put the source rectangle
    // first. Other counts give a destination position alone.
    r.dx = f32_at(args, 1), r.dy = f32_at(args, 2), r.dw = f32_opt(args, 3), r.dh = f32_opt(args, 4);
  } else if (n == 9) {
    r.sx = f32_at(args, 1), r.sy = f32_at(args, 2), r.sw = f32_opt(args, 3), r.sh = f32_opt(args, 4);
    r.dx = f32_at(args, 5), r.dy = f32_at(args, 6), r.dw = f32_opt(args, 7), r.dh = f32_opt(args, 8);
  } else {
    r.dx = f32_at(args, 1), r.dy = n >= 3 ? f32_at(args, 2) : 0.0f;
  }
  // A video frame is asked for first; its pixels travel inside the record.
  if (auto* frame_hook = canvas_source_hooks().video_frame_rgba) {
    if (std::optional<VideoFramePixels> frame = frame_hook(source)) {
      auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(frame->rgba));
      record(self, canvas::DrawImage{std::move(pixels), static_cast<std::uint32_t>(frame->width),
                                     static_cast<std::uint32_t>(frame->height), r.sx, r.sy, r.sw, r.sh, r.dx, r.dy,
                                     r.dw, r.dh});
      return Value();
    }
  }
  // An element, or a context standing for its canvas; anything else draws nothing.
  if (source.kind() != ValueKind::Dom && source.kind() != ValueKind::CanvasCtx) return Value();
  // Taint is decided at the call and not at the replay, so a read-back later in the same script
  // already sees it.
  taint_if(self, source);
  // The record names the element by its node index and carries no pixels, unlike the video branch
  // above.
  record(self, canvas::DrawElement{source.node_id().index, r.sx, r.sy, r.sw, r.sh, r.dx, r.dy, r.dw, r.dh});
  return Value();
}

// ---------------------------------------------------------------------------
// Gradients and patterns: objects holding the id of a paint in the registry.

std::shared_ptr<canvas::Paint> paint_of(const Value& v) {
  if (!v.is_object()) return nullptr;
  // The returned pointer is the live paint, shared with the registry. addColorStop changes it in
  // place, and refresh_gradient_styles notices that later. As with paths, the id is an index, so
  // entries must keep their places.
  const std::optional<Value> id = obj_get(v, "__paint_id");
  if (!id) return nullptr;
  const double n = id->to_number();
  const auto& paints = canvas_registries().PAINTS;
  if (!(n >= 0) || n >= static_cast<double>(paints.size())) return nullptr;
  return paints[static_cast<std::size_t>(n)];
}

NativeResult add_color_stop(const Value& self, std::span<const Value> args) {
  const std::shared_ptr<canvas::Paint> paint = paint_of(self);
  // A pattern is not given this method, and on an object without a paint the call does nothing.
  if (!paint) return Value();
  const double offset = number_at(args, 0);
  if (!std::isfinite(offset)) return type_error("addColorStop: the offset is not a finite number");
  // The offset is checked before the colour, so a call wrong in both ways reports the
  // IndexSizeError.
  if (offset < 0 || offset > 1) return dom_error("IndexSizeError", "The offset provided is outside the range [0, 1].");
  const std::optional<std::uint32_t> color = canvas::parse_color(text_at(args, 1));
  if (!color) return dom_error("SyntaxError", "The value provided could not be parsed as a color.");
  // Stops are appended in call order without sorting. The growing count is what tells
  // refresh_gradient_styles that a recorded copy is out of date.
  paint->stops.push_back({static_cast<float>(offset), *color});
  return Value();
}

Value paint_object(canvas::Paint paint, std::string_view class_name) {
  auto& paints = canvas_registries().PAINTS;
  paints.push_back(std::make_shared<canvas::Paint>(std::move(paint)));
  // The id is the position of the entry just added, so it has to be computed after the push_back
  // above.
  BorrowedPairs pairs{{"__paint_id", Value::number(static_cast<double>(paints.size() - 1))},
                      {"__class__", Value::string(std::string(class_name))}};
  if (class_name == "CanvasGradient") pairs.emplace_back("addColorStop", Value::native(&add_color_stop));
  return make_object(std::move(pairs));
}

template <canvas::Paint::Kind Kind, std::size_t Count>
NativeResult make_gradient(const Value&, std::span<const Value> args) {
  // Needed ahead of all_finite, which passes over missing arguments.
  if (args.size() < Count) return type_error("gradient: not enough arguments");
  if (!all_finite(args, Count)) return type_error("gradient: a coordinate is not a finite number");
  canvas::Paint paint;
  paint.kind = Kind;
  for (std::size_t i = 0; i < Count; ++i) paint.geometry[i] = f32_at(args, i);
  // For a radial gradient the six numbers are x0, y0, r0, x1, y1, r1, so the radii sit at 2 and 5.
  if (Kind == canvas::Paint::Kind::Radial && (paint.geometry[2] < 0 || paint.geometry[5] < 0))
    return dom_error("IndexSizeError", "The radius provided is negative.");
  return paint_object(std::move(paint), "CanvasGradient");
}

bool is_canvas_element(const Value& v) {
  // A context is accepted as its own canvas, so both forms are treated alike by createPattern and
  // the export methods.
  if (v.kind() == ValueKind::CanvasCtx) return true;
  if (v.kind() != ValueKind::Dom) return false;
  auto doc = v.doc().handle().borrow();
  const auto* el = doc->element(v.node_id());
  return el != nullptr && el->tag == "canvas";
}

// createPattern(image, repetition): a canvas source is copied as it is now;
// an image element is looked up when the pattern paints.
NativeResult create_pattern(const Value&, std::span<const Value> args) {
  const Value source = args.empty() ? Value() : args[0];
  if (source.kind() != ValueKind::Dom && source.kind() != ValueKind::CanvasCtx)
    return type_error("createPattern: the image is not an image source");
  canvas::Paint paint;
  paint.kind = canvas::Paint::Kind::Pattern;
  // null or a missing argument becomes the empty string, which repeats both ways. An undefined
  // that was passed is converted to text and then has to match one of the words.
  const std::string repetition = args.size() > 1 && !args[1].is_null() ? args[1].display_string() : std::string();
  if (repetition == "repeat-x") paint.repeat_y = false;
  else if (repetition == "repeat-y") paint.repeat_x = false;
  else if (repetition == "no-repeat") paint.repeat_x = paint.repeat_y = false;
  else if (!repetition.empty() && repetition != "repeat")
    return dom_error("SyntaxError", "The provided repetition type is not one of the allowed values.");
  // No target canvas is known at this point, so the taint is kept on the paint;
  // canvas_write_member passes it to a canvas when the pattern is set as its style.
  paint.origin_tainted = taints(source);
  if (is_canvas_element(source)) {
    // Rendered at the call, so drawing on the source canvas afterwards does not change the
    // pattern.
    const CanvasRaster raster = rasterize_canvas_now(source.doc().handle(), source.node_id(), 4);
    paint.pixels = raster.pixels;
    paint.width = raster.width, paint.height = raster.height;
  } else {
    paint.node = source.node_id().index;
  }
  return paint_object(std::move(paint), "CanvasPattern");
}

// putImageData(data, dx, dy[, dirtyX, dirtyY, dirtyWidth, dirtyHeight]).
NativeResult put_image_data(const Value& self, std::span<const Value> args) {
  if (!is_ctx(self)) return Value();
  if (args.size() < 3) return type_error("putImageData: not enough arguments");
  const Value& image = args[0];
  const std::uint64_t w = saturating_u64(get_member(image, "width").to_number());
  const std::uint64_t h = saturating_u64(get_member(image, "height").to_number());
  std::optional<bytes::ByteVector> data = typed_arrays::input_bytes(get_member(image, "data"));
  if (!data || w == 0 || h == 0 || data->size() < w * h * 4) return type_error("putImageData: not an ImageData");
  // Starts at 1 because argument 0 is the image. The dirty rectangle is checked when all seven
  // arguments are present; with four to six the extra ones are ignored here and below.
  if (!all_finite(args, args.size() >= 7 ? 7 : 3, 1)) return type_error("putImageData: a number is not finite");
  // The recorded operation owns its pixels, so scripts may go on writing to the ImageData without
  // altering what was put.
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(data->begin(), data->end());
  // The dirty rectangle defaults to the whole image, from 0, 0 with the image's width and height.
  canvas::PutImageData op{std::move(pixels), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                          saturating_i64(number_at(args, 1)), saturating_i64(number_at(args, 2)), 0, 0,
                          static_cast<std::int64_t>(w), static_cast<std::int64_t>(h)};
  if (args.size() >= 7) {
    op.dirty_x = saturating_i64(number_at(args, 3)), op.dirty_y = saturating_i64(number_at(args, 4));
    op.dirty_width = saturating_i64(number_at(args, 5)), op.dirty_height = saturating_i64(number_at(args, 6));
  }
  record(self, std::move(op));
  return Value();
}

// ---------------------------------------------------------------------------
// DOMMatrix and Path2D

NativeResult matrix_multiply(const Value& self, std::span<const Value> args) {
  const auto [a, b, c, d, e, f] = dom_matrix_read(self);
  const auto o = dom_matrix_read(args.empty() ? Value() : args[0]);
  // The argument's matrix acts on a point first and `this` second. Example: a translation by 10
  // times a scale of 2 has a = 2 and e = 10, so x = 1 goes to 12. The result is a new object;
  // `this` keeps its numbers.
  return dom_matrix_from(a * o[0] + c * o[1], b * o[0] + d * o[1], a * o[2] + c * o[3], b * o[2] + d * o[3],
                         a * o[4] + c * o[5] + e, b * o[4] + d * o[5] + f);
}

NativeResult matrix_translate(const Value& self, std::span<const Value> args) {
  const auto [a, b, c, d, e, f] = dom_matrix_read(self);
  const double tx = number_at(args, 0), ty = number_at(args, 1);
  // The offset passes through the existing matrix: translate(5, 0) on a scale of 2 moves e by 10,
  // not by 5.
  return dom_matrix_from(a, b, c, d, a * tx + c * ty + e, b * tx + d * ty + f);
}

NativeResult matrix_scale(const Value& self, std::span<const Value> args) {
  const auto [a, b, c, d, e, f] = dom_matrix_read(self);
  const double sx = number_at(args, 0);
  // One argument scales both axes: scale(3) on the identity gives a = 3 and d = 3. The position e,
  // f is left alone.
  const double sy = args.size() > 1 && !args[1].is_undefined() ? args[1].to_number() : sx;
  return dom_matrix_from(a * sx, b * sx, c * sy, d * sy, e, f);
}

NativeResult matrix_to_string(const Value& self, std::span<const Value>) {
  std::string out = "matrix(";
  // The members are read at the call, so values a script assigned to a to f show up. The identity
  // prints as "matrix(1, 0, 0, 1, 0, 0)".
  const auto m = dom_matrix_read(self);
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i) out += ", ";
    append_fmt_number(out, m[i]);
  }
  out += ")";
  return Value::string(std::move(out));
}

NativeResult matrix_construct(const Value&, std::span<const Value> args) {
  double m[6] = {1, 0, 0, 1, 0, 0};
  if (!args.empty() && args[0].kind() == ValueKind::Array) {
    const auto elements = args[0].array_data().borrow();
    std::size_t i = 0;
    for (const Value& v : *elements) {
      // Entries past the sixth are ignored, and a shorter list leaves the rest at the identity:
      // [2] gives 2, 0, 0, 1, 0, 0.
      if (i == 6) break;
      m[i++] = v.to_number();
    }
  }
  return dom_matrix_from(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// addPath(path[, matrix]): the other path's calls appended, under the matrix
// (a DOMMatrix or {a, b, c, d, e, f}, members missing taken from the
// identity); a matrix with a number that is not finite adds nothing.
NativeResult path_add_path(const Value& self, std::span<const Value> args) {
  const auto path = path_of(self);
  if (!path) return Value();
  const auto other = args.empty() ? nullptr : path_of(args[0]);
  if (!other) return type_error("addPath: the argument is not a Path2D.");
  std::vector<canvas::CanvasOp> added = other->ops;  // a copy: the path may be added to itself
  const bool has_matrix = args.size() > 1 && !args[1].is_undefined() && !args[1].is_null();
  if (!has_matrix) {
    path->ops.insert(path->ops.end(), added.begin(), added.end());
    return Value();
  }
  if (!args[1].is_object()) return type_error("addPath: the matrix is not an object.");
  static constexpr std::string_view NAMES[] = {"a", "b", "c", "d", "e", "f"};
  static constexpr float IDENTITY[] = {1, 0, 0, 1, 0, 0};
  float m[6];
  for (std::size_t i = 0; i < 6; ++i) {
    const Value v = get_member(args[1], NAMES[i]);
    m[i] = v.is_undefined() ? IDENTITY[i] : static_cast<float>(v.to_number());
    // Returning from inside the loop is possible because nothing has been appended yet; the path
    // is left exactly as it was.
    if (!std::isfinite(m[i])) return Value();
  }
  // Save and Restore confine the matrix to the appended calls, so calls added to the path later
  // are not transformed by it.
  path->ops.push_back(canvas::Save{});
  path->ops.push_back(canvas::Transform{m[0], m[1], m[2], m[3], m[4], m[5]});
  path->ops.insert(path->ops.end(), added.begin(), added.end());
  path->ops.push_back(canvas::Restore{});
  return Value();
}

// The calls of an SVG path data string (curves and arcs already flattened).
void append_svg_path(canvas::PathOps& path, std::string_view data) {
  const core_layout::svg::PathResult parsed = core_layout::svg::parse_path_flags(data);
  for (std::size_t i = 0; i < parsed.contours.size(); ++i) {
    const auto& points = parsed.contours[i];
    if (points.empty()) continue;
    // A contour without an entry in the closed list counts as open.
    const bool closed = i < parsed.closed.size() && parsed.closed[i];
    // A closed contour ends on its first point again; closePath draws that side.
    std::size_t end = points.size();
    // Example: a closed triangle given as (0,0), (10,0), (10,10), (0,0) has its end cut from 4 to
    // 3, giving MoveTo, two LineTo and ClosePath. The test end > 1 keeps a single point from being
    // compared with itself.
    if (closed && end > 1 && points[end - 1] == points[0]) --end;
    path.ops.push_back(canvas::MoveTo{points[0].first, points[0].second});
    for (std::size_t k = 1; k < end; ++k) path.ops.push_back(canvas::LineTo{points[k].first, points[k].second});
    if (closed) path.ops.push_back(canvas::ClosePath{});
  }
}

// new Path2D(), new Path2D(path) (a copy) and new Path2D(svgPathData).
NativeResult path2d_construct(const Value&, std::span<const Value> args) {
  auto path = std::make_shared<canvas::PathOps>();
  if (!args.empty() && !args[0].is_undefined()) {
    // The operations are copied, so the two paths can grow independently. A value that is not a
    // Path2D is converted to text and read as path data.
    if (const auto other = path_of(args[0])) path->ops = other->ops;
    else append_svg_path(*path, args[0].display_string());
  }
  auto& paths = canvas_registries().PATHS;
  paths.push_back(std::move(path));
  // The methods are plain natives shared by the Path2D objects; they find their path through the
  // __path_id of the object they are called on.
  BorrowedPairs pairs{{"__path_id", Value::number(static_cast<double>(paths.size() - 1))},
                      {"__class__", Value::string("Path2D")},
                      {"moveTo", Value::native(&path_recorder<&two<canvas::MoveTo>>)},
                      {"lineTo", Value::native(&path_recorder<&two<canvas::LineTo>>)},
                      {"bezierCurveTo", Value::native(&path_recorder<&six<canvas::BezierCurveTo>>)},
                      {"quadraticCurveTo", Value::native(&path_recorder<&four<canvas::QuadraticCurveTo>>)},
                      {"arc", Value::native(&path_recorder<&arc_op>)},
                      {"arcTo", Value::native(&arc_to)},
                      {"ellipse", Value::native(&ellipse)},
                      {"rect", Value::native(&path_recorder<&four<canvas::AddRect>>)},
                      {"roundRect", Value::native(&round_rect)},
                      {"closePath", Value::native(&path_recorder<&no_args<canvas::ClosePath>>)},
                      {"addPath", Value::native(&path_add_path)}};
  return make_object(std::move(pairs));
}

// ---------------------------------------------------------------------------
// The method table

struct ContextMethod {
  std::string_view name;
  NativeFn fn;
};

// canvas_context_native searches this table. Every function in it has the same signature and
// receives the context as `this`, so adding a method takes one row here.
constexpr ContextMethod CONTEXT_METHODS[] = {
    {"save", &save},
    {"restore", &restore},
    {"fillRect", &recorder<&four<canvas::FillRect>>},
    {"strokeRect", &recorder<&four<canvas::StrokeRect>>},
    {"clearRect", &recorder<&four<canvas::ClearRect>>},
    {"beginPath", &recorder<&no_args<canvas::BeginPath>>},
    {"closePath", &recorder<&no_args<canvas::ClosePath>>},
    {"moveTo", &recorder<&two<canvas::MoveTo>>},
    {"lineTo", &recorder<&two<canvas::LineTo>>},
    {"rect", &recorder<&four<canvas::AddRect>>},
    {"arc", &recorder<&arc_op>},
    {"quadraticCurveTo", &recorder<&four<canvas::QuadraticCurveTo>>},
    {"bezierCurveTo", &recorder<&six<canvas::BezierCurveTo>>},
    {"fill", &ruled<canvas::Fill, canvas::DrawPath::Use::Fill>},
    {"clip", &ruled<canvas::Clip, canvas::DrawPath::Use::Clip>},
    {"isPointInPath", &point_in<false>},
    {"isPointInStroke", &point_in<true>},
    {"arcTo", &arc_to},
    {"ellipse", &ellipse},
    {"roundRect", &round_rect},
    {"reset", &reset},
    {"setLineDash", &set_line_dash},
    {"getLineDash", &get_line_dash},
    {"putImageData", &put_image_data},
    {"stroke", &stroke},
    {"translate", &recorder<&two<canvas::Translate>>},
    {"scale", &recorder<&two<canvas::Scale>>},
    {"rotate", &recorder<&rotate_op>},
    {"transform", &recorder<&six<canvas::Transform>>},
    {"setTransform", &recorder<&six<canvas::SetTransform>>},
    {"resetTransform", &recorder<&reset_transform_op>},
    {"getTransform", &get_transform},
    {"fillText", &recorder<&text_op<canvas::FillText>>},
    {"strokeText", &recorder<&text_op<canvas::StrokeText>>},
    {"measureText", &measure_text},
    {"drawImage", &draw_image},
    {"createImageData", &create_image_data},
    {"getImageData", &get_image_data},
    {"createPattern", &create_pattern},
    {"createLinearGradient", &make_gradient<canvas::Paint::Kind::Linear, 4>},
    {"createRadialGradient", &make_gradient<canvas::Paint::Kind::Radial, 6>},
    {"createConicGradient", &make_gradient<canvas::Paint::Kind::Conic, 3>},
};

// An attribute of the element as getContext reads it for a WebGL canvas.
std::uint64_t webgl_side(const Value& self, std::string_view name, std::uint64_t fallback) {
  auto doc = self.doc().handle().borrow();
  auto attr = doc->get_attribute(self.node_id(), name);
  if (!attr) return fallback;
  const std::string_view t = core_base::trim_white_space(*attr);
  const double v = string_to_number(t);
  // The empty test is needed besides the NaN one, because JavaScript's conversion turns empty text
  // into 0, which would be taken as a size. An explicit "0" stays 0, and a negative number also
  // becomes 0.
  if (t.empty() || std::isnan(v)) return fallback;
  return saturating_u64(v);
}

constexpr std::string_view COMPOSITE_NAMES[] = {
    "source-over", "source-in", "source-out", "source-atop", "destination-over", "destination-in",
    "destination-out", "destination-atop", "lighter", "copy", "xor", "clear", "multiply", "screen", "overlay",
    "darken", "lighten", "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion", "hue",
    "saturation", "color", "luminosity"};

bool one_of(std::string_view text, std::span<const std::string_view> names) {
  // The comparison is exact, so "Round" is not accepted for "round".
  return std::find(names.begin(), names.end(), text) != names.end();
}

}  // namespace

// Returns true when the member was dealt with here, which includes values that are ignored. False
// leaves the write to the caller: this covers names not handled below and a fillStyle or
// strokeStyle that is not an object.
bool canvas_write_member(const Value& ctx, std::string_view name, const Value& value) {
  using canvas::StateKey;
  const core_dom::NodeId node = ctx.node_id();
  // Keeps the two sides together: the stored value is what scripts read back, the operation is
  // what the replay uses. It calls canvas_record directly because setting a member paints nothing
  // and needs no gradient refresh.
  auto store_and_record = [&](Value stored, canvas::CanvasOp op) {
    canvas_state_set(node, name, std::move(stored));
    canvas_record(page_registries().PAINT_EPOCH, node, std::move(op));
    return true;
  };
  if ((name == "fillStyle" || name == "strokeStyle") && value.is_object()) {
    // A gradient or pattern: the paint as it is now; other objects are ignored.
    const std::shared_ptr<canvas::Paint> paint = paint_of(value);
    if (!paint) return true;
    // The canvas is marked as soon as the style is set, before anything is painted with it.
    if (paint->origin_tainted) canvas_registries().TAINTED.insert(node);
    auto copy = std::make_shared<const canvas::Paint>(*paint);
    // Notes which paint was copied and with how many stops; refresh_gradient_styles compares
    // against this pair. The state keeps the live object, the operation the copy.
    canvas_registries().STYLE_COPIES[node][name == "fillStyle" ? 0 : 1] = {paint.get(), paint->stops.size()};
    if (name == "fillStyle") return store_and_record(value, canvas::FillStyle{"", std::move(copy)});
    return store_and_record(value, canvas::StrokeStyle{"", std::move(copy)});
  }
  struct Text {
    std::string_view name;
    StateKey key;
    std::span<const std::string_view> allowed;
  };
  static constexpr std::string_view CAPS[] = {"butt", "round", "square"};
  static constexpr std::string_view JOINS[] = {"miter", "round", "bevel"};
  static constexpr std::string_view BASELINES[] = {"top", "hanging", "middle", "alphabetic", "ideographic", "bottom"};
  static const Text TEXTS[] = {{"lineCap", StateKey::LineCap, CAPS},
                               {"lineJoin", StateKey::LineJoin, JOINS},
                               {"textBaseline", StateKey::TextBaseline, BASELINES},
                               {"globalCompositeOperation", StateKey::Composite, COMPOSITE_NAMES}};
  for (const Text& t : TEXTS) {
    if (t.name != name) continue;
    // A word outside the member's set leaves the state as it was.
    std::string text = value.display_string();
    if (!one_of(text, t.allowed)) return true;
    Value stored = Value::string(text);
    return store_and_record(std::move(stored), canvas::SetState{t.key, 0, std::move(text), {}});
  }
  if (name == "shadowColor") {
    std::string text = value.display_string();
    const std::optional<std::string> normal = serialize_canvas_color(text);
    // Text that is not a colour leaves the old one in force. Otherwise the normalised form is
    // stored for reading back, while the operation carries the text as written.
    if (!normal) return true;
    Value stored = Value::string(*normal);
    return store_and_record(std::move(stored), canvas::SetState{StateKey::ShadowColor, 0, std::move(text), {}});
  }
  struct Number {
    std::string_view name;
    StateKey key;
    double minimum;  // values below it (or not finite) are ignored
    bool above;      // the minimum itself is ignored too
  };
  // A minimum of -INFINITY lets any finite number through.
  static constexpr Number NUMBERS[] = {{"miterLimit", StateKey::MiterLimit, 0, true},
                                       {"lineDashOffset", StateKey::LineDashOffset, -INFINITY, false},
                                       {"shadowBlur", StateKey::ShadowBlur, 0, false},
                                       {"shadowOffsetX", StateKey::ShadowOffsetX, -INFINITY, false},
                                       {"shadowOffsetY", StateKey::ShadowOffsetY, -INFINITY, false}};
  for (const Number& n : NUMBERS) {
    if (n.name != name) continue;
    const double v = value.to_number();
    // Example: miterLimit = 0 is ignored because its minimum is excluded, while shadowBlur = 0 is
    // accepted; -1 is ignored for both.
    if (!std::isfinite(v) || v < n.minimum || (n.above && v == n.minimum)) return true;
    // Scripts read back the full double, while the operation holds it rounded to a float.
    return store_and_record(Value::number(v), canvas::SetState{n.key, static_cast<float>(v), {}, {}});
  }
  if (name == "imageSmoothingEnabled") {
    const bool on = value.truthy();
    return store_and_record(Value::boolean(on), canvas::SetState{StateKey::ImageSmoothing, on ? 1.0f : 0.0f, {}, {}});
  }
  return false;
}

NativeFn canvas_context_native(std::string_view name) {
  for (const ContextMethod& m : CONTEXT_METHODS)
    if (m.name == name) return m.fn;
  // A null result tells the caller that the name is no context method.
  return nullptr;
}

NativeResult canvas_get_context(const Value& self, std::span<const Value> args) {
  if (self.kind() != ValueKind::Dom) return Value::null();
  const std::string type = text_at(args, 0);
  if (type == "webgl" || type == "webgl2" || type == "experimental-webgl") {
    // WebGL depends on a hook; without one the script gets null. The sides come from the element's
    // attributes, with 300 by 150 when they are missing or not numbers.
    auto* make = canvas_source_hooks().make_webgl_context;
    if (!make) return Value::null();
    return make(self.doc().handle(), self.node_id(), webgl_side(self, "width", 300), webgl_side(self, "height", 150));
  }
  // The value names the document and the node. The drawing state lives in the registries under
  // that node, so contexts obtained by repeated calls share it.
  return Value::canvas_ctx(self.doc().handle(), self.node_id());
}

namespace {

// The canvas's current pixels encoded as asked by (type, quality) arguments
// starting at `first`; none for a canvas with a side of 0.
std::optional<EncodedCanvas> encode_canvas(const Value& canvas_element, std::span<const Value> args,
                                           std::size_t first) {
  if (!is_canvas_element(canvas_element)) return std::nullopt;
  {
    // The borrow ends with this block, before the canvas is rendered from the same document.
    auto doc = canvas_element.doc().handle().borrow();
    for (std::string_view side : {"width", "height"})
      if (auto attr = doc->get_attribute(canvas_element.node_id(), side))
        if (core_base::trim_white_space(*attr) == "0") return std::nullopt;
  }
  const CanvasRaster raster = rasterize_canvas_now(canvas_element.doc().handle(), canvas_element.node_id(), 4);
  const std::string type = args.size() > first && !args[first].is_undefined() ? args[first].display_string() : "";
  std::optional<double> quality;
  // A quality of another type, such as the string "0.5", is not converted but left out.
  if (args.size() > first + 1 && args[first + 1].kind() == ValueKind::Number) quality = args[first + 1].to_number();
  return encode_canvas_pixels(type, quality, raster.width, raster.height, *raster.pixels);
}

}  // namespace

bool tainted_canvas(const Value& element) {
  // Accepts elements alone, since the export methods live on the element; the read-back of a
  // context tests the registry itself.
  return element.kind() == ValueKind::Dom && canvas_registries().TAINTED.contains(element.node_id());
}

NativeResult canvas_to_data_url(const Value& self, std::span<const Value> args) {
  if (tainted_canvas(self)) return security_error();
  std::optional<EncodedCanvas> image = encode_canvas(self, args, 0);
  // A canvas with a zero side has no pixels to encode, and "data:," is the empty data URL that
  // stands for it.
  if (!image) return Value::string("data:,");
  // Uses the type the encoder reports, which need not be the one the script asked for.
  std::string url = "data:" + image->type + ";base64,";
  url += text_codec::encode_base64(image->bytes);
  return Value::string(std::move(url));
}

NativeResult canvas_to_blob(const Value& self, std::span<const Value> args) {
  if (tainted_canvas(self)) return security_error();
  // The type and quality start at 1 here, because argument 0 is the callback.
  std::optional<EncodedCanvas> image = encode_canvas(self, args, 1);
  const Value callback = args.empty() ? Value() : args[0];
  if (!image) {
    // A canvas that cannot be encoded is reported as null through the queue too, so the callback
    // gets its answer the same way in both cases. A tainted canvas raises its error directly
    // above.
    queue_callback(callback, Value::null());
    return Value();
  }
  queue_callback(callback, web_files::make_blob(std::move(image->bytes), std::move(image->type)));
  return Value();
}

NativeResult make_image_data(std::uint64_t width, std::uint64_t height) {
  const std::optional<std::uint64_t> size = image_data_bytes(width, height);
  if (!size) return size_too_large();
  // The size was checked first, so an oversized request raises the RangeError before any memory is
  // taken.
  return image_data_over(width, height, bytes::ByteVector(*size, 0));
}

// The six numbers map x to a*x + c*y + e and y to b*x + d*y + f. Each call builds a new object
// with its own methods, so the matrix operations leave their operands unchanged.
Value dom_matrix_from(double a, double b, double c, double d, double e, double f) {
  return make_object(BorrowedPairs{{"a", Value::number(a)},
                                   {"b", Value::number(b)},
                                   {"c", Value::number(c)},
                                   {"d", Value::number(d)},
                                   {"e", Value::number(e)},
                                   {"f", Value::number(f)},
                                   {"is2D", Value::boolean(true)},
                                   {"multiply", Value::native(&matrix_multiply)},
                                   {"translate", Value::native(&matrix_translate)},
                                   {"scale", Value::native(&matrix_scale)},
                                   {"toString", Value::native(&matrix_to_string)}});
}

std::array<double, 6> dom_matrix_read(const Value& value) {
  std::array<double, 6> m{};
  static constexpr std::string_view NAMES[] = {"a", "b", "c", "d", "e", "f"};
  // Reads ordinary members, so any object with a to f will do. The order matches the parameters of
  // dom_matrix_from, and the two must be changed together.
  for (std::size_t i = 0; i < 6; ++i) m[i] = get_member(value, NAMES[i]).to_number();
  return m;
}

Value dom_matrix_global() {
  return make_object(BorrowedPairs{{"__construct__", Value::native(&matrix_construct)}});
}

Value path2d_global() { return make_object(BorrowedPairs{{"__construct__", Value::native(&path2d_construct)}}); }

}  // namespace core_js::vm
