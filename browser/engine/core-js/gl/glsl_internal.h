#pragma once
// What the GLSL evaluator files share: the value operations of expressions and
// calls, and the small argument list of a call.
#include <new>
#include <span>

#include "core_js/gl/glsl.h"

namespace core_js::gl::glsl::detail {

GlVal negate(GlVal v);
Parsed<GlVal> swizzle_read(const GlVal& base, std::string_view field);
Parsed<GlVal> index_read(GlVal base, const GlVal& index);
// The truth of an If, For, While or ternary condition.
bool cond_true(const GlVal& c);
// Component-wise + - * / of two values.
GlVal arith(char op, const GlVal& l, const GlVal& r);
GlVal mat_vec(const GlVal& m, const GlVal& v);

// The builtin_code of "texture2D" and "textureCube".
inline constexpr std::uint8_t BUILTIN_TEXTURE = 1;
GlVal texture_lookup(std::span<const GlVal> args, const Env& env);
// A built-in function or constructor (not a texture lookup) by its code.
Parsed<GlVal> builtin(std::uint8_t code, const std::string& name, std::span<const GlVal> args);
// The common built-ins that cannot fail with these arguments (one-argument
// and two-argument lane functions, vector constructors) straight into `out`;
// false when the call is not one of them.
bool fast_builtin(std::uint8_t code, std::span<const GlVal> args, GlVal& out);

// Up to four arguments live on the stack (constructed only when pushed);
// more go to the heap.
class ArgValues {
 public:
  ArgValues() = default;
  ArgValues(const ArgValues&) = delete;
  ArgValues& operator=(const ArgValues&) = delete;
  ~ArgValues() {
    for (std::size_t k = 0; k < std::min<std::size_t>(n_, SMALL); ++k) small()[k].~GlVal();
  }
  // A new default value at the end, for the caller to fill.
  GlVal& next() {
    if (n_ < SMALL) return *new (small() + n_++) GlVal();
    if (heap_.empty()) heap_.assign(std::make_move_iterator(small()), std::make_move_iterator(small() + SMALL));
    ++n_;
    return heap_.emplace_back();
  }
  std::span<GlVal> values() { return n_ <= SMALL ? std::span<GlVal>(small(), n_) : std::span<GlVal>(heap_); }

 private:
  static constexpr std::size_t SMALL = 4;
  GlVal* small() { return std::launder(reinterpret_cast<GlVal*>(storage_)); }
  alignas(GlVal) unsigned char storage_[SMALL * sizeof(GlVal)];
  std::vector<GlVal> heap_;
  std::size_t n_ = 0;
};

}  // namespace core_js::gl::glsl::detail
