// Content, background and mask image references, their fetch, and their
// installation into the box tree.
#include "engine_shot/images.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core_base/text.h"
#include "core_css/cascade.h"
#include "core_layout/block.h"
#include "engine_shot/styles.h"
#include "doc_tags.h"

namespace engine_shot {
namespace {

// Both bounds are lengths of the whole src, "data:" included; a data URL of 200 bytes or more
// passes this test as a real image.
constexpr std::size_t PLACEHOLDER_DATA_MIN = 5;
constexpr std::size_t PLACEHOLDER_DATA_MAX = 199;

bool is_placeholder(std::string_view src) {
  if (src.starts_with("data:") && src.size() >= PLACEHOLDER_DATA_MIN && src.size() <= PLACEHOLDER_DATA_MAX) return true;
  return src.find("spacer") != std::string_view::npos || src.find("blank.") != std::string_view::npos;
}

std::string trimmed_attr(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name) {
  const auto v = doc.get_attribute(node, name);
  return v ? std::string(core_base::trim_white_space(*v)) : std::string();
}

// The URL of a srcset's first candidate, descriptor left off.
std::string first_srcset_candidate(std::string_view srcset) {
  // "a.png 1x, b.png 2x" yields "a.png". Without a comma, find returns npos and substr keeps the
  // whole text.
  std::string_view first = core_base::trim_white_space(srcset.substr(0, srcset.find(',')));
  std::size_t end = 0;
  while (end < first.size() && !core_base::is_white_space(static_cast<unsigned char>(first[end]))) ++end;
  return std::string(first.substr(0, end));
}

// The first style property of the list that the style has.
std::optional<std::string_view> first_property(const core_css::cascade::ComputedStyle& style,
                                               std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto v = style.get(name)) return v;
  }
  return std::nullopt;
}

ImageRefs style_refs(const core_css::cascade::StyleMap& styles, const core_url::Url* base,
                     std::initializer_list<std::string_view> properties) {
  ImageRefs out;
  for (const auto& [node, style] : styles) {
    // The first property present decides alone: a background-image of none hides a url in
    // background, because the search does not go on to the next name.
    const auto value = first_property(style, properties);
    if (!value || value->find("url(") == std::string_view::npos) continue;
    const auto ref = extract_url(*value);
    if (!ref) continue;
    if (auto url = core_url::Url::parse(*ref, base)) out.emplace_back(node, std::move(*url));
  }
  return out;
}

ImageMap fetch_style_images(ImageRefs refs, const core_url::Url* page_url, const FetchContext& ctx,
                            std::chrono::milliseconds deadline) {
  FetchContext with_referrer = ctx;
  // The fetch names only the page's origin as referrer, and none when there is no page URL.
  with_referrer.referrer = page_url ? std::optional(page_url->origin()) : std::nullopt;
  return fetch_decoded_by_url(std::move(refs), ctx.after(deadline), with_referrer);
}

enum class Slot { Content, Background, Mask };

void populate(core_layout::LayoutBox& root, const ImageMap& images, Slot slot) {
  // A stack of pointers in place of recursion copes with deep trees. The pointers hold because no
  // children list changes during the walk.
  std::vector<core_layout::LayoutBox*> stack{&root};
  while (!stack.empty()) {
    core_layout::LayoutBox* box = stack.back();
    stack.pop_back();
    const auto found = box->node ? images.find(*box->node) : images.end();
    if (found != images.end()) {
      // A content image goes only to a box with a natural size, so other boxes of the same node
      // get none. Backgrounds and masks go to each box of the node.
      if (slot == Slot::Content && box->natural_size) box->image = found->second;
      if (slot == Slot::Background) box->bg_image = found->second;
      if (slot == Slot::Mask) box->mask_image = found->second;
    }
    for (auto it = box->children.rbegin(); it != box->children.rend(); ++it) stack.push_back(&*it);
  }
}

// The rect is the content box, and the result is the lower margin edge. With y 30, height 100 and
// padding 5, border 1 and margin 10 on every side, the extent 132 plus the top edge 14 gives 146,
// the same as 30 + 100 + 16.
float own_bottom(const core_layout::LayoutBox& b) {
  const float extent = b.padding.top + b.rect.height + b.padding.bottom + b.border.top + b.border.bottom +
                       b.margin.top + b.margin.bottom;
  return extent + (b.rect.y - b.padding.top - b.border.top - b.margin.top);
}

}  // namespace

