// canvas-fuzz [SECONDS] [SEED]: a mutation run over the canvas font parser,
// colour normalisation and random recorded operation lists (odd numbers,
// canvases drawing each other, odd size attributes) read back through
// getImageData with random windows. Every call must return; the run prints how
// many operations it made. Meant for a sanitizer build.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core_html/parser.h"
#include "core_js/canvas/canvas_state.h"
#include "core_js/dom/canvas.h"

namespace {

namespace vm = core_js::vm;
namespace canvas = core_layout::canvas;
using core_js::Value;

// Feeds random text, drawing operations and read windows to the canvas code and looks only at
// whether the calls come back, so every result is thrown away. One Fuzzer owns the generator that
// all random choices draw from; adding or moving a draw therefore changes everything after it for
// a given seed. Each round in main tries 32 texts on the two parsers, parses a fresh page of
// canvases, queues operations on the canvas nodes it finds, then reads pixels back three times.
const char* const PIECES[] = {
    "px", "pt", "PX", "in", "q", "cm", "16", "-3", "1e40", "NaN", "inf", ".5", "+", "e", " ", "\t", "\xc2\xa0",
    "\xe3\x80\x80", "'", "\"", "bold", "Arial", ",", "/", "#", "#abc", "#aabbccdd", "rgb(", "rgba(", "hsl(",
    "hsla(", ")", "%", "255", "0.5", "red", "transparent", "\xc3\xa9", "\xff", "\xe2\x82", "(", "deg"};

struct Fuzzer {
  std::mt19937_64 rng;
  // Gives 0 to n - 1. n must not be zero, since it is the divisor.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

  // Joins one to eight parts, so valid input turns up among the noise: "16", "px", " ", "Arial"
  // makes "16px Arial".
  std::string text() {
    std::string out;
    for (std::size_t i = 0, n = 1 + pick(8); i < n; ++i) {
      // About one part in four is a raw byte, which can be a NUL or break a UTF-8 sequence.
      if (pick(4) == 0) out += static_cast<char>(rng() & 0xFF);
      else out += PIECES[pick(std::size(PIECES))];
    }
    return out;
  }

  float number() {
    switch (pick(8)) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return pick(2) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      // The signed cast gives both signs, with sizes up to about 9.2e15, beyond the range of a
      // 32-bit integer.
      case 2: return static_cast<float>(static_cast<std::int64_t>(rng())) * 1e-3f;
      case 3: return static_cast<float>(rng() % 5000) - 2500.0f;
      // Half of all draws land here, between -100 and 299.875 in steps of an eighth, so many
      // shapes fall on or near the small canvases.
      default: return static_cast<float>(rng() % 400) - 100.0f + static_cast<float>(pick(8)) / 8.0f;
    }
  }

  std::optional<float> maybe() { return pick(2) ? std::optional<float>(number()) : std::nullopt; }

