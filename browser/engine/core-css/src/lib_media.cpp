// Media queries and lengths (work in progress).
#include "core_css/lib.h"

namespace core_css {

// Gives fixed answers for number, length and media query calls: the parsers return no value and
// media_matches accepts any query. The one piece of state is a thread-local colour scheme flag, so
// prefers_dark sees only what set_color_scheme stored on the same thread, and false before that.
std::optional<float> parse_number(std::string_view) { return std::nullopt; }
std::optional<double> parse_number_f64(std::string_view) { return std::nullopt; }
bool media_matches(std::string_view, float) { return true; }
bool query_matches(std::string_view q, float w) { return media_matches(q, w); }
std::vector<std::string_view> split_media_kw(std::string_view text, std::string_view) { return {text}; }
std::optional<float> eval_media_calc(std::string_view) { return std::nullopt; }
std::optional<float> media_number_px(std::string_view) { return std::nullopt; }
std::optional<float> absolute_unit_px(std::string_view, float) { return std::nullopt; }
std::optional<float> parse_absolute_len(std::string_view) { return std::nullopt; }
namespace {
thread_local bool COLOR_SCHEME = false;
}
void set_color_scheme(bool dark) { COLOR_SCHEME = dark; }
bool prefers_dark() { return COLOR_SCHEME; }

}  // namespace core_css
