#pragma once
// The page-coordinate rectangle shared by layout and the display list (small on
// purpose, so that painting code can name it without the whole box tree).
#include <iosfwd>
#include <string>

namespace core_layout {

// A rectangle in page coordinates (CSS px, y grows downwards).
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// "Rect { x: 10, y: 20, width: 100, height: 50 }".
std::string debug_string(const Rect& r);
std::ostream& operator<<(std::ostream& os, const Rect& r);

}  // namespace core_layout
