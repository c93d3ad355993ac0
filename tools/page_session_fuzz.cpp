// page_session_fuzz [--mutate SECONDS [SEED...]] | [FILE...]: runs the page
// session's hover index and text selection on each input. The first byte
// picks the target: the ":hover" index scan of the input as style text (then
// every element of the input parsed as HTML matched against it), or a display
// list decoded from the input (texts with rectangles, nested groups) given to a
// session's selection with two points taken from the input. A crash, a
// sanitizer report or a broken invariant (printed, then abort) is a finding.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_html/parser.h"
#include "engine_shot/page_session.h"
#include "engine_shot/system_fonts.h"
#include "fuzz_mutate.h"

namespace {

using engine_shot::PageSession;

[[noreturn]] void broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "page_session_fuzz: %s\ninput (%zu bytes): %.*s\n", what, input.size(),
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data());
  std::abort();
}

bool is_name_char(char c) { return core_base::is_ascii_alnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

bool is_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

void hover_index(std::string_view css) {
  const engine_shot::HoverIndex index = engine_shot::scan_hover_index(css);
  if (index.any_hover != (css.find(":hover") != std::string_view::npos)) broken("any_hover disagrees", css);
  if (!index.any_hover && (index.unindexed || !index.compounds.empty())) broken("index without :hover", css);
  for (const auto& c : index.compounds) {
    if (!c.tag && !c.id && c.classes.empty()) broken("empty compound", css);
    if (c.tag && (!is_name(*c.tag) || core_base::to_ascii_lower(*c.tag) != *c.tag)) broken("bad tag", css);
    if (c.id && !is_name(*c.id)) broken("bad id", css);
    for (const auto& name : c.classes) {
      if (!is_name(name)) broken("bad class", css);
    }
  }
  const core_dom::Document doc = core_html::parse(css);
  for (std::size_t node = 0; node < doc.size() + 2; ++node) {
    const bool matches = engine_shot::node_matches_hover(doc, node, index.compounds);
    if (matches && index.compounds.empty()) broken("match without compounds", css);
  }
}

// Reads the input as a small program that builds a display list.
class ListReader {
 public:
  explicit ListReader(std::string_view data) : data_(data) {}

  bool done() const { return pos_ >= data_.size(); }
  std::uint8_t byte() { return done() ? 0 : static_cast<std::uint8_t>(data_[pos_++]); }

  // Mostly small page coordinates; now and then an edge value.
  float coord() {
    const std::uint8_t kind = byte();
    const float small = static_cast<float>(static_cast<std::int8_t>(byte())) * 4.0f + byte() / 64.0f;
    switch (kind % 16) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -1e30f;
      default: return small;
    }
  }

  std::string text() {
    const std::size_t length = std::min<std::size_t>(byte() % 24, data_.size() - std::min(pos_, data_.size()));
    std::string out(data_.substr(pos_, length));
    pos_ += length;
    return out;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

core_paint::DisplayItem group_of(std::uint8_t kind, core_paint::ItemList list) {
  switch (kind % 6) {
    case 0: return core_paint::Filtered{std::move(list), {}};
    case 1: return core_paint::Clipped{std::move(list), {}, {}, std::nullopt};
    case 2: return core_paint::Transformed{std::move(list)};
    case 3: return core_paint::Blended{std::move(list)};
    case 4: return core_paint::Transformed3D{std::move(list)};
    default: {
      core_paint::Masked masked;
      masked.list = std::move(list);
      return masked;
    }
  }
}

// Nested groups are bounded: the display list's own destruction recurses.
constexpr std::size_t MAX_NESTING = 200;

core_paint::ItemList decode_list(ListReader& in) {
  struct Open {
    std::uint8_t kind;
    core_paint::ItemList list;
  };
  std::vector<Open> open{{0, {}}};
  while (!in.done()) {
    const std::uint8_t op = in.byte();
    if (op % 8 < 5) {
      core_paint::Text text;
      text.rect = {in.coord(), in.coord(), in.coord(), in.coord()};
      text.text = in.text();
      open.back().list.push_back(std::move(text));
    } else if (op % 8 == 5 && open.size() < MAX_NESTING) {
      open.push_back({in.byte(), {}});
    } else if (op % 8 == 6 && open.size() > 1) {
      Open done = std::move(open.back());
      open.pop_back();
      open.back().list.push_back(group_of(done.kind, std::move(done.list)));
    } else {
      core_paint::SolidRect rect;
      rect.rect = {in.coord(), in.coord(), in.coord(), in.coord()};
      open.back().list.push_back(rect);
    }
  }
  while (open.size() > 1) {
    Open done = std::move(open.back());
    open.pop_back();
    open.back().list.push_back(group_of(done.kind, std::move(done.list)));
  }
  return std::move(open.back().list);
}

std::size_t scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) core_base::decode_utf8_at(text, pos);
  return count;
}

