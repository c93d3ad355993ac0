/*
 * Turns what a script draws on a canvas into short texts that a test can compare as a list.
 * CanvasPage loads a page, empties the canvas registries and binds `canvas` and `ctx`; a test then
 * runs its script, and ops takes a snapshot and hands each recorded operation to op_text. op_text
 * builds its line from join, opt and paint_text, and calls itself for the operations inside a
 * path. The registries and the console live outside the page object, so the constructor and lines
 * clear them before use, and a second page made while the first is in use would wipe the first
 * one's records.
 */
#pragma once
// Canvas pages for the 2D context tests: a page with canvases, the recorded
// operations of one canvas as short texts, and the console lines of a script.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../dom/host/host_test_util.h"
#include "core_js/canvas/canvas_sources.h"
#include "core_js/canvas/canvas_state.h"

namespace canvas_test {

namespace vm = core_js::vm;
namespace canvas = core_layout::canvas;
using core_js::Value;
using Texts = std::vector<std::string>;

// NaN is spelled out because printf may write it with a sign or in another form, depending on the
// platform. %g keeps six significant digits, which hides the float rounding: 0.1f prints as 0.1,
// not 0.100000001. Infinity comes out as inf or -inf.
inline std::string num(float v) {
  if (std::isnan(v)) return "NaN";
  char out[32];
  std::snprintf(out, sizeof out, "%g", static_cast<double>(v));
  return out;
}

// A dash keeps a value that was not given apart from a given 0.
inline std::string opt(const std::optional<float>& v) { return v ? num(*v) : std::string("-"); }

template <class... F>
std::string join(F... parts) {
  // Each number gets a leading space, so callers append the result straight to the name: "Scale" +
  // join(2, 3) is "Scale 2 3". The comma fold runs left to right, which keeps the argument order,
  // and num narrows each part to float.
  std::string out;
  ((out += " " + num(parts)), ...);
  return out;
}

// "linear 0 0 1 1 stops 0:ff0000ff ..." for a gradient or pattern.
inline std::string paint_text(const canvas::Paint& p) {
  // Indexed by the enum's value, so the order here must follow Paint::Kind.
  static constexpr const char* KINDS[] = {"linear", "radial", "conic", "pattern"};
  std::string out = KINDS[static_cast<int>(p.kind)];
  // A pattern has no stops to show and returns early. The axes read " xy" for both, " x-" or " -y"
  // for one and " --" for none.
  if (p.kind == canvas::Paint::Kind::Pattern) {
    out += std::string(p.repeat_x ? " x" : " -") + (p.repeat_y ? "y" : "-");
    if (p.node) out += " node";
    if (p.pixels) out += " " + std::to_string(p.width) + "x" + std::to_string(p.height);
    return out;
  }
  // The count of numbers matches the arguments of the canvas calls: four for a linear gradient,
  // six for a radial one with its two circles, three for a conic one.
  const std::size_t n = p.kind == canvas::Paint::Kind::Linear ? 4 : p.kind == canvas::Paint::Kind::Radial ? 6 : 3;
  for (std::size_t i = 0; i < n; ++i) out += " " + num(p.geometry[i]);
  out += " stops";
  for (const auto& s : p.stops) {
    char hex[16];
    // Padding to eight digits keeps leading zeros, so 0x000000ff reads 000000ff.
    std::snprintf(hex, sizeof hex, "%08x", s.color);
    out += " " + num(s.offset) + ":" + hex;
  }
  return out;
}

// "Name payload..." for one recorded operation.
inline std::string op_text(const canvas::CanvasOp& op) {
  // The branches are if constexpr, so each is compiled just for its own type and may use fields
  // the others lack. The final else takes whatever is left as DrawRgba: a new operation without a
  // branch fails to compile there, or, if it has the same fields, is shown under the wrong name.
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        // A paint object wins over the style string, so a gradient is shown with its stops.
        if constexpr (std::is_same_v<T, canvas::FillStyle>) return "FillStyle " + (o.paint ? paint_text(*o.paint) : o.style);
        else if constexpr (std::is_same_v<T, canvas::StrokeStyle>)
          return "StrokeStyle " + (o.paint ? paint_text(*o.paint) : o.style);
        else if constexpr (std::is_same_v<T, canvas::LineWidth>) return "LineWidth" + join(o.width);
        else if constexpr (std::is_same_v<T, canvas::GlobalAlpha>) return "GlobalAlpha" + join(o.alpha);
        else if constexpr (std::is_same_v<T, canvas::Font>) return "Font" + join(o.size) + " " + o.family +
                                                                         (o.weight != 400 ? " w" + std::to_string(o.weight) : "") +
                                                                         (o.italic ? " italic" : "");
        else if constexpr (std::is_same_v<T, canvas::TextAlign>) return "TextAlign " + o.align;
        else if constexpr (std::is_same_v<T, canvas::Save>) return "Save";
        else if constexpr (std::is_same_v<T, canvas::Restore>) return "Restore";
        else if constexpr (std::is_same_v<T, canvas::Translate>) return "Translate" + join(o.x, o.y);
        else if constexpr (std::is_same_v<T, canvas::Scale>) return "Scale" + join(o.x, o.y);
        else if constexpr (std::is_same_v<T, canvas::Rotate>) return "Rotate" + join(o.angle);
        else if constexpr (std::is_same_v<T, canvas::Transform>) return "Transform" + join(o.a, o.b, o.c, o.d, o.e, o.f);
        else if constexpr (std::is_same_v<T, canvas::SetTransform>)
          return "SetTransform" + join(o.a, o.b, o.c, o.d, o.e, o.f);
        else if constexpr (std::is_same_v<T, canvas::BeginPath>) return "BeginPath";
        else if constexpr (std::is_same_v<T, canvas::ClosePath>) return "ClosePath";
        else if constexpr (std::is_same_v<T, canvas::MoveTo>) return "MoveTo" + join(o.x, o.y);
        else if constexpr (std::is_same_v<T, canvas::LineTo>) return "LineTo" + join(o.x, o.y);
        else if constexpr (std::is_same_v<T, canvas::AddRect>) return "Rect" + join(o.x, o.y, o.width, o.height);
        else if constexpr (std::is_same_v<T, canvas::Arc>)
          return "Arc" + join(o.x, o.y, o.radius, o.start_angle, o.end_angle) + (o.anticlockwise ? " acw" : " cw");
        else if constexpr (std::is_same_v<T, canvas::QuadraticCurveTo>) return "Quad" + join(o.cpx, o.cpy, o.x, o.y);
        else if constexpr (std::is_same_v<T, canvas::BezierCurveTo>)
          return "Bezier" + join(o.cp1x, o.cp1y, o.cp2x, o.cp2y, o.x, o.y);
        else if constexpr (std::is_same_v<T, canvas::Fill>) return o.even_odd ? "Fill evenodd" : "Fill";
        else if constexpr (std::is_same_v<T, canvas::Clip>) return o.even_odd ? "Clip evenodd" : "Clip";
        else if constexpr (std::is_same_v<T, canvas::ArcTo>) return "ArcTo" + join(o.x1, o.y1, o.x2, o.y2, o.radius);
        else if constexpr (std::is_same_v<T, canvas::Ellipse>)
          return "Ellipse" + join(o.x, o.y, o.radius_x, o.radius_y, o.rotation, o.start_angle, o.end_angle) +
                 (o.anticlockwise ? " acw" : " cw");
        else if constexpr (std::is_same_v<T, canvas::RoundRect>)
          return "RoundRect" + join(o.x, o.y, o.width, o.height) + " /" +
                 join(o.radii[0], o.radii[1], o.radii[2], o.radii[3], o.radii[4], o.radii[5], o.radii[6], o.radii[7]);
        else if constexpr (std::is_same_v<T, canvas::Reset>) return "Reset";
        else if constexpr (std::is_same_v<T, canvas::SetState>) {
          // The key is shown as its enum number, so reordering that enum changes the expected
          // texts.
          std::string out = "SetState " + std::to_string(static_cast<int>(o.key));
          // The first filled field is shown, in the order text, list, number. setLineDash([1])
          // reads "SetState 3 1"; with an empty text and an empty list, the number is printed.
          if (!o.text.empty()) out += " " + o.text;
          else if (!o.list.empty()) for (float v : o.list) out += " " + num(v);
          else out += " " + num(o.number);
          return out;
        } else if constexpr (std::is_same_v<T, canvas::PutImageData>)
          return "PutImageData " + std::to_string(o.width) + "x" + std::to_string(o.height) + " at " +
                 std::to_string(o.dx) + " " + std::to_string(o.dy) + " dirty " + std::to_string(o.dirty_x) + " " +
                 std::to_string(o.dirty_y) + " " + std::to_string(o.dirty_width) + " " +
                 std::to_string(o.dirty_height);
        else if constexpr (std::is_same_v<T, canvas::DrawPath>) {
          // Indexed by the value of o.use, so the order must follow that enum.
          static constexpr const char* USES[] = {"PathFill", "PathStroke", "PathClip"};
          std::string out = USES[static_cast<int>(o.use)];
          if (o.even_odd) out += " evenodd";
          out += " [";
          // A null path and a path without operations both read "[]". The nested operations have
          // the same type as the outer ones, hence the recursion.
          if (o.path)
            for (std::size_t i = 0; i < o.path->ops.size(); ++i) out += (i ? ", " : "") + op_text(o.path->ops[i]);
          return out + "]";
        } else if constexpr (std::is_same_v<T, canvas::Stroke>) return "Stroke";
        else if constexpr (std::is_same_v<T, canvas::FillRect>) return "FillRect" + join(o.x, o.y, o.width, o.height);
        else if constexpr (std::is_same_v<T, canvas::StrokeRect>)
          return "StrokeRect" + join(o.x, o.y, o.width, o.height);
        else if constexpr (std::is_same_v<T, canvas::ClearRect>)
          return "ClearRect" + join(o.x, o.y, o.width, o.height);
        else if constexpr (std::is_same_v<T, canvas::FillText>) return "FillText '" + o.text + "'" + join(o.x, o.y);
        else if constexpr (std::is_same_v<T, canvas::StrokeText>) return "StrokeText '" + o.text + "'" + join(o.x, o.y);
        else if constexpr (std::is_same_v<T, canvas::DrawElement>)
          return "DrawNode " + std::to_string(o.node) + join(o.sx, o.sy) + " " + opt(o.sw) + " " + opt(o.sh) +
                 join(o.dx, o.dy) + " " + opt(o.dw) + " " + opt(o.dh);
        else
          return "DrawRgba " + std::to_string(o.width) + "x" + std::to_string(o.height) + join(o.sx, o.sy) + " " +
                 opt(o.sw) + " " + opt(o.sh) + join(o.dx, o.dy) + " " + opt(o.dw) + " " + opt(o.dh);
      },
      op);
}