namespace collect_images {

// Lazy-loading pages put a dummy in src and the real address elsewhere, so a placeholder src is
// the last resort: "blank.gif" with a data-src of "a.png" gives "a.png", and on its own gives
// "blank.gif".
std::optional<std::string> img_reference(const core_dom::Document& doc, core_dom::NodeId img) {
  const std::string src = trimmed_attr(doc, img, "src");
  const bool placeholder = !src.empty() && is_placeholder(src);
  if (!src.empty() && !placeholder) return src;
  for (std::string_view name : {"data-src", "data-lazy-src", "data-original"}) {
    std::string v = trimmed_attr(doc, img, name);
    if (!v.empty()) return v;
  }
  for (std::string_view name : {"srcset", "data-srcset"}) {
    if (auto set = doc.get_attribute(img, name)) {
      std::string v = first_srcset_candidate(*set);
      if (!v.empty()) return v;
    }
  }
  if (placeholder) return src;
  return std::nullopt;
}

void walk(const core_dom::Document& doc, core_dom::NodeId start, const core_url::Url* base, ImageRefs& out) {
  if (!document_may_have_tag(doc, {"img", "video"})) return;
  std::vector<core_dom::NodeId> stack{start};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    if (const auto* el = doc.element(n)) {
      std::optional<std::string> ref;
      if (std::string_view(el->tag) == "img") ref = img_reference(doc, n);
      if (std::string_view(el->tag) == "video") {
        if (auto poster = doc.get_attribute(n, "poster")) ref = std::string(*poster);
      }
      if (ref) {
        if (auto url = core_url::Url::parse(*ref, base)) out.emplace_back(n.index, std::move(*url));
      }
    }
    const auto& children = doc.node(n).children;
    // Pushed in reverse so that the first child is popped first and `out` follows document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace collect_images

namespace {

// The first index from `i` on of a backslash or a u/U, else text.size():
// 16 bytes a step, so a text node of megabytes costs a fraction of an
// instruction per byte.
std::size_t next_url_candidate(std::string_view text, std::size_t i) {
#if defined(__SSE2__)
  // ORing in 0x20 turns U (0x55) into u (0x75). The backslash is compared with the raw byte,
  // because folding would make it equal to a vertical bar.
  const __m128i low = _mm_set1_epi8(0x20);
  const __m128i u = _mm_set1_epi8('u');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(d, low), u), _mm_cmpeq_epi8(d, backslash));
    // Bit k of the mask stands for byte k, so the lowest set bit gives the first hit.
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(unsigned(mask)));
  }
#endif
  // Takes the last 15 bytes at most after the SSE2 loop, and the whole text where SSE2 is absent.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || (c | 0x20) == 'u') return i;
  }
  return i;
}

// Errs towards yes: "curl" counts although it is no url, and so does any backslash, since a CSS
// escape can spell the letters of url in other characters.
bool mentions_url(std::string_view text) {
  for (std::size_t i = next_url_candidate(text, 0); i < text.size(); i = next_url_candidate(text, i + 1)) {
    if (text[i] == '\\') return true;
    if (i + 2 < text.size() && (text[i + 1] | 0x20) == 'r' && (text[i + 2] | 0x20) == 'l') return true;
  }
  return false;
}

}  // namespace

// True is only a hint that a style may name an image; false means that the style sheets, text
// nodes and attribute values hold no mention of one. Nodes are visited by index, whatever their
// place in the tree.
bool may_name_style_images(const core_dom::Document& doc, std::string_view css) {
  if (mentions_url(css) || mentions_url(core_css::ua_extra())) return true;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const core_dom::NodeKind& kind = doc.node(core_dom::NodeId{i}).kind;
    if (const auto* text = kind.text(); text != nullptr && mentions_url(text->text)) return true;
    if (const auto* el = kind.element()) {
      for (const auto& [name, value] : el->attrs) {
        if (mentions_url(value)) return true;
      }
    }
  }
  return false;
}

