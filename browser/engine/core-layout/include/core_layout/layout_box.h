#pragma once
// The layout box tree and the text-measuring interface.
//
// Box construction (box_tree.h) makes one LayoutBox per element and text run that
// takes part in layout, plus anonymous wrappers; the layout passes write geometry
// into the same records; the painter, hit testing, the page pipeline and the
// shell's box export read the finished tree.
//
// Trees can be arbitrarily deep: destroying and copying a box never recurse, so a
// chain of 100,000 nested boxes is as safe as a flat one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core_layout/box_style.h"
#include "core_layout/font_registry.h"
#include "core_layout/rect.h"

namespace core_layout {

// Widths of the four sides of a box edge (CSS px).
struct Edges {
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float left = 0.0f;

  friend bool operator==(const Edges&, const Edges&) = default;
};

// RGBA pixels (8 bits per channel, rows from the top). The buffer is shared and
// immutable: copying an image (or a box holding one) never copies pixel data.
// width x height is the size of the pixels. A picture decoded at a reduced
// scale (past the decoding budget) keeps the size its file declares in
// natural_width x natural_height; 0 there means the pixels are at that size.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t natural_width = 0;
  std::uint32_t natural_height = 0;
};

// The size an image is laid out and measured at (CSS px at 1x): its natural
// size, whatever the scale of its pixels. Painting stretches the pixels over it.
inline std::pair<std::uint32_t, std::uint32_t> natural_size(const Image& image) {
  if (image.natural_width == 0 || image.natural_height == 0) return {image.width, image.height};
  return {image.natural_width, image.natural_height};
}

enum class BoxType : std::uint8_t {
  Block,      // block-level box
  Inline,     // inline-level box or text run
  Anonymous,  // block-level wrapper around a run of inline children of a block box
};

// "Block", "Inline", "Anonymous".
std::string_view box_type_name(BoxType t);
std::ostream& operator<<(std::ostream& os, BoxType t);

struct LayoutBox;

// An optional value kept in its own allocation, for box fields that most boxes
// never set: an absent value costs one pointer instead of the value's size.
// Reads and writes like std::optional (has_value, *, ->, value_or, emplace,
// reset, assignment from a value or std::nullopt, comparison with a value);
// copying copies the value.
template <class T>
class RareField {
  template <class U>
  static constexpr bool IS_VALUE = !std::is_same_v<std::remove_cvref_t<U>, RareField> &&
                                   !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                                   !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
                                   std::is_constructible_v<T, U&&>;

 public:
  using value_type = T;

  RareField() = default;
  RareField(std::nullopt_t) {}
  template <class U = T>
    requires IS_VALUE<U>
  RareField(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}
  RareField(const std::optional<T>& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
  RareField(const RareField& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  RareField(RareField&&) noexcept = default;
  RareField& operator=(const RareField& other) {
    if (this != &other) assign_from(other.value_.get());
    return *this;
  }
  RareField& operator=(RareField&&) noexcept = default;
  RareField& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  RareField& operator=(const std::optional<T>& other) {
    assign_from(other ? &*other : nullptr);
    return *this;
  }
  template <class U = T>
    requires IS_VALUE<U>
  RareField& operator=(U&& value) {
    if (value_) {
      *value_ = std::forward<U>(value);
    } else {
      value_ = std::make_unique<T>(std::forward<U>(value));
    }
    return *this;
  }
  ~RareField() = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  T& value() { return checked(); }
  const T& value() const { return const_cast<RareField*>(this)->checked(); }
  template <class U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }
  // The value as a std::optional (a copy).
  std::optional<T> to_optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const RareField& a, std::nullopt_t) { return !a.value_; }
  friend bool operator==(const RareField& a, const RareField& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }
  template <class U>
    requires(!std::is_same_v<U, RareField> && !std::is_same_v<U, std::nullopt_t>)
  friend bool operator==(const RareField& a, const U& b) {
    return a.value_ && *a.value_ == b;
  }

 private:
  void assign_from(const T* other) {
    if (other == nullptr) {
      value_.reset();
    } else if (value_) {
      *value_ = *other;
    } else {
      value_ = std::make_unique<T>(*other);
    }
  }
  T& checked() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }

  std::unique_ptr<T> value_;
};

// An optional, separately allocated list of boxes (LayoutBox::extra_children).
// Copying copies the boxes; an empty holder holds no list at all.
class BoxListHolder {
 public:
  BoxListHolder() = default;
  BoxListHolder(const BoxListHolder& other);
  BoxListHolder& operator=(const BoxListHolder& other);
  BoxListHolder(BoxListHolder&&) noexcept = default;
  BoxListHolder& operator=(BoxListHolder&&) noexcept = default;
  ~BoxListHolder();