  canvas::CanvasOp op(std::size_t canvases) {
    // All six are drawn before the kind is chosen, so they use up generator output even for
    // operations that ignore them.
    float a = number(), b = number(), c = number(), d = number(), e = number(), f = number();
    switch (pick(30)) {
      case 0: return canvas::FillStyle{text()};
      case 1: return canvas::StrokeStyle{text()};
      case 2: return canvas::LineWidth{number() / 10};
      case 3: return canvas::GlobalAlpha{static_cast<float>(pick(11)) / 10};
      case 4: return canvas::Font{text(), number()};
      case 5: return canvas::TextAlign{text()};
      case 6: return canvas::Save{};
      case 7: return canvas::Restore{};
      case 8: return canvas::Translate{a, b};
      // Dividing by 100 brings the common draws to about -1 to 3; NaN and infinity pass through
      // unchanged.
      case 9: return canvas::Scale{a / 100, b / 100};
      case 10: return canvas::Rotate{a};
      case 11: return canvas::Transform{a / 100, b / 100, c / 100, d / 100, e, f};
      case 12: return canvas::SetTransform{a / 100, b / 100, c / 100, d / 100, e, f};
      case 13: return canvas::BeginPath{};
      case 14: return canvas::ClosePath{};
      case 15: return canvas::MoveTo{a, b};
      case 16: return canvas::LineTo{a, b};
      case 17: return canvas::AddRect{a, b, c, d};
      case 18: return canvas::Arc{a, b, c, d, e, pick(2) == 0};
      case 19: return canvas::QuadraticCurveTo{a, b, c, d};
      case 20: return canvas::BezierCurveTo{a, b, c, d, e, f};
      case 21: return canvas::Fill{};
      case 22: return canvas::Stroke{};
      case 23: return canvas::FillRect{a, b, c, d};
      case 24: return canvas::StrokeRect{a, b, c, d};
      case 25: return canvas::ClearRect{a, b, c, d};
      case 26: return canvas::FillText{text(), a, b};
      case 27: return canvas::StrokeText{text(), a, b};
      case 28: return canvas::DrawElement{pick(canvases + 2), a, b, maybe(), maybe(), c, d, maybe(), maybe()};
      default: {
        const std::uint32_t w = static_cast<std::uint32_t>(pick(6)), h = static_cast<std::uint32_t>(pick(6));
        // The buffer length is drawn apart from the image size: 2 by 3 pixels need 24 bytes at
        // four a pixel, but the vector gets 0 to 31. Zero width or height also occurs.
        auto pixels = std::make_shared<const std::vector<std::uint8_t>>(pick(w * h * 4 + 8), 0x80);
        return canvas::DrawImage{pixels, w, h, a, b, maybe(), maybe(), c, d, maybe(), maybe()};
      }
    }
  }

  std::string size_attribute() {
    switch (pick(8)) {
      case 0: return text();
      // The huge size comes up about once in 512 attributes, which keeps costly canvases rare.
      case 1: return pick(64) == 0 ? "99999" : "-1";
      case 2: return std::to_string(pick(40)) + "px";
      default: return std::to_string(1 + pick(48));
    }
  }

  Value arg() {
    switch (pick(5)) {
      case 0: return Value::number(number());
      case 1: return Value::string(text());
      case 2: return Value();
      default: return Value::number(static_cast<double>(pick(60)) - 10);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0, so the loop is never entered.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  Fuzzer f{std::mt19937_64(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 78)};
  const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const core_js::value_repr::NativeFn get_image_data = vm::canvas_context_native("getImageData");
  std::size_t operations = 0;
  // The deadline is tested only between rounds; a round that has begun runs to its end.
  while (std::chrono::steady_clock::now() < stop) {
    for (int i = 0; i < 32; ++i, ++operations) {
      const std::string text = f.text();
      (void)vm::parse_canvas_font(text);
      (void)vm::serialize_canvas_color(text);
    }
    std::string markup = "<body>";
    const std::size_t canvases = 1 + f.pick(3);
    for (std::size_t i = 0; i < canvases; ++i)
      markup += "<canvas width='" + f.size_attribute() + "' height='" + f.size_attribute() + "'></canvas>";
    vm::DocHandle doc = vm::DocHandle::make(core_html::parse(markup + "</body>"));
    // Operations are pushed by node id without a document, and ids repeat from page to page, so
    // the last round's records must go before new ones are pushed.
    vm::canvas_registries() = {};
    std::vector<core_dom::NodeId> nodes;
    {
      // The borrow ends with this block, before doc is handed to getImageData.
      auto d = doc.borrow();
      for (std::size_t n = 0; n < d->size(); ++n) {
        const auto* el = d->element(core_dom::NodeId{n});
        if (el && el->tag == "canvas") nodes.push_back(core_dom::NodeId{n});
      }
    }
    for (core_dom::NodeId node : nodes)
      for (std::size_t k = 0, n = f.pick(40); k < n; ++k, ++operations)
        vm::canvas_ops_push(node, f.op(nodes.size()));
    // Reads count as operations too: a round with one canvas and 39 recorded operations adds 32 +
    // 39 + 3 = 74.
    for (std::size_t k = 0; k < 3; ++k, ++operations) {
      const Value ctx = Value::canvas_ctx(doc, nodes[f.pick(nodes.size())]);
      const Value args[] = {f.arg(), f.arg(), f.arg(), f.arg()};
      (void)get_image_data(ctx, std::span<const Value>(args));
    }
  }
  std::printf("canvas-fuzz: %zu operations\n", operations);
  return 0;
}
