// filter_fuzz: feeds inputs to the filter-list readers and the DNS reply
// readers, checking a few invariants. Any crash, sanitizer report or broken
// invariant ends the process abnormally.
//
//   filter_fuzz FILE...                 run each file once
//   filter_fuzz < FILE                  run standard input once (an AFL++ harness)
//   filter_fuzz --mutate SECS [TARGET]  random mutations of built-in seeds for
//                                       SECS seconds per target (all targets
//                                       when none is named)
//
// The first input byte picks the target: rule (parse and match), engine
// (Engine::from_lists and check), cosmetic (CosmeticRules::from_lists and
// for_document), name (read_name) or reply (the CNAME reply reader).
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../browser/engine/core-net/src/dns_seams.h"
#include "core_adblock/cosmetic.h"
#include "core_adblock/engine.h"
#include "core_adblock/rule.h"
#include "core_net/dns.h"

namespace {

using namespace core_adblock;

// Aborts instead of returning a status, so that a fuzzing harness counts a broken invariant as a
// crash.
void fail(const char* what) {
  std::fprintf(stderr, "filter_fuzz: invariant broken: %s\n", what);
  std::abort();
}

// Changes ASCII letters only; other bytes, UTF-8 ones included, pass through and the length stays
// the same.
char core_base_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Splits the body into a list part and request lines at the first 0x00 byte.
std::pair<std::string_view, std::string_view> split_body(std::string_view body) {
  auto nul = body.find('\0');
  // Without a zero byte the whole body is the list, and this fixed URL stands in so that the
  // matching code still runs. The cosmetic target then reads the URL as its single word.
  if (nul == std::string_view::npos) return {body, "https://ads.example.com/banner/x.js?a=1"};
  return {body.substr(0, nul), body.substr(nul + 1)};
}

// Parses the whole list part as one rule, without splitting it at line ends. Text that does not
// parse is a normal result and ends the run early.
void fuzz_rule(std::string_view body) {
  auto [lines, urls] = split_body(body);
  auto r = rule::NetworkRule::parse(lines);
  if (!r) return;
  if (r->parts.empty()) fail("a rule without parts");
  std::string url(urls);
  for (char& c : url) c = core_base_lower(c);
  const std::string host = engine::host_of(url);
  (void)r->matches_url(url, host);
  // Goes two positions past the end on purpose: a 10-byte URL is tried at 0 to 12.
  for (std::size_t at = 0; at <= url.size() + 2; ++at) (void)r->match_parts_at(url, at);
  (void)r->options_apply(static_cast<std::uint8_t>(url.size() % 12), url.size() % 2, host);
  (void)rule::registrable_domain(host);
}

void fuzz_engine(std::string_view body) {
  auto [list, requests] = split_body(body);
  // The second list is the back half of the first, so the engine loads repeated rules and one that
  // may start in the middle of a line.
  const auto e = engine::Engine::from_lists(std::vector<std::string_view>{list, list.substr(list.size() / 2)});
  std::size_t start = 0;
  // The <= gives an empty request part one check with an empty URL, and does the same after a
  // final newline: "a\n" checks "a" and then "".
  while (start <= requests.size()) {
    auto end = requests.find('\n', start);
    if (end == std::string_view::npos) end = requests.size();
    std::string_view url = requests.substr(start, end - start);
    start = end + 1;
    // The other arguments derive from the URL, so an input always replays alike: 30 bytes give the
    // tail from byte 10 and the number 8.
    auto v = e.check(url, url.substr(url.size() / 3), static_cast<std::uint8_t>(url.size() % 11));
    if (auto* b = std::get_if<engine::Blocked>(&v); b && b->rule.empty()) fail("blocked by an empty rule");
  }
}

void fuzz_cosmetic(std::string_view body) {
  auto [list, names] = split_body(body);
  const auto rules = cosmetic::CosmeticRules::from_lists(std::vector<std::string_view>{list});
  std::vector<std::string> words;
  std::size_t start = 0;
  // Two spaces in a row yield an empty word, which is kept, while a space at the very end adds
  // none.
  while (start < names.size()) {
    auto end = names.find(' ', start);
    if (end == std::string_view::npos) end = names.size();
    words.emplace_back(names.substr(start, end - start));
    start = end + 1;
  }
  std::string host = words.empty() ? "example.com" : words[0];
  // The same words fill all three lists, so a selector can match whichever of them it is compared
  // with.
  auto set = rules.for_document(host, words, words, words);
  for (const std::string& s : set.selectors)
    if (s.empty() || s.find('{') != std::string::npos) fail("a refused selector in the output");
  (void)set.to_css();
  (void)cosmetic::key_of(names);
}

void fuzz_name(std::string_view body) {
  std::span<const std::uint8_t> m(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  // Tries every offset as the start of a name, including the one just past the last byte.
  for (std::size_t pos = 0; pos <= m.size(); ++pos) {
    auto n = core_net::dns::read_name(m, pos);
    if (n && n->second > m.size() + 1) fail("read_name position beyond the message");
  }
}

void fuzz_reply(std::string_view body) {
  std::span<const std::uint8_t> m(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  if (auto pairs = core_net::dns::seams::read_cname_pairs(m)) {
    // Starts from the name that the built-in reply asks about, so an unchanged seed yields pairs
    // that can be followed.
    auto chain = core_net::dns::seams::build_chain("a.example", *pairs);
    if (chain.size() > 8) fail("a chain longer than 8");
  }
  if (auto q = core_net::dns::seams::question_for("a.example"))
    (void)core_net::dns::seams::answers_query(m, 0x1234, *q);
}



// The seeds hold only the body. The byte that picks a target is not part of them.
struct Target {
  const char* name;
  void (*run)(std::string_view);
  std::vector<std::string> seeds;
};

// Takes numbers so that zero bytes and values above 0x7F can be listed; a plain literal converted
// to a string would end at its first zero.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// The order is part of the input format, since run_one uses the first byte as an index here.
// Moving an entry changes what saved input files run.
std::vector<Target> targets() {
  const std::string list =
      "||ads.example.com^$third-party,script\n@@||ads.example.com/ok^\n/banner/*^$image,domain=a.com|~b.a.com\n"
      "||t.net^$important\r\n*ad*js|\n^x^\n! c\n[h]\nexample.com##.ad\n|https://x/\n";
  // The leading zero byte is the separator split_body looks for once this is appended to the list.
  const std::string reqs = std::string(1, '\0') +
                           "https://ads.example.com/banner/x.js?a=1\nhttps://u:p@t.net:80/a\nhttps://b.a.com/banner/z";
  const std::string cosmetic = "##.ad\na.com,~b.a.com##div > .x\na.com#@#.ad\n##[class^=\"promo\"]\n##DIV#top\n";
  // A reply with one question and two answers. The 12-byte header puts "a.example" at offset 12
  // and its "example" label at 14, which the 0xC0 pointers refer to. The first answer makes
  // a.example an alias of b.example, the second gives b.example an address.
  const std::string reply = bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0, 1, 'a', 7, 'e', 'x', 'a', 'm', 'p',
                                   'l', 'e', 0, 0, 1, 0, 1, 0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 4, 1, 'b',
                                   0xC0, 14, 1, 'b', 0xC0, 14, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 2, 3, 4});
  return {
      {"rule", fuzz_rule, {"||ads.example.com/*/banner^$script" + std::string(1, '\0') + "https://x.ads.example.com/a/banner"}},
      {"engine", fuzz_engine, {list + reqs}},
      {"cosmetic", fuzz_cosmetic, {cosmetic + std::string(1, '\0') + "a.com ad x promo-1 DIV top"}},
      {"name", fuzz_name, {bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 2, 'b', 'c', 0xC0, 12, 0xC0, 17, 0})}},
      {"reply", fuzz_reply, {reply}},
  };
}

