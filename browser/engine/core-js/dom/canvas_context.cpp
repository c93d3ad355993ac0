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
#include "core_js/dom/canvas.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/text_codec.h"
#include "core_js/webio/web_files.h"

namespace core_js::vm {

namespace canvas = core_layout::canvas;
using value_access::ValueKind;

namespace {

bool is_ctx(const Value& v) { return v.kind() == ValueKind::CanvasCtx; }

void record(const Value& ctx, canvas::CanvasOp op) {
  canvas_record(page_registries().PAINT_EPOCH, ctx.node_id(), std::move(op));
}

// Argument i as a 32-bit float: rounded to nearest, NaN kept, 0 when absent.
float f32_at(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? static_cast<float>(args[i].to_number()) : 0.0f;
}

std::string text_at(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i].display_string() : std::string();
}

// A recording native whose operation is made from the arguments alone.
template <canvas::CanvasOp (*Make)(std::span<const Value>)>
NativeResult recorder(const Value& self, std::span<const Value> args) {
  if (is_ctx(self)) record(self, Make(args));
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
  return Op{f32_at(a, 0), f32_at(a, 1), f32_at(a, 2), f32_at(a, 3), f32_at(a, 4), f32_at(a, 5)};
}
canvas::CanvasOp rotate_op(std::span<const Value> a) { return canvas::Rotate{f32_at(a, 0)}; }
canvas::CanvasOp arc_op(std::span<const Value> a) {
  // Anticlockwise only for the boolean true, not for other truthy values.
  const bool anticlockwise = a.size() > 5 && a[5].kind() == ValueKind::Bool && a[5].truthy();
  return canvas::Arc{f32_at(a, 0), f32_at(a, 1), f32_at(a, 2), f32_at(a, 3), f32_at(a, 4), anticlockwise};
}
canvas::CanvasOp reset_transform_op(std::span<const Value>) { return canvas::SetTransform{1, 0, 0, 1, 0, 0}; }
template <class Op>
canvas::CanvasOp text_op(std::span<const Value> a) {
  return Op{text_at(a, 0), f32_at(a, 1), f32_at(a, 2)};
}

NativeResult save(const Value& self, std::span<const Value>) {
  if (!is_ctx(self)) return Value();
  record(self, canvas::Save{});
  canvas_state_save(self.node_id());
  return Value();
}

NativeResult restore(const Value& self, std::span<const Value>) {
  if (!is_ctx(self)) return Value();
  record(self, canvas::Restore{});
  canvas_state_restore(self.node_id());
  return Value();
}

NativeResult get_transform(const Value&, std::span<const Value>) { return dom_matrix_from(1, 0, 0, 1, 0, 0); }

// ---------------------------------------------------------------------------
// Text

NativeResult measure_text(const Value& self, std::span<const Value> args) {
  const std::string text = text_at(args, 0);
  float size = 10.0f;
  if (is_ctx(self)) {
    const std::optional<Value> font = canvas_state(self.node_id(), "font");
    size = parse_canvas_font(font ? font->display_string() : std::string("10px sans-serif")).size;
  }
  if (!(size > 0.0f)) size = 10.0f;
  const double s = size;
  const double width = static_cast<double>(canvas_char_count(text)) * s * 0.5;
  return make_object(BorrowedPairs{{"width", Value::number(width)},
                                   {"actualBoundingBoxLeft", Value::number(0)},
                                   {"actualBoundingBoxRight", Value::number(width)},
                                   {"actualBoundingBoxAscent", Value::number(0.8 * s)},
                                   {"actualBoundingBoxDescent", Value::number(0.2 * s)},
                                   {"fontBoundingBoxAscent", Value::number(0.8 * s)},
                                   {"fontBoundingBoxDescent", Value::number(0.2 * s)},
                                   {"emHeightAscent", Value::number(0.8 * s)},
                                   {"emHeightDescent", Value::number(0.2 * s)},
                                   {"alphabeticBaseline", Value::number(0)}});
}

// ---------------------------------------------------------------------------
// Pixels

// The largest ImageData a script may ask for, in bytes.
constexpr std::uint64_t IMAGE_DATA_MAX_BYTES = std::uint64_t{1} << 28;

// w x h x 4, or none when it overflows or exceeds the bound.
std::optional<std::uint64_t> image_data_bytes(std::uint64_t w, std::uint64_t h) {
  if (w != 0 && h > IMAGE_DATA_MAX_BYTES / 4 / w) return std::nullopt;
  return w * h * 4;
}

NativeResult size_too_large() { return std::unexpected(error_of("RangeError", "ImageData: size too large")); }

Value image_data_over(std::uint64_t w, std::uint64_t h, bytes::ByteVector pixels) {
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
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

double number_at(std::span<const Value> args, std::size_t i) {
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
    w = get_member(source, "width").to_number(), h = get_member(source, "height").to_number();
  }
  return make_image_data(saturating_u64(std::fabs(w)), saturating_u64(std::fabs(h)));
}

NativeResult get_image_data(const Value& self, std::span<const Value> args) {
  const std::uint64_t w = saturating_u64(number_at(args, 2)), h = saturating_u64(number_at(args, 3));
  const std::optional<std::uint64_t> size = image_data_bytes(w, h);
  if (!size) return size_too_large();
  bytes::ByteVector out(*size, 0);
  if (is_ctx(self) && *size != 0) {
    const CanvasRaster raster = rasterize_canvas_now(self.doc().handle(), self.node_id(), 4);
    const std::int64_t x0 = saturating_i64(number_at(args, 0)), y0 = saturating_i64(number_at(args, 1));
    const std::int64_t width = raster.width, height = raster.height;
    // The window's rows and columns that fall inside the raster; the rest stays transparent.
    for (std::uint64_t i = 0; i < h; ++i) {
      const __int128 y = static_cast<__int128>(y0) + i;
      if (y < 0) continue;
      if (y >= height) break;
      const __int128 k_first = x0 < 0 ? -static_cast<__int128>(x0) : 0;
      const __int128 k_end = std::min<__int128>(w, static_cast<__int128>(width) - x0);
      if (k_first >= k_end) continue;
      const std::size_t src = (static_cast<std::size_t>(y) * raster.width + static_cast<std::size_t>(x0 + k_first)) * 4;
      const std::size_t dst = (static_cast<std::size_t>(i) * w + static_cast<std::size_t>(k_first)) * 4;
      const std::size_t count = static_cast<std::size_t>(k_end - k_first) * 4;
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
  struct Rects {
    float sx = 0, sy = 0;
    std::optional<float> sw, sh;
    float dx = 0, dy = 0;
    std::optional<float> dw, dh;
  } r;
  if (n == 1) {
  } else if (n == 5) {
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
  record(self, canvas::DrawElement{source.node_id().index, r.sx, r.sy, r.sw, r.sh, r.dx, r.dy, r.dw, r.dh});
  return Value();
}

// ---------------------------------------------------------------------------
// Gradients and patterns: objects without any drawn effect.

// One instance per method, so that each is known by its own name.
template <int Method>
NativeResult make_gradient(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"__lastStop", Value::string("#000000")},
                                   {"addColorStop", Value::native(&constant::undefined)}});
}

NativeResult make_conic_gradient(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"addColorStop", Value::native(&constant::undefined)},
                                   {"__class__", Value::string("CanvasGradient")}});
}

