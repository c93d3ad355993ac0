// The two built-in filter lists: their sizes, their make-up and that every
// rule in them is one the rule engines take.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core_adblock/cosmetic.h"
#include "core_adblock/engine.h"
#include "engine_shot/shields.h"

namespace {

using engine_shot::shields::builtin_hiding_list;
using engine_shot::shields::builtin_network_list;

// Line ends are dropped and blank lines are kept as empty strings, but a newline at the very end
// adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// The list's lines after checking its size and its two "!" header lines.
std::vector<std::string> checked_lines(std::string_view text, std::size_t size) {
  // The exact byte size is pinned, so an edit to a built-in list means updating the number its
  // test passes in. These checks are EXPECT and not ASSERT because the function returns a value,
  // and a fatal GoogleTest assertion needs a void one.
  EXPECT_EQ(text.size(), size);
  auto lines = lines_of(text);
  EXPECT_GE(lines.size(), 3u);
  // The check above does not stop the function, so this guard keeps the two header lookups within
  // the vector.
  if (lines.size() >= 2) {
    EXPECT_TRUE(starts(lines[0], "!"));
    EXPECT_TRUE(starts(lines[1], "!"));
  }
  return lines;
}

// The rules are sorted into three kinds that add up to the whole list, 80 + 6 + 2 = 88. The
// third-party, wildcard and exception counts cut across these kinds.
TEST(ShieldsBuiltinLists, NetworkListMakeUp) {
  const std::string_view text = builtin_network_list();
  const auto lines = checked_lines(text, 2372);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "");

  // Six sections: a blank line, then a comment heading, then rules.
  int sections = 0;
  std::vector<std::string> rules;
  // Starting at index 2 skips the two header lines, whose "!" would otherwise be counted as
  // section headings.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) {
      // Without this stop, a blank last line would make the next check read past the end. In its
      // message, index i + 1 is line i + 2 when counting from one.
      ASSERT_LT(i + 1, lines.size());
      EXPECT_TRUE(starts(lines[i + 1], "! ")) << "a section begins with its heading, line " << i + 2;
      continue;
    }
    if (starts(l, "!")) {
      ++sections;
      continue;
    }
    rules.push_back(l);
  }
  EXPECT_EQ(sections, 6);
  ASSERT_EQ(rules.size(), 88u);

  int host_only = 0, with_path = 0, wildcard_host = 0, third_party = 0, plain_paths = 0, exceptions = 0;
  for (const std::string& r : rules) {
    if (starts(r, "@@")) ++exceptions;
    if (r.find("$third-party") != std::string::npos) ++third_party;
    if (!starts(r, "||")) {
      EXPECT_TRUE(starts(r, "/")) << r;
      EXPECT_NE(r.find(".js"), std::string::npos) << "a plain path names an ad script: " << r;
      ++plain_paths;
      continue;
    }
    // The text between the leading "||" and the options is cut out. In
    // "||ads.example^$third-party" the '$' is at index 14, so 14 - 2 = 12 characters are taken:
    // "ads.example^". Without a '$' the rest of the rule is used.
    const std::string pattern = r.substr(2, r.find('$') == std::string::npos ? std::string::npos : r.find('$') - 2);
    const std::size_t slash = pattern.find('/');
    if (slash == std::string::npos) {
      EXPECT_TRUE(pattern.ends_with("^")) << r;
      EXPECT_EQ(pattern.find('*'), std::string::npos) << r;
      ++host_only;
    } else {
      ++with_path;
      // Only the part before the first slash is searched, so a '*' in the path does not make a
      // rule a wildcard host.
      if (pattern.substr(0, slash).find('*') != std::string::npos) ++wildcard_host;
    }
  }
  EXPECT_EQ(host_only, 80);
  EXPECT_EQ(with_path, 6);
  EXPECT_EQ(wildcard_host, 1);
  EXPECT_EQ(third_party, 13);
  EXPECT_EQ(plain_paths, 2);
  EXPECT_EQ(exceptions, 0);

  // The network engine takes every rule; the element-hiding parser takes none.
  const std::vector<std::string> lists{std::string(text)};
  const auto engine = core_adblock::engine::Engine::from_lists(lists);
  EXPECT_EQ(engine.rule_count, 88u);
  EXPECT_EQ(engine.skipped, 0u);
  EXPECT_EQ(core_adblock::cosmetic::CosmeticRules::from_lists(lists).rule_count, 0u);
}

// The 30 lines are two headers and 28 rules, and the kinds counted below add up to those rules: 13
// + 6 + 3 + 2 + 1 + 3 = 28.
TEST(ShieldsBuiltinLists, HidingListMakeUp) {
  const std::string_view text = builtin_hiding_list();
  const auto lines = checked_lines(text, 706);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_NE(text.find("conservative"), std::string_view::npos);

  int classes = 0, ids = 0, attr_prefix = 0, data_presence = 0, element_class = 0, iframes = 0;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    ASSERT_TRUE(starts(l, "##")) << "generic rules only, without domains: " << l;
    const std::string sel = l.substr(2);
    if (starts(sel, ".")) {
      ++classes;
    } else if (starts(sel, "#")) {
      ++ids;
    } else if (starts(sel, "[id^=") || starts(sel, "[class^=")) {
      ++attr_prefix;
    } else if (starts(sel, "[data-") && sel.find('=') == std::string::npos) {
      ++data_presence;
    } else if (starts(sel, "iframe[src*=")) {
      ++iframes;
    } else if (sel.find('.') != std::string::npos && sel.find('[') == std::string::npos) {
      // This branch comes late and excludes '[', because an attribute value such as part of a URL
      // may contain a '.' without the selector naming a class.
      ++element_class;
    } else {
      // A selector of a new form fails here, so it cannot slip in uncounted; it needs a branch and
      // a total of its own.
      ADD_FAILURE() << "unexpected rule " << l;
    }
  }
  EXPECT_EQ(classes, 13);
  EXPECT_EQ(ids, 6);
  EXPECT_EQ(attr_prefix, 3);
  EXPECT_EQ(data_presence, 2);
  EXPECT_EQ(element_class, 1);
  EXPECT_EQ(iframes, 3);

  const std::vector<std::string> lists{std::string(text)};
  EXPECT_EQ(core_adblock::cosmetic::CosmeticRules::from_lists(lists).rule_count, 28u);
  EXPECT_EQ(core_adblock::engine::Engine::from_lists(lists).rule_count, 0u);
}

// Files in the filter directory are read in name order, so the numeric prefixes put the first list
// ahead of the second, and the .txt endings are what makes the reader take them.
TEST(ShieldsBuiltinLists, SubscriptionTable) {
  const auto& table = engine_shot::shields::SUBSCRIPTIONS;
  EXPECT_EQ(table[0].file_name, "10-easylist.txt");
  EXPECT_EQ(table[1].file_name, "20-easyprivacy.txt");
  for (const auto& s : table) EXPECT_TRUE(s.url.starts_with("https://")) << s.url;
}

}  // namespace
