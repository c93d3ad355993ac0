// Text selection over a page session's display list.
#include "engine_shot/page_session.h"

namespace engine_shot {

void PageSession::select_text::collect(std::span<const core_paint::DisplayItem>, std::vector<TextRun>&) {}
std::string PageSession::select_text::join(const std::vector<TextRun>&) { return {}; }
SelectionResult PageSession::select_text(float, float, float, float) { return {}; }

}  // namespace engine_shot
