// Text selection over a page session's display list: the text runs the
// painter draws, the ones a drag covers line by line, in reading order, joined
// into plain text.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <variant>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "engine_shot/page_session.h"

namespace engine_shot {
namespace {

// Selected text and context are cut to these many Unicode scalar values.
constexpr std::size_t SELECTION_TEXT_LIMIT = 5000;
constexpr std::size_t SELECTION_CONTEXT_LIMIT = 1200;
// Press and release points closer than this vertically are on one line.
constexpr float SAME_LINE_DRAG = 6.0f;

// Whether two runs are on different lines: their tops differ by more than
// half the taller one.
bool on_other_lines(const core_layout::Rect& a, const core_layout::Rect& b) {
  return std::fabs(a.y - b.y) > std::max(a.height, b.height) * 0.5f;
}

// Reading order: the upper of two runs on different lines, else the left one.
bool reads_before(const TextRun& a, const TextRun& b) {
  if (on_other_lines(a.rect, b.rect)) return a.rect.y < b.rect.y;
  return a.rect.x < b.rect.x;
}

// A stable merge sort into reading order. The order is not a strict weak
// ordering (runs chain across lines), under which std::stable_sort's result is
// undefined; merging takes from the right only when it reads strictly before,
// whatever the comparisons answer, so it always stays in bounds.
void sort_reading_order(std::vector<TextRun>& runs) {
  std::vector<TextRun> scratch(runs.size());
  for (std::size_t width = 1; width < runs.size(); width *= 2) {
    for (std::size_t lo = 0; lo < runs.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, runs.size());
      const std::size_t hi = std::min(lo + 2 * width, runs.size());
      std::size_t i = lo;
      std::size_t j = mid;
      std::size_t k = lo;
      while (i < mid && j < hi) scratch[k++] = std::move(reads_before(runs[j], runs[i]) ? runs[j++] : runs[i++]);
      while (i < mid) scratch[k++] = std::move(runs[i++]);
      while (j < hi) scratch[k++] = std::move(runs[j++]);
    }
    runs.swap(scratch);
  }
}

// The last character of UTF-8 text (0 for empty text).
char32_t last_char(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  return core_base::decode_utf8_at(text, pos);
}

// Every run of white space other than a line feed becomes one space; line
// feeds stay.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(text, pos);
    if (cp != U'\n' && core_base::is_white_space(cp)) {
      if (!in_space) out += ' ';
      in_space = true;
      continue;
    }
    in_space = false;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

// The text cut after its first `limit` Unicode scalar values.
void cut_to_scalars(std::string& text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) core_base::decode_utf8_at(text, pos);
  text.resize(pos);
}

// The line band of a run: from y - p to y + height + p, p = max(0.4 height, 2).
struct LineBand {
  float top = 0;
  float bottom = 0;
};

LineBand line_band(const core_layout::Rect& r) {
  const float pad = std::max(0.4f * r.height, 2.0f);
  return {r.y - pad, r.y + r.height + pad};
}

enum class Cover { None, Context, Selected };

// How a drag from (sx, sy) to (ex, ey) covers a run.
Cover cover_of(const core_layout::Rect& r, float sx, float sy, float ex, float ey) {
  const LineBand band = line_band(r);
  if (band.top > sy) {  // the run's line begins below the start point
    if (band.top > ey) return Cover::None;
    return (ey > band.bottom || r.x <= ex) ? Cover::Selected : Cover::Context;
  }
  if (sy <= band.bottom) {  // the start point lies within the run's line
    if (band.top > ey) return Cover::None;
    return ((ey > band.bottom || r.x <= ex) && r.x + r.width >= sx) ? Cover::Selected : Cover::Context;
  }
  return Cover::None;  // the run's line ends above the start point
}

}  // namespace

void PageSession::select_text::collect(std::span<const core_paint::DisplayItem> items, std::vector<TextRun>& out) {
  // The rest of each list being walked, innermost last: nesting follows the
  // page's depth, so the walk keeps its own stack.
  std::vector<std::span<const core_paint::DisplayItem>> lists{items};
  while (!lists.empty()) {
    std::span<const core_paint::DisplayItem>& rest = lists.back();
    if (rest.empty()) {
      lists.pop_back();
      continue;
    }
    const core_paint::DisplayItem& item = rest.front();
    rest = rest.subspan(1);
    if (const auto* text = std::get_if<core_paint::Text>(&item.v)) {
      if (!core_base::trim_white_space(text->text).empty()) out.push_back(TextRun{text->rect, text->text});
    } else if (const auto* filtered = std::get_if<core_paint::Filtered>(&item.v)) {
      lists.emplace_back(filtered->list);
    } else if (const auto* clipped = std::get_if<core_paint::Clipped>(&item.v)) {
      lists.emplace_back(clipped->list);
    }
  }
}

std::string PageSession::select_text::join(const std::vector<TextRun>& runs) {
  if (runs.empty()) return {};
  std::string text(core_base::trim_white_space(runs.front().text));
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (on_other_lines(runs[i - 1].rect, runs[i].rect)) {
      text += '\n';
    } else if (!core_base::is_white_space(last_char(text))) {
      text += ' ';
    }
    text += core_base::trim_white_space(runs[i].text);
  }
  return std::string(core_base::trim_white_space(collapse_white_space(text)));
}

SelectionResult PageSession::select_text(float x0, float y0, float x1, float y1) {
  ensure_cache();
  std::vector<TextRun> runs;
  if (cache) select_text::collect(cache->items, runs);
  if (runs.empty()) return {};
  // The upper point starts a drag across lines; on one line the left one does,
  // the press point when both are level.
  const bool press_starts = std::fabs(y1 - y0) > SAME_LINE_DRAG ? y0 < y1 : x0 <= x1;
  const float sx = press_starts ? x0 : x1;
  const float sy = press_starts ? y0 : y1;
  const float ex = press_starts ? x1 : x0;
  const float ey = press_starts ? y1 : y0;

  std::vector<TextRun> selected;
  std::vector<TextRun> context;
  for (TextRun& run : runs) {
    const Cover cover = cover_of(run.rect, sx, sy, ex, ey);
    if (cover == Cover::None) continue;
    if (cover == Cover::Selected) selected.push_back(run);
    context.push_back(std::move(run));
  }
  sort_reading_order(selected);
  sort_reading_order(context);

  SelectionResult out;
  out.text = select_text::join(selected);
  out.context = select_text::join(context);
  cut_to_scalars(out.text, SELECTION_TEXT_LIMIT);
  cut_to_scalars(out.context, SELECTION_CONTEXT_LIMIT);
  for (const TextRun& run : selected) out.rects.push_back(run.rect);
  return out;
}

}  // namespace engine_shot
