#pragma once
// The per-thread state of the display-list builder, private to this library.
//
// Painting a box can hand state down to its descendants without threading it
// through every stage: the gradient text is filled with (background-clip:
// text), the transforms applied by rewriting item coordinates, the perspective
// a parent gives its children, and the nesting depth. Boxes that set a value
// save and restore it around their descendants, so the record is back at its
// initial values once a page is built.
#include <cstdint>
#include <optional>
#include <vector>

#include "core_paint/builder.h"

namespace core_paint {

// Floats held back until their block's children are painted (box_paint.cpp).
struct FloatSink;

struct PaintThreadState {
  // The gradient with which text is currently filled (background-clip: text).
  std::optional<TextFill> text_clip;
  // Node indexes whose transform is being applied by rewriting item coordinates.
  std::vector<std::uint64_t> fast_xform;
  // The perspective the parent element gives the box being painted.
  std::optional<Perspective> parent_persp;
  // Boxes entered below the root (bounded by MAX_PAINT_DEPTH).
  int paint_depth = 0;
  // The nearest float sink of the box being painted, or null.
  FloatSink* float_sink = nullptr;
};

// Created on a thread's first use; reached through a plain pointer cell.
PaintThreadState& paint_state_first_use();
inline thread_local PaintThreadState* PAINT_STATE = nullptr;
inline PaintThreadState& paint_state() {
  PaintThreadState* s = PAINT_STATE;
  return s ? *s : paint_state_first_use();
}

}  // namespace core_paint