ImageRefs collect_bg_images(const core_css::cascade::StyleMap& styles, const core_url::Url* base) {
  // The longhand comes first so that it wins over the shorthand when a style has both.
  return style_refs(styles, base, {"background-image", "background"});
}

ImageRefs collect_mask_images(const core_css::cascade::StyleMap& styles, const core_url::Url* base) {
  // Longhands come before shorthands, and within each pair the unprefixed name before the prefixed
  // one.
  return style_refs(styles, base, {"mask-image", "-webkit-mask-image", "mask", "-webkit-mask"});
}

ImageMap fetch_bg_images_for(const core_css::cascade::StyleMap& styles, const core_url::Url* page_url,
                             const FetchContext& ctx) {
  // The page URL serves twice: as the base for relative references and as the source of the
  // referrer.
  return fetch_style_images(collect_bg_images(styles, page_url), page_url, ctx, BACKGROUNDS_DEADLINE);
}

ImageMap fetch_masks_for(const core_css::cascade::StyleMap& styles, const core_url::Url* page_url,
                         const FetchContext& ctx) {
  return fetch_style_images(collect_mask_images(styles, page_url), page_url, ctx, MASKS_DEADLINE);
}

void populate_images(core_layout::LayoutBox& root, const ImageMap& images) { populate(root, images, Slot::Content); }
void populate_bg_images(core_layout::LayoutBox& root, const ImageMap& images) {
  populate(root, images, Slot::Background);
}
void populate_masks(core_layout::LayoutBox& root, const ImageMap& images) { populate(root, images, Slot::Mask); }

namespace {

// Whether a box's overflow clips what lies below its border box: either axis
// other than visible (one such axis turns a visible other axis into auto),
// except `clip` on the horizontal axis alone.
bool clips_vertically(const core_layout::block::ComputedStyle* style) {
  // clip_counts is false for the horizontal axis, where `clip`, unlike the other values, leaves
  // the vertical axis visible.
  auto clipping = [](std::optional<std::string_view> v, bool clip_counts) {
    return v && (*v == "hidden" || *v == "scroll" || *v == "auto" || (clip_counts && *v == "clip"));
  };
  if (clipping(core_layout::block::prop(style, "overflow-y"), true)) return true;
  if (clipping(core_layout::block::prop(style, "overflow-x"), false)) return true;
  const auto overflow = core_layout::block::prop(style, "overflow");
  if (!overflow) return false;
  // "overflow: X Y": Y is the vertical axis.
  const std::string_view v = *overflow;
  const std::size_t space = v.find(' ');
  if (space == std::string_view::npos) return clipping(v, true);
  // "hidden visible" clips through its horizontal half and "visible clip" through its vertical
  // one, while "clip visible" does not clip.
  return clipping(v.substr(space + 1), true) || clipping(v.substr(0, space), false);
}

}  // namespace

// Returns the lowest margin edge among the box and its descendants, or NaN if none of them has a
// usable one. Without styles nothing clips and every box is counted.
float subtree_bottom(const core_layout::LayoutBox& box, const core_layout::StyleMap* styles) {
  float best = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::pair<const core_layout::LayoutBox*, std::uint32_t>> stack{{&box, 0}};
  while (!stack.empty()) {
    const auto [b, depth] = stack.back();
    stack.pop_back();
    // Taken before the clipping test, so a clipping box still counts with its own bottom and only
    // its descendants are left out.
    const float bottom = own_bottom(*b);
    // NaN in best means no bottom has been found so far. A NaN bottom is not stored, so it cannot
    // displace a real one.
    if (std::isnan(best) || bottom > best) {
      if (!std::isnan(bottom)) best = bottom;
    }
    // What a clipping box holds adds nothing, absolutely placed boxes included
    // (as chromium's scroll height). The document, the root element and the
    // body pass their overflow to the viewport: they never clip the page.
    if (styles && depth > 2 && clips_vertically(core_layout::block::box_style(*b, *styles))) continue;
    for (const auto& c : b->children) stack.emplace_back(&c, depth + 1);
  }
  return best;
}

}  // namespace engine_shot