void run_one(const std::vector<Target>& ts, std::string_view input) {
  if (input.empty()) return;
  // The cast keeps bytes above 0x7F from turning negative before the modulo. With five targets,
  // byte 7 picks index 2, cosmetic.
  const Target& t = ts[static_cast<unsigned char>(input[0]) % ts.size()];
  t.run(input.substr(1));
}

// The size must match the number of entries, because missing ones would become empty views and
// insert nothing.
const std::array<std::string_view, 24> TOKENS = {
    "||", "|", "^", "*", "$", "@@", ",", "~", "domain=", "third-party", "important", "script", "##", "#@#",
    "#?#", "\n", "\r\n", ".", "/", ":has-text(", "[class^=", "]", "\xC0", "\xC3\xA9"};

std::string mutate(std::string s, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    // The position can equal the size, which insert accepts as an append; the overwrite and erase
    // cases check for it.
    std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (pos < s.size()) s[pos] = static_cast<char>(rng());
        break;
      case 1:
        if (pos < s.size()) s.erase(pos, 1 + rng() % 8);
        break;
      case 2:
        s.insert(pos, TOKENS[rng() % TOKENS.size()]);
        break;
      case 3:
        if (!s.empty()) {
          std::size_t from = rng() % s.size();
          // substr copies the slice before the insert moves any bytes, and cuts it short near the
          // end of the text.
          s.insert(pos, s.substr(from, 1 + rng() % 16));
        }
        break;
      default:
        s.insert(pos, 1, static_cast<char>(rng()));
    }
  }
  // Mutated inputs can return to the corpus and grow again, so this cap keeps each run short.
  if (s.size() > 8192) s.resize(8192);
  return s;
}

int mutate_mode(double seconds, const std::string& only) {
  const auto ts = targets();
  // A fixed seed repeats the same draws, but the clock decides how many are used, and one
  // generator serves the targets in turn.
  std::mt19937 rng(24);
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (!only.empty() && only != ts[i].name) continue;
    std::vector<std::string> corpus = ts[i].seeds;
    std::size_t runs = 0;
    // Each target gets the full time, so five targets at 10 seconds take about 50.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::string input = mutate(corpus[rng() % corpus.size()], rng);
      // Calls the target directly, so the input has no leading byte. To replay it from a file, the
      // target's index must be put in front.
      ts[i].run(input);
      ++runs;
      // About one input in 64 joins the corpus, up to 256 entries, whatever its result, so that
      // later edits build on earlier ones. The move is allowed because the input is not used
      // again.
      if (rng() % 64 == 0 && corpus.size() < 256) corpus.push_back(std::move(input));
    }
    std::printf("%s: %zu runs, no crash\n", ts[i].name, runs);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--mutate")
    return mutate_mode(std::atof(argv[2]), argc >= 4 ? argv[3] : "");
  const auto ts = targets();
  if (argc == 1) {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    run_one(ts, input);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run_one(ts, input);
  }
  return 0;
}
