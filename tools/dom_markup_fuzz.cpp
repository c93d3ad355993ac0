// dom-markup-fuzz [SECONDS] [SEED]: a mutation run over markup insertion
// (random markup in random element contexts and adjacent positions), selector
// lists, inline style text and class tokens. Every operation must return; the
// run prints how many operations it made. Meant for a sanitizer build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core_html/parser.h"
#include "core_js/dom/core.h"
#include "core_js/dom/writes.h"

namespace {

namespace vm = core_js::vm;
using core_dom::NodeId;

// One pool serves markup, selectors, style text and class tokens alike, so pieces written for one
// parser also reach the others.
const char* const SEEDS[] = {
    "<b>x</b>", "<p>a<p>b", "<table><tr><td>c", "<svg><circle/></svg>", "<template><i>t</i></template>",
    "<script>x()</script>", "<!--c-->", "&amp;&#x41;&", "<select><option>1", "<ul><li>a<li>b",
    "div > p, [title='a,b']", ":is(a, b)", ":not(.x)", "a ~ b + c", "[x=\"y\"]", "*", ",,", "((", "]]", "'\"",
    "color: red; width: 1px", "url(data:image/png;base64,AA;BB)", "/* c; */", "!important", "--x: 1",
    "md:flex w-1/2 a.b", "\xe2\x80\x83", "\xc3\xa9", "\t\n", ";", ":", "<", ">", "/", "=", "\\",
};
const char* const TAGS[] = {"div", "tr", "table", "select", "template", "svg", "math", "textarea", "script", "p"};
// Beside the four standard words it holds a mixed-case spelling, an unknown word and an empty
// string.
const char* const POSITIONS[] = {"beforebegin", "afterbegin", "beforeend", "afterend", "BeforeEnd", "x", ""};

struct Fuzzer {
  std::mt19937_64 rng;
  // Gives 0 to n - 1. n must not be 0, so callers drawing from something that can be empty check
  // it first.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

  // A text built from seed pieces, random bytes and cuts.
  std::string text() {
    std::string out;
    // One to six parts are joined, yet the result can still be empty, as when the only part is a
    // cut or a prefix of length 0.
    const std::size_t parts = 1 + pick(6);
    for (std::size_t i = 0; i < parts; ++i) {
      switch (pick(4)) {
        case 0: out += static_cast<char>(rng() & 0xFF); break;
        case 1: out += SEEDS[pick(std::size(SEEDS))]; break;
        // The position lies inside the text, and erase stops at its end: on "<b>x</b>", position 6
        // with count 3 removes just the last two bytes.
        case 2: if (!out.empty()) out.erase(pick(out.size()), 1 + pick(3)); break;
        // Keeps the first 0 to 7 bytes of a seed, which can end inside a tag or a character: 5
        // bytes of the table seed give "<tabl".
        default: out += std::string(SEEDS[pick(std::size(SEEDS))]).substr(0, pick(8)); break;
      }
    }
    return out;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  // With no SEED the generator starts from 47, so runs draw the same sequence and differ in how
  // far the clock lets them go.
  Fuzzer f{std::mt19937_64(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 47)};
  const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t operations = 0;
  while (std::chrono::steady_clock::now() < stop) {
    // A new document every 40 steps limits how far insertions pile up, while later steps still
    // work on what earlier ones left.
    vm::DocHandle doc = vm::DocHandle::make(core_html::parse("<html><body><div id=a class=x><p>t</p></div></body></html>"));
    std::vector<NodeId> nodes;
    for (int step = 0; step < 40; ++step, ++operations) {
      {
        // The block ends this borrow before the switch borrows the document again, in some cases
        // mutably.
        auto d = doc.borrow();
        // Listed anew at each step, because the step before may have added or replaced nodes.
        nodes = vm::tree_order(*d, d->root());
      }
      const NodeId node = nodes[f.pick(nodes.size())];
      switch (f.pick(6)) {
        case 0: {
          NodeId context;
          {
            // This mutable borrow must end before dom_set_inner_html is handed the document
            // itself.
            auto d = doc.borrow_mut();
            context = d->create_element(TAGS[f.pick(std::size(TAGS))]);
            (void)d->append_child(node, context);
          }
          vm::dom_set_inner_html(doc, context, f.text());
          break;
        }
        case 1: vm::dom_insert_adjacent_html(doc, node, POSITIONS[f.pick(std::size(POSITIONS))], f.text()); break;
        case 2: {
          const std::string selectors = f.text();
          auto d = doc.borrow();
          (void)vm::dom_query_all(*d, d->root(), selectors);
          (void)vm::matches_selector_list(*d, node, selectors);
          (void)vm::dom_query::walk(*d, node, selectors);
          break;
        }
        case 3: {
          const std::string style = f.text();
          (void)vm::style_get(style, f.text());
          (void)vm::style_names(style);
          (void)vm::strip_important(style);
          (void)vm::js_camel_name(style);
          // Stores the raw text first, so that dom_style_set edits an attribute that already holds
          // arbitrary content. The temporary borrow ends with this statement.
          doc.borrow_mut()->set_attribute(node, "style", style);
          vm::dom_style_set(doc, node, f.text(), f.text());
          break;
        }
        case 4: {
          const std::string classes = f.text();
          doc.borrow_mut()->set_attribute(node, "class", classes);
          const std::vector<std::string> words = vm::white_space_words(f.text());
          auto d = doc.borrow();
          (void)vm::class_set(*d, node);
          (void)vm::dom_find_by_classes(*d, d->root(), words);
          break;
        }
        default: {
          auto d = doc.borrow();
          (void)vm::dom_find_by_id(*d, d->root(), f.text());
          (void)vm::dom_find_by_name(*d, node, f.text());
          break;
        }
      }
    }
  }
  std::printf("%zu operations, no crash\n", operations);
  return 0;
}
