// The box record (deep copy and teardown without recursion), the measuring
// interface's defaults, the font-less measurer and the number reader.
#include "core_layout/layout_box.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core_base/float_text.h"
#include "core_base/utf8.h"
#include "text_util.h"

namespace core_layout {

// ---------------------------------------------------------------------------
// Rect, BoxType
// ---------------------------------------------------------------------------

std::string debug_string(const Rect& r) {
  std::string out = "Rect { x: ";
  core_base::append_float_text(out, r.x);
  out += ", y: ";
  core_base::append_float_text(out, r.y);
  out += ", width: ";
  core_base::append_float_text(out, r.width);
  out += ", height: ";
  core_base::append_float_text(out, r.height);
  out += " }";
  return out;
}

std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << debug_string(r); }

std::string_view box_type_name(BoxType t) {
  switch (t) {
    case BoxType::Block:
      return "Block";
    case BoxType::Inline:
      return "Inline";
    case BoxType::Anonymous:
      return "Anonymous";
  }
  return "Block";
}

std::ostream& operator<<(std::ostream& os, BoxType t) { return os << box_type_name(t); }

// ---------------------------------------------------------------------------
// BoxListHolder
// ---------------------------------------------------------------------------

BoxListHolder::BoxListHolder(const BoxListHolder& other)
    : list_(other.list_ ? std::make_unique<std::vector<LayoutBox>>(*other.list_) : nullptr) {}

BoxListHolder& BoxListHolder::operator=(const BoxListHolder& other) {
  if (this != &other) {
    BoxListHolder copy(other);
    *this = std::move(copy);
  }
  return *this;
}

BoxListHolder::~BoxListHolder() = default;

std::vector<LayoutBox>& BoxListHolder::emplace(std::vector<LayoutBox> boxes) {
  list_ = std::make_unique<std::vector<LayoutBox>>(std::move(boxes));
  return *list_;
}

std::vector<LayoutBox> BoxListHolder::take() {
  std::vector<LayoutBox> out;
  if (list_) {
    out = std::move(*list_);
    list_.reset();
  }
  return out;
}

void BoxListHolder::reset() { list_.reset(); }

// ---------------------------------------------------------------------------
// LayoutBox
// ---------------------------------------------------------------------------

namespace {

// Every field except the two child lists.
void copy_fields(const LayoutBox& s, LayoutBox& d) {
  d.node = s.node;
  d.style_node = s.style_node;
  d.inline_cb = s.inline_cb;
  d.tag = s.tag;
  d.text = s.text;
  d.replaced = s.replaced;
  d.baseline = s.baseline;
  d.rect = s.rect;
  d.padding = s.padding;
  d.border = s.border;
  d.margin = s.margin;
  d.colspan = s.colspan;
  d.rowspan = s.rowspan;
  d.image = s.image;
  d.bg_image = s.bg_image;
  d.mask_image = s.mask_image;
  d.list_number = s.list_number;
  d.natural_size = s.natural_size;
  d.font_size = s.font_size;
  d.box_id = s.box_id;
  d.forced_bfc = s.forced_bfc;
  d.broken_image = s.broken_image;
  d.preserve_newlines = s.preserve_newlines;
  d.fragment = s.fragment;
  d.no_bg_image = s.no_bg_image;
  d.space_before = s.space_before;
  d.pre_wrap = s.pre_wrap;
  d.box_type = s.box_type;
  d.box_style = s.box_style;
}

// Copies `src` with both child lists into `dst` (whose lists must be empty),
// walking the tree with an explicit list of pending child lists.
void deep_copy(const LayoutBox& src, LayoutBox& dst) {
  struct Job {
    const std::vector<LayoutBox>* from;
    std::vector<LayoutBox>* to;
  };
  std::vector<Job> jobs;
  auto schedule = [&jobs](const LayoutBox& s, LayoutBox& d) {
    if (!s.children.empty()) jobs.push_back({&s.children, &d.children});
    if (s.extra_children) jobs.push_back({s.extra_children.get(), &d.extra_children.emplace({})});
  };
  copy_fields(src, dst);
  schedule(src, dst);
  while (!jobs.empty()) {
    Job job = jobs.back();
    jobs.pop_back();
    // Sized once, so pointers into it stay valid for the jobs scheduled below.
    job.to->resize(job.from->size());
    for (std::size_t i = 0; i < job.from->size(); ++i) {
      copy_fields((*job.from)[i], (*job.to)[i]);
      schedule((*job.from)[i], (*job.to)[i]);
    }
  }
}

bool has_lists(const LayoutBox& b) { return !b.children.empty() || b.extra_children.has_value(); }

}  // namespace

