// The style text that names the font families of a page.
#include "engine_shot/styles.h"
#include "engine_shot/system_fonts.h"

namespace engine_shot {

std::string css_for_font_names(const core_dom::Document& doc, std::string_view extra) {
  std::string css;
  collect_styles(doc, doc.root(), css);
  collect_inline_font_styles(doc, doc.root(), css);
  css += '\n';
  css += extra;
  return css;
}

}  // namespace engine_shot
