// The inspector snapshot: the document tree in pre-order with attributes, box
// models and computed styles, and its JSON text. Both walks use explicit
// stacks, so a document or box tree of any depth is safe.
#include "engine_shot/inspect.h"

#include <algorithm>
#include <cmath>

#include "core_base/float_text.h"
#include "core_base/text.h"
#include "json_text_internal.h"

namespace engine_shot::inspect {

namespace {

using core_layout::Rect;

// The rectangle grown by the edges, each sum in 32-bit float arithmetic in
// the order written: (x - left, y - top, left + width + right, top + height + bottom).
Rect grown(const Rect& r, const core_layout::Edges& e) {
  return Rect{r.x - e.left, r.y - e.top, e.left + r.width + e.right, e.top + r.height + e.bottom};
}

// One node of the document walk: the node and the parent it is listed under.
struct WalkStep {
  core_dom::NodeId node;
  bool has_parent = false;
  core_dom::NodeId parent;
};

// The record of one node, or nothing when the node is not listed.
std::optional<InspectNode> record_of(const core_dom::Document& doc, const WalkStep& step, const BoxModelMap& models) {
  const core_dom::NodeData& data = doc.node(step.node);
  InspectNode rec;
  rec.id = step.node;
  if (step.has_parent) rec.parent = step.parent;
  if (step.node == doc.root()) {
    rec.tag = "#document";
  } else if (const auto* element = data.kind.element()) {
    rec.tag = element->tag;
  } else if (const auto* text = data.kind.text(); text && !core_base::trim_white_space(text->text).empty()) {
    rec.text = text->text;
    rec.tag = "#text";
  } else {
    return std::nullopt;
  }
  for (std::string& name : doc.attribute_names(step.node)) {
    if (auto value = doc.get_attribute(step.node, name)) rec.attrs.emplace_back(std::move(name), std::string(*value));
  }
  rec.children = data.children;
  if (auto it = models.find(step.node.index); it != models.end()) rec.box = it->second;
  return rec;
}

// A number of a box array: the shortest text that reads back to the same
// float, in plain decimal notation. A non-finite value, which JSON cannot
// hold, is written null.
void append_number(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  core_base::append_float_text(out, v);
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

void append_rect(std::string& out, const Rect& r) {
  const float values[] = {r.x, r.y, r.width, r.height};
  json_text::append_array(out, values, append_number);
}

void append_box(std::string& out, const BoxModel& box) {
  out += "{\"content\":";
  append_rect(out, box.content);
  out += ",\"padding\":";
  append_rect(out, box.padding);
  out += ",\"border\":";
  append_rect(out, box.border);
  out += ",\"margin\":";
  append_rect(out, box.margin);
  out += '}';
}

// "name":"value" members joined by commas, inside braces.
void append_members(std::string& out, const std::vector<std::pair<std::string, std::string>>& members) {
  out += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    append_string(out, members[i].first);
    out += ':';
    append_string(out, members[i].second);
  }
  out += '}';
}

void append_node(std::string& out, const InspectNode& node, const StyleMap* styles) {
  out += "{\"id\":" + std::to_string(node.id.index) + ",\"parent\":";
  out += node.parent ? std::to_string(node.parent->index) : std::string("null");
  out += ",\"tag\":";
  append_string(out, node.tag);
  out += ",\"children\":";
  json_text::append_array(out, node.children,
                          [](std::string& o, core_dom::NodeId child) { o += std::to_string(child.index); });
  if (node.text) {
    out += ",\"text\":";
    append_string(out, *node.text);
  }
  if (!node.attrs.empty()) {
    out += ",\"attrs\":";
    append_members(out, node.attrs);
  }
  if (node.box) {
    out += ",\"box\":";
    append_box(out, *node.box);
  }
  if (styles != nullptr) {
    const auto style = Snapshot::computed(node.id, *styles);
    if (!style.empty()) {
      out += ",\"style\":";
      append_members(out, style);
    }
  }
  out += '}';
}

void append_escaped_char(std::string& out, char c) {
  if (c == '\\') {
    out += "\\\\";
  } else if (c == '"') {
    out += "\\\"";
  } else if (c == '\n') {
    out += ' ';
  } else if (static_cast<unsigned char>(c) < 0x20) {
    json_text::append_u00(out, static_cast<unsigned char>(c));
  } else {
    out += c;
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  json_text::append_each(out, text, append_escaped_char);
}

BoxModel box_model_of(const core_layout::LayoutBox& box) {
  BoxModel m;
  m.content = box.rect;
  m.padding = grown(m.content, box.padding);
  m.border = grown(m.padding, box.border);
  m.margin = grown(m.border, box.margin);
  return m;
}

void collect_models(const core_layout::LayoutBox& box, BoxModelMap& models) {
  std::vector<const core_layout::LayoutBox*> stack{&box};
  while (!stack.empty()) {
    const core_layout::LayoutBox* b = stack.back();
    stack.pop_back();
    if (b->node) models.try_emplace(static_cast<std::size_t>(*b->node), box_model_of(*b));
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
}

void walk_dom(const core_dom::Document& doc, core_dom::NodeId node, bool has_parent, core_dom::NodeId parent,
              const BoxModelMap& models, std::vector<InspectNode>& out) {
  std::vector<WalkStep> stack{WalkStep{node, has_parent, parent}};
  while (!stack.empty()) {
    const WalkStep step = stack.back();
    stack.pop_back();
    auto rec = record_of(doc, step, models);
    if (!rec) continue;
    const std::vector<core_dom::NodeId>& children = doc.node(step.node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(WalkStep{*it, true, step.node});
    out.push_back(std::move(*rec));
  }
}

Snapshot snapshot(const core_layout::LayoutBox& root, const core_dom::Document& doc) {
  BoxModelMap models;
  collect_models(root, models);
  Snapshot snap;
  walk_dom(doc, doc.root(), false, core_dom::NodeId{}, models, snap.nodes);
  return snap;
}

std::vector<std::pair<std::string, std::string>> Snapshot::computed(core_dom::NodeId id, const StyleMap& styles) {
  std::vector<std::pair<std::string, std::string>> entries;
  auto it = styles.find(id.index);
  if (it == styles.end()) return entries;
  for (const auto& [name, value] : it->second.iter_all()) {
    // iter_all leaves out the cascade's own hidden entries; custom properties are not listed.
    if (!name.starts_with("--")) entries.emplace_back(name, value);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string Snapshot::to_json_with(const StyleMap* styles) const {
  std::string out = "{\"nodes\":";
  json_text::append_array(out, nodes, [styles](std::string& o, const InspectNode& n) { append_node(o, n, styles); });
  out += '}';
  return out;
}

}  // namespace engine_shot::inspect