LayoutBox::LayoutBox(const LayoutBox& other) { deep_copy(other, *this); }

LayoutBox& LayoutBox::operator=(const LayoutBox& other) {
  if (this != &other) {
    LayoutBox copy(other);
    *this = std::move(copy);
  }
  return *this;
}

LayoutBox::~LayoutBox() {
  // Only grandchildren make the default member teardown recurse; a box whose
  // children are all leaves is torn down as usual.
  bool deep = false;
  for (const LayoutBox& c : children) deep = deep || has_lists(c);
  if (extra_children) {
    for (const LayoutBox& c : *extra_children) deep = deep || has_lists(c);
  }
  if (!deep) return;
  // Child lists are taken whole (a list moves as three pointers; its boxes
  // stay where they are, none is moved): every box of a taken list gives up
  // its own lists before the list is freed, so each box's teardown finds no
  // children and nothing recurses.
  std::vector<std::vector<LayoutBox>> lists;
  auto take = [&lists](LayoutBox& b) {
    if (!b.children.empty()) lists.push_back(std::move(b.children));
    b.children.clear();
    if (b.extra_children) lists.push_back(b.extra_children.take());
  };
  take(*this);
  while (!lists.empty()) {
    std::vector<LayoutBox> list = std::move(lists.back());
    lists.pop_back();
    for (LayoutBox& c : list) take(c);
  }
}

Rect LayoutBox::border_box() const {
  return Rect{rect.x - padding.left - border.left, rect.y - padding.top - border.top,
              rect.width + padding.left + padding.right + border.left + border.right,
              rect.height + padding.top + padding.bottom + border.top + border.bottom};
}

Rect LayoutBox::margin_box() const {
  Rect b = border_box();
  return Rect{b.x - margin.left, b.y - margin.top, b.width + margin.left + margin.right,
              b.height + margin.top + margin.bottom};
}

std::size_t count_boxes(const LayoutBox& root) {
  std::size_t n = 0;
  std::vector<const LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    ++n;
    for (const LayoutBox& c : b->children) stack.push_back(&c);
  }
  return n;
}

// ---------------------------------------------------------------------------
// Measuring
// ---------------------------------------------------------------------------

float TextMeasurer::space_width(FontFamily family, float size) const {
  return text_width(" ", false, family, size);
}

FontBox TextMeasurer::font_box(FontFamily /*family*/, float size) const {
  return FontBox{0.8f * size, 0.2f * size};
}

LineBoxMetrics TextMeasurer::line_box(FontFamily /*family*/, float /*size*/) const { return LineBoxMetrics{}; }

// Format characters that fonts draw with no advance: the soft hyphen, the
// zero-width space, joiners and marks, the bidi embeddings, the word joiner
// and the byte order mark.
namespace {
bool is_zero_width_char(char32_t c) {
  return c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}
}  // namespace

float approx_char_em(char32_t c) {
  if (is_zero_width_char(c)) return 0.0f;
  switch (c) {
    case ' ': case '!': case '\'': case ',': case '.': case ':': case ';': case 'I': case '`':
    case 'i': case 'j': case 'l': case '|': case 0x00A0: case 0x2007: case 0x202F:
      return 0.28f;
    case '"': case '(': case ')': case '/': case '[': case '\\': case ']': case 'f': case 'r':
    case 't': case '{': case '}':
      return 0.34f;
    case 'M': case 'W': case 'm': case 'w':
      return 0.90f;
    default:
      break;
  }
  if (c >= 'A' && c <= 'Z') return 0.68f;
  if (c >= '0' && c <= '9') return 0.55f;
  return 0.50f;
}

float ApproxMeasurer::text_width(std::string_view text, bool bold, FontFamily family, float size) const {
  if (family.kind == FontFamily::Kind::Mono) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) n += is_zero_width_char(core_base::decode_utf8_at(text, pos)) ? 0 : 1;
    return size * static_cast<float>(n) * 0.6f;
  }
  float sum = 0.0f;
  std::size_t pos = 0;
  while (pos < text.size()) sum += approx_char_em(core_base::decode_utf8_at(text, pos));
  float factor = bold ? 1.06f : 1.0f;
  return factor * size * sum;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

namespace detail {

float fmin_num(float a, float b) { return std::fmin(a, b); }
float fmax_num(float a, float b) { return std::fmax(a, b); }

}  // namespace detail

}  // namespace core_layout
