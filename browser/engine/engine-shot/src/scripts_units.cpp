// Script assembly's document walks: the script elements that take part (HTML
// 4.12.1, reduced), and the Content Security Policies of meta elements
// (CSP 3, 3.3).
#include <array>

#include "core_base/text.h"
#include "engine_shot/scripts.h"
#include "doc_tags.h"

namespace engine_shot {
namespace {

// The JavaScript MIME types a classic script's type may name, exactly.
constexpr std::array<std::string_view, 4> JAVASCRIPT_TYPES = {
    "application/javascript", "application/ecmascript", "text/javascript", "text/ecmascript"};

enum class ScriptKind { Classic, Module, Other };

ScriptKind kind_of(const core_dom::Document& doc, core_dom::NodeId node) {
  const auto type = doc.get_attribute(node, "type");
  if (!type) return ScriptKind::Classic;
  const std::string lowered = core_base::to_ascii_lower(core_base::trim_white_space(*type));
  if (lowered.empty()) return ScriptKind::Classic;
  if (lowered == "module") return ScriptKind::Module;
  for (std::string_view js : JAVASCRIPT_TYPES)
    if (lowered == js) return ScriptKind::Classic;
  return ScriptKind::Other;
}

std::optional<std::string> attribute(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name) {
  const auto value = doc.get_attribute(node, name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

// The concatenated text of the direct text children.
std::string child_text(const core_dom::Document& doc, core_dom::NodeId node) {
  std::string text;
  for (core_dom::NodeId child : doc.node(node).children)
    if (const auto* t = doc.node(child).kind.text()) text += t->text;
  return text;
}

// The unit of one script element, or nothing when it takes no part.
std::optional<ScriptUnit> unit_of(const core_dom::Document& doc, core_dom::NodeId node,
                                  const std::optional<core_url::Url>& base) {
  const ScriptKind kind = kind_of(doc, node);
  if (kind == ScriptKind::Other) return std::nullopt;
  ScriptUnit unit;
  unit.module = kind == ScriptKind::Module;
  unit.element = node;
  // DEPARTURE: defer counts on inline classic scripts too and async is not
  // looked at (HTML 4.12.1 ignores defer inline and runs async when ready);
  // the run order stays the document's, whatever arrives first. An async
  // script sees the whole document.
  unit.deferred = unit.module || doc.get_attribute(node, "defer").has_value();
  unit.nonce = attribute(doc, node, "nonce");
  const auto src = doc.get_attribute(node, "src");
  const std::string_view trimmed = src ? core_base::trim_white_space(*src) : std::string_view();
  if (!trimmed.empty()) {
    if (!base) return std::nullopt;
    unit.url = core_url::Url::parse(trimmed, *base);
    if (!unit.url) return std::nullopt;
    unit.integrity = attribute(doc, node, "integrity");
    unit.parser_blocking = !unit.deferred && !doc.get_attribute(node, "async").has_value();
    return unit;
  }
  std::string text = child_text(doc, node);
  if (core_base::trim_white_space(text).empty()) return std::nullopt;
  unit.inline_source = std::move(text);
  // Inline classic scripts ignore async: they run at their end tag.
  unit.parser_blocking = !unit.deferred;
  return unit;
}

enum class Descend : bool { No, Yes };

// Visits the start node and its descendants in document order (a node, then
// its children in order), into the children of a node only when `visit`
// says so; an explicit stack, so deep documents cannot exhaust the call stack.
template <typename Visit>
void for_each_in_order(const core_dom::Document& doc, core_dom::NodeId start, Visit visit) {
  std::vector<core_dom::NodeId> stack{start};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    if (visit(node) == Descend::No) continue;
    const auto& children = doc.node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

namespace collect_script_units {

void walk(const core_dom::Document& doc, core_dom::NodeId start, const std::optional<core_url::Url>& base,
          std::vector<ScriptUnit>& out) {
  if (!document_may_have_tag(doc, {"script"})) return;
  for_each_in_order(doc, start, [&](core_dom::NodeId node) {
    const auto* element = doc.element(node);
    if (!element || std::string_view(element->tag) != "script") return Descend::Yes;
    if (auto unit = unit_of(doc, node, base)) out.push_back(std::move(*unit));
    return Descend::No;  // a script's children are its text, not elements
  });
}

}  // namespace collect_script_units

namespace csp_from_meta {

void walk(const core_dom::Document& doc, core_dom::NodeId start, core_security::csp::PolicySet& out) {
  if (!document_may_have_tag(doc, {"meta"})) return;
  for_each_in_order(doc, start, [&](core_dom::NodeId node) {
    const auto* element = doc.element(node);
    if (!element || std::string_view(element->tag) != "meta") return Descend::Yes;
    const std::string equiv = core_base::to_ascii_lower(doc.get_attribute(node, "http-equiv").value_or(""));
    const bool enforce = equiv == "content-security-policy";
    const bool report = equiv == "content-security-policy-report-only";
    const auto content = doc.get_attribute(node, "content");
    if ((enforce || report) && content) out.push(core_security::csp::Policy::parse(*content, report));
    return Descend::Yes;
  });
}

}  // namespace csp_from_meta

void push_header_policies(const HeaderPolicies& headers, core_security::csp::PolicySet& out) {
  // CSP 3, 2.2.2: a header value is a comma-separated list of policies.
  const auto push_list = [&out](std::string_view value, bool report_only) {
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t comma = value.find(',', start);
      if (comma == std::string_view::npos) comma = value.size();
      const std::string_view one = core_base::trim_white_space(value.substr(start, comma - start));
      if (!one.empty()) out.push(core_security::csp::Policy::parse(one, report_only));
      start = comma + 1;
    }
  };
  for (const std::string& value : headers.enforce) push_list(value, false);
  for (const std::string& value : headers.report_only) push_list(value, true);
}

}  // namespace engine_shot