// Joined text: trimmed, and no two white-space characters in a row other
// than line feeds.
void check_joined(std::string_view text, std::string_view input) {
  if (core_base::trim_white_space(text).size() != text.size()) broken("joined text not trimmed", input);
  bool space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = core_base::decode_utf8_at(text, pos);
    const bool ws = cp != U'\n' && core_base::is_white_space(cp);
    if (ws && space) broken("white space not collapsed", input);
    space = ws;
  }
}

// Selection inputs run, and those that selected some text.
std::size_t SELECTIONS = 0;
std::size_t SELECTIONS_WITH_TEXT = 0;

PageSession& session() {
  static PageSession page = [] {
    auto made = PageSession::load("", "", 400, {engine_shot::test_font()});
    if (!made) std::abort();
    return std::move(*made);
  }();
  return page;
}

void selection(std::string_view input) {
  ListReader in(input);
  const float x0 = in.coord();
  const float y0 = in.coord();
  const float x1 = in.coord();
  const float y1 = in.coord();
  PageSession& page = session();
  page.ensure_cache();
  page.cache->items = decode_list(in);

  std::vector<engine_shot::TextRun> runs;
  PageSession::select_text::collect(page.cache->items, runs);
  for (const auto& run : runs) {
    if (core_base::trim_white_space(run.text).empty()) broken("blank run collected", input);
  }
  check_joined(PageSession::select_text::join(runs), input);

  const engine_shot::SelectionResult result = page.select_text(x0, y0, x1, y1);
  if (scalars(result.text) > 5000 || scalars(result.context) > 1200) broken("selection over its caps", input);
  if (result.rects.size() > runs.size()) broken("more rectangles than runs", input);
  if (result.text.empty() != result.rects.empty()) broken("text and rectangles disagree", input);
  check_joined(result.text, input);
  check_joined(result.context, input);
  if (page.rebuilds != 1) broken("selection laid the page out again", input);
  ++SELECTIONS;
  if (!result.text.empty()) ++SELECTIONS_WITH_TEXT;
}

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    hover_index(input);
  } else {
    selection(input);
  }
}

constexpr std::array<std::string_view, 16> PIECES = {
    ":hover", "a:hover{}", "#", ".", "[", "(", ")", ",", " ", "\t", "\xE2\x80\x83", "*", ":not(", "{}", "\x05", "\x06"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pool;
  pool.push_back(std::string(1, '\0') +
                 "nav .Menu-item:hover > b{} #A.b.c:hover{} DIV:hover{} a:hover::after{} :not(:hover){}"
                 "<p class='Menu-item x' id=A>t</p><div class='b c'></div>");
  // Lines of text runs with a group now and then: op, four coordinates
  // (kind, whole part, fraction), a length and the text.
  std::string list(1, '\1');
  auto coord = [&](int value) { list += {'\x03', static_cast<char>(value), '\0'}; };
  for (int i = 0; i < 4; ++i) coord(i * 20);  // the two points
  for (int i = 0; i < 12; ++i) {
    list += '\0';
    coord(i % 3 * 20);
    coord(i / 3 * 5);
    coord(15);
    coord(3);
    list += "\x0awords here";
    if (i % 4 == 1) list += "\x05\x01";
    if (i % 4 == 3) list += "\x06";
  }
  pool.push_back(list);
  const int status = tolvar_tools::fuzz_main("page_session_fuzz", argc, argv, std::move(pool), PIECES, run_one);
  std::printf("page_session_fuzz: %zu selections, %zu with text\n", SELECTIONS, SELECTIONS_WITH_TEXT);
  return status;
}
