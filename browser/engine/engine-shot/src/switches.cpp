// Diagnostic switches: colour scheme, after-load evaluation and element dump.
#include "engine_shot/switches.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "core_base/debug_text.h"
#include "core_base/env.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/stylesheet.h"
#include "core_css/selectors.h"

namespace engine_shot {
namespace {

// A missing attribute and an empty one print alike, as an empty quoted string.
std::string quoted_attribute(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name) {
  return core_base::debug_quoted(doc.get_attribute(node, name).value_or(""));
}

void write_dom_line(const core_dom::Document& doc, core_dom::NodeId node, std::string_view tag, std::size_t depth) {
  std::string line = "[dom] ";
  line.append(depth, ' ');
  line += '<';
  line += tag;
  line += "> id=" + quoted_attribute(doc, node, "id");
  line += " class=" + quoted_attribute(doc, node, "class");
  line += " style=" + quoted_attribute(doc, node, "style");
  line += " children=" + std::to_string(doc.node(node).children.size());
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

// A value that is not valid UTF-8 is treated as if the variable were unset.
std::optional<std::string> env_text(const char* name) {
  auto value = core_base::env_value(name);
  if (!value || !core_base::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Only presence counts, so a variable set to "0" is on too.
bool switch_set(const char* name) { return env_text(name).has_value(); }

bool is_dark_scheme(std::string_view value) { return core_base::to_ascii_lower(value) == "dark"; }

void apply_color_scheme_env() {
  const auto value = env_text("TOLVAR_COLOR_SCHEME");
  // Called in either case: without the variable the scheme is set to not dark, replacing an
  // earlier choice.
  core_css::set_color_scheme(value && is_dark_scheme(*value));
}

void eval_after_if_requested(core_js::vm::Session& session) {
  const auto expression = env_text("TOLVAR_EVAL_AFTER");
  if (!expression) return;
  // The text is pasted in as the remaining arguments of the call, so `a, b` logs two values. The
  // pump comes after the script so that work it queued gets its turn.
  session.run_extra_script("console.log('[eval]', " + *expression + ")");
  session.pump();
}

namespace dump_dom_if_requested {

// `level` counts tree levels below the start, matched or not, so the indent shows an element's
// real depth. Matches are added to `matched`, which the caller has to initialise.
void walk(const core_dom::Document& doc, core_dom::NodeId start, std::string_view selector, std::size_t depth,
          std::size_t& matched) {
  std::vector<std::pair<core_dom::NodeId, std::size_t>> stack{{start, depth}};
  while (!stack.empty()) {
    const auto [node, level] = stack.back();
    stack.pop_back();
    const auto* el = doc.element(node);
    if (el && core_css::cascade::matches(doc, node.index, selector)) {
      ++matched;
      write_dom_line(doc, node, el->tag, level);
    }
    const auto& children = doc.node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, level + 1);
  }
}

// The variable's value is the selector itself. The summary line is written even when nothing
// matched, which tells an empty result from a switch that is off.
void run(const core_dom::Document& doc) {
  const auto selector = env_text("TOLVAR_DUMP_DOM");
  if (!selector) return;
  std::size_t matched = 0;
  walk(doc, doc.root(), *selector, 0, matched);
  std::fprintf(stderr, "[dom] %zu element(s) matched %s after scripts\n", matched,
               core_base::debug_quoted(*selector).c_str());
}

}  // namespace dump_dom_if_requested

}  // namespace engine_shot
