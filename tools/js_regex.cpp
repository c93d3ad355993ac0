// Runs regular expressions the way RegExp.prototype.exec does on ASCII text.
// Reads one case per line from stdin: pattern TAB flags TAB subject TAB lastIndex,
// where "\n" in the subject stands for a line feed. Writes one line per case:
// "error: message", "null LASTINDEX" or "INDEX CAPTURES LASTINDEX", each capture
// being "start:end" or "u" when unset, joined by ",", "-" when there is none.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core_base/utf8.h"
#include "core_js/regex/regex.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/member_access.h"

namespace {

// Exercises the regex engine at two levels. main takes cases from stdin, split_tabs cuts each line
// into fields, and then run_case calls the matcher directly or, with --exec, run_exec_case goes
// through a script RegExp object and its exec. The direct route prints captures as offsets, the
// exec route as quoted text. With --count, stdin is not read and the matches of one pattern in a
// file are counted.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// A backslash before another character, or at the end, is kept as it stands. The backslash itself
// has no escape: two backslashes and an n give one backslash and a line feed.
std::string unescape_subject(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string run_case(const std::vector<std::string>& f) {
  if (f.size() != 4) return "error: expected four fields";
  auto re = core_js::regex::Regex::parse(f[0], f[1]);
  if (!re) return "error: " + re.error();
  std::u32string subject = core_base::decode_utf8(unescape_subject(f[2]));
  std::uint64_t last_index = std::stoull(f[3]);
  // Without g or y the search starts at 0 and lastIndex is reported unchanged; with either it
  // starts at lastIndex and reports the match end, or 0 on failure. For pattern "a", subject "ba"
  // and lastIndex 0, the line ends in 2 with g and in 0 without.
  bool uses_last_index = re->global || re->sticky;
  auto found = re->find_at_chars(subject, uses_last_index ? last_index : 0);
  if (!found) return "error: " + std::string(found.error());
  const auto& m = *found;
  if (!m) return "null " + std::to_string(uses_last_index ? 0 : last_index);
  std::string caps;
  for (const auto& c : m->captures) {
    if (!caps.empty()) caps += ',';
    caps += c ? std::to_string(c->first) + ":" + std::to_string(c->second) : "u";
  }
  if (caps.empty()) caps = "-";
  return std::to_string(m->start) + " " + caps + " " + std::to_string(uses_last_index ? m->end : last_index);
}

std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string run_exec_case(const std::vector<std::string>& f) {
  using core_js::Value;
  if (f.size() != 4) return "error: expected four fields";
  const std::vector<Value> ctor_args{Value::string(f[0]), Value::string(f[1])};
  auto re = core_js::vm::make_regex(ctor_args);
  if (!re) return "error: " + core_js::vm::get_member(re.error(), "message").display_string();
  *re->last_index().borrow_mut() = std::stoull(f[3]);
  const std::vector<Value> exec_args{Value::string(unescape_subject(f[2]))};
  auto m = core_js::vm::regexp_exec(*re, exec_args);
  // Read after the exec call, which can move it, and before the null test, because both outcomes
  // print it.
  const std::string last_index = core_js::vm::get_member(*re, "lastIndex").display_string();
  if (!m || m->is_null()) return "null " + last_index;
  std::vector<Value> items = *m->array_data().borrow();
  std::string caps;
  // Item 0 is the whole match, so the groups start at 1. An empty group prints as two quotes and
  // an unset one as u, which keeps them apart.
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (!caps.empty()) caps += ',';
    caps += items[i].is_undefined() ? "u" : json_quoted(items[i].display_string());
  }
  if (caps.empty()) caps = "-";
  return core_js::vm::get_member(*m, "index").display_string() + " " + caps + " " + last_index;
}

int count_matches(const std::string& pattern, const std::string& flags, const std::string& file) {
  using core_js::Value;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "js-regex: cannot read " << file << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::vector<Value> ctor_args{Value::string(pattern), Value::string(flags)};
  auto re = core_js::vm::make_regex(ctor_args);
  if (!re) {
    std::cerr << "js-regex: " << core_js::vm::get_member(re.error(), "message").display_string() << "\n";
    return 1;
  }
  const std::vector<Value> exec_args{Value::string(text.str())};
  std::uint64_t count = 0;
  // lastIndex lives in re between calls, so one object serves the whole loop; a new one each round
  // would find the first match again.
  for (;;) {
    auto m = core_js::vm::regexp_exec(*re, exec_args);
    if (!m || m->is_null()) break;
    ++count;
  }
  std::cout << count << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --count needs exactly three more arguments; with another number of them the program goes on to
  // read cases from stdin.
  if (argc == 5 && std::string_view(argv[1]) == "--count") return count_matches(argv[2], argv[3], argv[4]);
  const bool through_exec = argc > 1 && std::string_view(argv[1]) == "--exec";
  std::string line;
  while (std::getline(std::cin, line))
    std::cout << (through_exec ? run_exec_case(split_tabs(line)) : run_case(split_tabs(line))) << '\n';
  return 0;
}