  bool has_value() const { return list_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  std::vector<LayoutBox>* get() { return list_.get(); }
  const std::vector<LayoutBox>* get() const { return list_.get(); }
  std::vector<LayoutBox>& operator*() { return *list_; }
  const std::vector<LayoutBox>& operator*() const { return *list_; }
  std::vector<LayoutBox>* operator->() { return list_.get(); }
  const std::vector<LayoutBox>* operator->() const { return list_.get(); }

  // Holds `boxes` from now on (replacing any list held before).
  std::vector<LayoutBox>& emplace(std::vector<LayoutBox> boxes);
  // Hands the held list out and leaves the holder empty (an empty list when none).
  std::vector<LayoutBox> take();
  void reset();

 private:
  std::unique_ptr<std::vector<LayoutBox>> list_;
};

// Pseudo-element style keys: node index + k * 2^44 (k = 7.5 for ::first-letter).
inline constexpr std::uint64_t PSEUDO_BEFORE = 4ull << 44;
inline constexpr std::uint64_t PSEUDO_AFTER = 5ull << 44;
inline constexpr std::uint64_t PSEUDO_PLACEHOLDER = 6ull << 44;
inline constexpr std::uint64_t PSEUDO_MARKER = 7ull << 44;
inline constexpr std::uint64_t PSEUDO_FIRST_LETTER = 15ull << 43;

// Widget descriptors in LayoutBox::replaced begin with this byte.
inline constexpr char WIDGET_MARK = '\x01';

// One box of the layout tree. A fresh box has every optional field absent, no
// children, zero geometry, colspan = rowspan = 1 and every flag false.
struct LayoutBox {
  // The generating DOM node; for pseudo-element boxes the style key instead.
  // Absent on the root and on anonymous boxes.
  std::optional<std::uint64_t> node;
  // Anonymous boxes only: the node whose style the box uses.
  std::optional<std::uint64_t> style_node;
  // Absolutely positioned boxes and their contents: the node of the nearest
  // inline-level relative/sticky ancestor acting as containing block.
  std::optional<std::uint64_t> inline_cb;
  std::vector<LayoutBox> children;
  std::optional<std::string> tag;       // "#document" on the root
  std::optional<std::string> text;      // white-space processed text
  RareField<std::string> replaced;      // alt text, "svg", "video", or a widget descriptor
  std::optional<float> baseline;        // from the top of the border box
  Rect rect;                            // content box
  Edges padding;
  Edges border;
  Edges margin;
  std::uint64_t colspan = 1;
  std::uint64_t rowspan = 1;
  RareField<Image> image;
  RareField<Image> bg_image;
  RareField<Image> mask_image;
  std::uint64_t list_number = 0;
  BoxListHolder extra_children;
  RareField<std::pair<float, float>> natural_size;
  float font_size = 0.0f;  // 0: the node's style decides
  std::uint32_t box_id = 0;
  bool forced_bfc = false;
  bool broken_image = false;
  bool preserve_newlines = false;
  bool fragment = false;
  bool no_bg_image = false;
  bool space_before = false;
  bool pre_wrap = false;
  BoxType box_type = BoxType::Block;
  // The typed style record, built on first use by box_style_record() (box_style.h).
  RareField<BoxStyle> box_style;

  LayoutBox() = default;
  explicit LayoutBox(BoxType type) : box_type(type) {}
  // Deep copy of both child lists and all strings; image buffers are shared.
  LayoutBox(const LayoutBox& other);
  LayoutBox& operator=(const LayoutBox& other);
  LayoutBox(LayoutBox&&) noexcept = default;
  LayoutBox& operator=(LayoutBox&&) noexcept = default;
  ~LayoutBox();

  // `rect` grown by padding and border on each side.
  Rect border_box() const;
  // The border box grown by margin.
  Rect margin_box() const;
  // The key whose style this box uses: `node`, else `style_node`.
  std::optional<std::uint64_t> style_key() const { return node ? node : style_node; }
};

// Number of boxes in the tree (the box itself included; extra_children not counted).
std::size_t count_boxes(const LayoutBox& root);

// Font ascent and descent in px, both positive.
struct FontBox {
  float ascent = 0.0f;
  float descent = 0.0f;
};

// A font's own line metrics in px. All three summing to 0 or less means the font
// has no metrics and callers use their own fallbacks.
struct LineBoxMetrics {
  float ascent = 0.0f;
  float descent = 0.0f;
  float line_gap = 0.0f;
};

// How layout measures text. Implementations keep no state that layout could
// observe: the same arguments always give the same result.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Advance width of the whole text in px.
  virtual float text_width(std::string_view text, bool bold, FontFamily family, float size) const = 0;
  // Width of one space; default: text_width(" ", not bold, family, size).
  virtual float space_width(FontFamily family, float size) const;
  // Default: (0.8 * size, 0.2 * size).
  virtual FontBox font_box(FontFamily family, float size) const;
  // Default: (0, 0, 0), a font without metrics.
  virtual LineBoxMetrics line_box(FontFamily family, float size) const;
};

// Approximate width of one character in em (the per-character table used
// without fonts; also the alt-text estimate of broken images).
float approx_char_em(char32_t c);

// A font-less measurer: monospace 0.6 em per character, otherwise the
// per-character table (x 1.06 when bold).
class ApproxMeasurer final : public TextMeasurer {
 public:
  float text_width(std::string_view text, bool bold, FontFamily family, float size) const override;
};

}  // namespace core_layout