// ---------------------------------------------------------------------------
// DOMMatrix and Path2D

NativeResult matrix_multiply(const Value& self, std::span<const Value> args) {
  const auto [a, b, c, d, e, f] = dom_matrix_read(self);
  const auto o = dom_matrix_read(args.empty() ? Value() : args[0]);
  return dom_matrix_from(a * o[0] + c * o[1], b * o[0] + d * o[1], a * o[2] + c * o[3], b * o[2] + d * o[3],
                         a * o[4] + c * o[5] + e, b * o[4] + d * o[5] + f);
}

NativeResult matrix_translate(const Value& self, std::span<const Value> args) {
  const auto [a, b, c, d, e, f] = dom_matrix_read(self);
  const double tx = number_at(args, 0), ty = number_at(args, 1);
  return dom_matrix_from(a, b, c, d, a * tx + c * ty + e, b * tx + d * ty + f);
}

NativeResult matrix_scale(const Value& self, std::span<const Value> args) {
  const auto [a, b, c, d, e, f] = dom_matrix_read(self);
  const double sx = number_at(args, 0);
  const double sy = args.size() > 1 && !args[1].is_undefined() ? args[1].to_number() : sx;
  return dom_matrix_from(a * sx, b * sx, c * sy, d * sy, e, f);
}