// A page with the canvases "c" (and "d" when asked), `ctx` the 2D context of
// "c" and `canvas` the element.
struct CanvasPage : host_test::Page {
  // The base class loads the page first, so the nodes exist when the names are bound. A body
  // passed in must contain an element with the id c, since both bindings look it up.
  explicit CanvasPage(std::string_view body = "<canvas id=c width=10 height=4></canvas><canvas id=d></canvas>")
      : Page("<body>" + std::string(body) + "</body>") {
    // Drops operations left by an earlier page; without this they could appear in ops under an
    // equal node id.
    vm::canvas_registries() = {};
    bind("canvas", node("c"));
    // The context value is made directly from the document and node id, so scripts can use ctx
    // without calling getContext.
    bind("ctx", Value::canvas_ctx(session.doc, id("c")));
  }
  // The recorded operations of a canvas, as texts, through the snapshot.
  Texts ops(std::string_view canvas_id = "c") const {
    Texts out;
    const auto all = vm::canvas_ops_snapshot();
    // A canvas with no entry in the snapshot gives an empty list, the same as one with nothing
    // recorded.
    if (auto it = all.find(id(canvas_id)); it != all.end())
      for (const auto& op : it->second) out.push_back(op_text(op));
    return out;
  }
  // The console lines the script prints.
  Texts lines(std::string script) {
    // Clears just the console: canvas operations recorded by earlier scripts on this page stay.
    vm::clear_console();
    run(std::move(script));
    return host_test::console_texts();
  }
};

}  // namespace canvas_test
