// Input to a page session: clicks, keys, scrolling, resizing, form values,
// script work and the media playhead.
#include "engine_shot/page_session.h"

namespace engine_shot {

std::optional<std::string> PageSession::click(float, float) { return std::nullopt; }
void PageSession::key(std::string_view) {}
void PageSession::scroll(float) {}
void PageSession::resize(std::uint32_t new_width, std::uint32_t) { width = new_width; }
void PageSession::set_value(std::string_view, float, float) {}
void PageSession::pump() {}
bool PageSession::advance(double) { return false; }

void PageSession::sync_stylesheets() {}
PaintGeneration PageSession::paint_generation() const { return {core_js::vm::paint_epoch(), css.size(), width, dirty}; }
double PageSession::video_duration_ms() const { return 0.0; }
std::string PageSession::eval_repl(std::string_view source) {
  auto result = session.eval_repl(source);
  return result ? *result : result.error();
}

}  // namespace engine_shot
