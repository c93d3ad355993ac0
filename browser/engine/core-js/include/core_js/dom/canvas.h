#pragma once
// The script interface of <canvas>: the 2D context's methods, getContext, the
// export members of the element, ImageData, and the DOMMatrix and Path2D globals.
#include <array>
#include <cstdint>
#include <string_view>

#include "core_js/values/vm.h"

namespace core_js::vm {

// The context method of that name (save, fillRect, arc, getImageData, ...);
// null for any other name.
NativeFn canvas_context_native(std::string_view name);

// A member write on a 2D context for the members whose values are checked
// (line caps and joins, dashes offset, shadows, compositing, smoothing, text
// baseline, and gradient or pattern styles): stores and records a valid value,
// ignores an invalid one. False for every other member.
bool canvas_write_member(const Value& ctx, std::string_view name, const Value& value);

// getContext(type) of every element: a 2D context for any type but the WebGL
// ones; null when `this` is not a DOM node.
NativeResult canvas_get_context(const Value& self, std::span<const Value> args);
// toDataURL(type, quality) and toBlob(callback, type, quality) of canvas
// elements: the canvas's pixels as PNG, JPEG or WebP ("data:," and a null
// blob for a canvas with a side of 0).
NativeResult canvas_to_data_url(const Value& self, std::span<const Value> args);
NativeResult canvas_to_blob(const Value& self, std::span<const Value> args);

// A new ImageData {width, height, colorSpace, data} of transparent black
// pixels; a RangeError when w x h x 4 bytes overflow or exceed 2^28.
NativeResult make_image_data(std::uint64_t width, std::uint64_t height);

// A new DOMMatrix object over the six numbers.
Value dom_matrix_from(double a, double b, double c, double d, double e, double f);
// The members a to f of a value, number-converted (a missing one is NaN).
std::array<double, 6> dom_matrix_read(const Value& value);

// The constructor objects of the DOMMatrix and Path2D globals.
Value dom_matrix_global();
Value path2d_global();

}  // namespace core_js::vm
