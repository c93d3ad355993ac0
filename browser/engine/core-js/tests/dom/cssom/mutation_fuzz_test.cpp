// A mutation run over the rule scanner, CSS.escape and the style text that
// getComputedStyle cascades. Off by default: run it by hand, for example under
// the sanitizer build, with
//   TOLVAR_FUZZ_SECONDS=60 core_js_dom_cssom_tests --gtest_also_run_disabled_tests --gtest_filter=CssomFuzz.*
#include <chrono>
#include <cstdlib>
#include <random>

#include "cssom_test_util.h"

namespace {

namespace vm = core_js::vm;

// The seeds hold comments, nested at-rules, escapes and a closing brace inside a string, so that
// small mutations land near the places where a rule scanner changes state.
const char* const SEEDS[] = {
    "a{color:red} /* x */ b{color:blue}",
    "@media (min-width: 1px) { a { b: c } } d { e: f } @charset 'x'; a{}",
    "div { margin-top: 1.5em; font-size: 20px; color: #F00; width: 10rem; --x: var(--y, 2em) }",
    "#\\31 a, .b\\:c > p::before { content: '}' ; border: thin solid transparent }",
    "@supports (display: grid) { @media screen { x { padding: 1em 2px } } }",
    "p{background-color:#abc;border-left-width:thick;box-sizing:border-box}",
};
constexpr std::string_view SPICE = "{}();:'\"/*\\@#.,- \n\t0123456789emrpx%!";

std::string mutate(std::string text, std::mt19937& rng) {
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    // The position may equal the size, which lets an insertion append at the end.
    const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 5) {
      case 0: text.insert(at, 1, SPICE[rng() % SPICE.size()]); break;
      case 1: text.insert(at, 1, static_cast<char>(rng() % 256)); break;
      case 2:
        if (!text.empty()) text.erase(std::min(at, text.size() - 1), 1 + rng() % 4);
        break;
      case 3: {
        const std::string_view seed = SEEDS[rng() % std::size(SEEDS)];
        const std::size_t from = rng() % (seed.size() + 1);
        // A start equal to the seed's size is valid for substr and inserts nothing.
        text.insert(at, seed.substr(from, rng() % 24));
        break;
      }
      default:
        // The clamp keeps the write inside the text, since changing the terminator at text[size()]
        // is undefined.
        if (!text.empty()) text[std::min(at, text.size() - 1)] ^= static_cast<char>(1u << (rng() % 8));
        break;
    }
  }
  // The text is carried from one round to the next, so without a cap it could keep growing and
  // slow each round down.
  if (text.size() > 4096) text.resize(4096);
  return text;
}

TEST(CssomFuzz, DISABLED_Mutations) {
  const char* env = std::getenv("TOLVAR_FUZZ_SECONDS");
  const double seconds = env ? std::atof(env) : 5;
  // A fixed seed makes the sequence of inputs repeatable; the time limit only decides how far it
  // gets.
  std::mt19937 rng(49);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  std::string text = SEEDS[0];
  while (std::chrono::steady_clock::now() < end) {
    // About one round in 16 starts again from a seed, and the others mutate the previous input
    // further, so damage builds up over several rounds.
    text = rng() % 16 == 0 ? std::string(SEEDS[rng() % std::size(SEEDS)]) : mutate(std::move(text), rng);
    const std::vector<std::string> rules = vm::split_rules(text);
    std::size_t total = 0;
    for (const std::string& r : rules) total += r.size();
    // The rules may leave text out, but together they must not exceed the input, which would mean
    // overlapping or invented text.
    ASSERT_LE(total, text.size());
    (void)vm::css_escape(text);
    const std::string html = "<style>" + text + "</style><div><p class=b>x</p><span></span></div>";
    const core_dom::Document doc = core_html::parse(html);
    for (std::size_t i = 0; i < doc.size(); ++i)
      if (doc.element(core_dom::NodeId{i})) (void)vm::computed_style_object(doc, core_dom::NodeId{i});
    ++runs;
  }
  std::printf("cssom mutation run: %zu inputs in %.0f s\n", runs, seconds);
}

}  // namespace