NativeResult matrix_to_string(const Value& self, std::span<const Value>) {
  std::string out = "matrix(";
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
      if (i == 6) break;
      m[i++] = v.to_number();
    }
  }
  return dom_matrix_from(m[0], m[1], m[2], m[3], m[4], m[5]);
}

NativeResult path2d_construct(const Value&, std::span<const Value>) {
  const Value nothing = Value::native(&constant::undefined);
  BorrowedPairs pairs{{"__path2d__", Value::boolean(true)}};
  for (std::string_view name : {"moveTo", "lineTo", "bezierCurveTo", "quadraticCurveTo", "arc", "arcTo", "ellipse",
                                "rect", "roundRect", "closePath", "addPath"})
    pairs.emplace_back(name, nothing);
  return make_object(std::move(pairs));
}

// ---------------------------------------------------------------------------
// The method table

struct ContextMethod {
  std::string_view name;
  NativeFn fn;
};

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
    {"fill", &recorder<&no_args<canvas::Fill>>},
    {"stroke", &recorder<&no_args<canvas::Stroke>>},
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
    {"createPattern", &make_gradient<0>},
    {"createLinearGradient", &make_gradient<1>},
    {"createRadialGradient", &make_gradient<2>},
    {"createConicGradient", &make_conic_gradient},
};

// The fixed export image: one transparent pixel, 8-bit grey with alpha.
constexpr std::string_view EXPORT_PNG_BASE64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

// An attribute of the element as getContext reads it for a WebGL canvas.
std::uint64_t webgl_side(const Value& self, std::string_view name, std::uint64_t fallback) {
  auto doc = self.doc().handle().borrow();
  auto attr = doc->get_attribute(self.node_id(), name);
  if (!attr) return fallback;
  const std::string_view t = core_base::trim_white_space(*attr);
  const double v = string_to_number(t);
  if (t.empty() || std::isnan(v)) return fallback;
  return saturating_u64(v);
}

}  // namespace

NativeFn canvas_context_native(std::string_view name) {
  for (const ContextMethod& m : CONTEXT_METHODS)
    if (m.name == name) return m.fn;
  return nullptr;
}

NativeResult canvas_get_context(const Value& self, std::span<const Value> args) {
  if (self.kind() != ValueKind::Dom) return Value::null();
  const std::string type = text_at(args, 0);
  if (type == "webgl" || type == "webgl2" || type == "experimental-webgl") {
    auto* make = canvas_source_hooks().make_webgl_context;
    if (!make) return Value::null();
    return make(self.doc().handle(), self.node_id(), webgl_side(self, "width", 300), webgl_side(self, "height", 150));
  }
  return Value::canvas_ctx(self.doc().handle(), self.node_id());
}

NativeResult canvas_to_data_url(const Value&, std::span<const Value>) {
  std::string url = "data:image/png;base64,";
  url += EXPORT_PNG_BASE64;
  return Value::string(std::move(url));
}

NativeResult canvas_to_blob(const Value&, std::span<const Value> args) {
  bytes::ByteVector png = text_codec::decode_base64(EXPORT_PNG_BASE64).value_or(bytes::ByteVector{});
  queue_callback(args.empty() ? Value() : args[0], web_files::make_blob(std::move(png), "image/png"));
  return Value();
}

NativeResult make_image_data(std::uint64_t width, std::uint64_t height) {
  const std::optional<std::uint64_t> size = image_data_bytes(width, height);
  if (!size) return size_too_large();
  return image_data_over(width, height, bytes::ByteVector(*size, 0));
}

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
  for (std::size_t i = 0; i < 6; ++i) m[i] = get_member(value, NAMES[i]).to_number();
  return m;
}

Value dom_matrix_global() {
  return make_object(BorrowedPairs{{"__construct__", Value::native(&matrix_construct)}});
}

Value path2d_global() { return make_object(BorrowedPairs{{"__construct__", Value::native(&path2d_construct)}}); }

}  // namespace core_js::vm
