// adblock-check: filter lists against requests, for checking lists by hand and
// for the differential run against another engine.
//
//   adblock-check LIST...             reads "URL<TAB>PAGE_HOST<TAB>TYPE" lines on
//                                     standard input; prints "rules N skipped M",
//                                     then per request "blocked<TAB>RULE",
//                                     "allowed<TAB>RULE" or "none"
//   adblock-check --css HOST LIST...  reads one line of ".class", "#id" and tag
//                                     words and prints the hiding style sheet
//
// TYPE is a resource-type code (0-10) or an option keyword ("script", "image", ...).
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core_adblock/cosmetic.h"
#include "core_adblock/engine.h"
#include "core_adblock/rule.h"

namespace {

// Whole file as raw bytes. Only a failed open gives nullopt; an empty file gives an empty string,
// which is a valid list without rules.
std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tries a number first and falls back to the keyword table. The number must use up the whole field
// and stay within TYPE_OTHER: "3" becomes 3, while "3x" stops at the x and is looked up as a
// keyword.
std::optional<std::uint8_t> parse_type(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size() && value <= core_adblock::rule::TYPE_OTHER)
    return static_cast<std::uint8_t>(value);
  return core_adblock::rule::type_of_keyword(text);
}

// Empty fields are kept, so n tabs give n + 1 fields: "a\t\tb" gives "a", "" and "b". The views
// point into the caller's line and are good only until it changes.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

int check_requests(const std::vector<std::string>& lists) {
  using namespace core_adblock::engine;
  const Engine engine = Engine::from_lists(lists);
  std::cout << "rules " << engine.rule_count << " skipped " << engine.skipped << "\n";
  std::string line;
  while (std::getline(std::cin, line)) {
    // With CRLF input the carriage return would stay on the last field and spoil the type.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fields = split_tabs(line);
    auto type = fields.size() == 3 ? parse_type(fields[2]) : std::nullopt;
    if (!type) {
      // A malformed line still gets one output line, so output and input stay in step when two
      // engines are compared.
      std::cout << "error\texpected URL<TAB>PAGE_HOST<TAB>TYPE\n";
      continue;
    }
    Decision d = engine.check(fields[0], fields[1], *type);
    if (auto* b = std::get_if<Blocked>(&d))
      std::cout << "blocked\t" << b->rule << "\n";
    else if (auto* a = std::get_if<Allowed>(&d))
      std::cout << "allowed\t" << a->rule << "\n";
    else
      std::cout << "none\n";
  }
  return 0;
}

int print_css(const std::string& host, const std::vector<std::string>& lists) {
  const auto rules = core_adblock::cosmetic::CosmeticRules::from_lists(lists);
  std::string line;
  std::getline(std::cin, line);
  std::vector<std::string> classes, ids, tags;
  std::istringstream words(line);
  // Extraction skips runs of blanks and never yields an empty word, so w[0] exists.
  for (std::string w; words >> w;) {
    if (w[0] == '.')
      classes.push_back(w.substr(1));
    else if (w[0] == '#')
      ids.push_back(w.substr(1));
    else
      tags.push_back(w);
  }
  std::cout << rules.for_document(host, classes, ids, tags).to_css();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool css = !args.empty() && args[0] == "--css";
  // In CSS mode the first two arguments are the switch and the host. The size check below then
  // guarantees a list and makes args[1] valid: "--css HOST" alone has size 2, which is not above
  // 2, and ends in the usage text.
  const std::size_t first_list = css ? 2 : 0;
  if (args.size() <= first_list) {
    std::cerr << "usage: adblock-check LIST... < requests\n       adblock-check --css HOST LIST... < names\n";
    return 2;
  }
  std::vector<std::string> lists;
  for (std::size_t i = first_list; i < args.size(); ++i) {
    auto text = read_file(args[i].c_str());
    // One unreadable list stops the run before anything reaches standard output, so results never
    // come from a partial set of lists.
    if (!text) {
      std::cerr << "adblock-check: cannot read " << args[i] << "\n";
      return 2;
    }
    lists.push_back(std::move(*text));
  }
  return css ? print_css(args[1], lists) : check_requests(lists);
}
