// Style sheet parser (work in progress).
#include "core_css/lib.h"

namespace core_css {

// Gives fixed answers for the style sheet parsing calls: no rules, no declaration, layer number 0,
// and empty scope results. parse_stylesheet forwards its text to parse_stylesheet_vw with 1e9 as
// the float. The two split functions return one view of the caller's text, so that text must
// outlive the result.
std::vector<Rule> parse_stylesheet(std::string_view css) { return parse_stylesheet_vw(css, 1e9f); }
std::vector<Rule> parse_stylesheet_vw(std::string_view, float) { return {}; }
std::string strip_comments(std::string_view text) { return std::string(text); }
std::uint16_t declare_layer(std::vector<std::string>&, std::string_view, std::string_view) { return 0; }
std::pair<std::string, std::string_view> take_scope_group(std::string_view) { return {}; }
std::pair<std::string, std::string> parse_scope_prelude(std::string_view) { return {}; }
std::vector<std::string> scope_selector(std::string_view, std::string_view, std::string_view) { return {}; }
std::optional<Declaration> parse_declaration(std::string_view) { return std::nullopt; }
std::vector<std::string_view> split_declarations(std::string_view text) { return {text}; }
std::vector<std::string_view> split_selector_list(std::string_view text) { return {text}; }

}  // namespace core_css
