// Compares the filter engine's verdicts with another engine's on generated
// lists and requests (generate.js), prints the agreement rate, and explains
// every disagreement by the rule of our engine that causes it:
//   "first party by subdomain"  a request is first-party only when one host
//                               equals or is a subdomain of the other (the
//                               other engine compares registrable domains);
//   "whole-token filing"        a rule is tried only for URLs that hold its
//                               filing token as a whole token;
//   "no backtracking"           a part is placed at its first occurrence after
//                               the previous part and never re-placed.
// A disagreement is explained by a reason when our verdict, recomputed with
// that rule replaced by the other engine's behaviour, agrees. Our "allowed"
// with no block rule applying is compared as "none", since the other engine
// reports an exception only against a block rule.
//
//   adblock-differential DIR DEPARTURES [--write]
// Exits 1 when a disagreement has no explanation or the departures file does
// not list exactly the disagreements found (--write rewrites it).
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core_adblock/engine.h"
#include "core_adblock/rule.h"
#include "core_base/text.h"

namespace {

using namespace core_adblock;
using engine::Engine;
using rule::NetworkRule;

struct Request {
  std::string list, url, page;
  std::uint8_t type = 0;
  std::string verdict, rule;  // the other engine's
};

struct Mode {
  bool indexed = true;          // through the token index, else every rule
  bool registrable_tp = false;  // third-party by registrable domain
  bool backtracking = false;    // parts may be re-placed
};

using rule::part_matches_at;

// The parts from index i on, with every placement of each searched part tried.
bool backtrack(const NetworkRule& r, std::string_view url, std::size_t i, std::size_t pos) {
  while (i < r.parts.size() && r.parts[i].empty()) ++i;
  if (i == r.parts.size()) return !r.end_anchor || pos == url.size();
  if (pos > url.size()) return false;
  const std::string& part = r.parts[i];
  for (std::size_t at = pos; at <= url.size(); ++at) {
    bool fits = at < url.size() ? part_matches_at(part, url, at) : part[0] == '^';
    if (fits && backtrack(r, url, i + 1, at + part.size())) return true;
  }
  return false;
}

bool backtracking_match(const NetworkRule& r, std::string_view url, std::string_view host) {
  auto pinned = [&](std::size_t start) {
    if (!r.parts.empty() && !r.parts[0].empty())
      return part_matches_at(r.parts[0], url, start) && backtrack(r, url, 1, start + r.parts[0].size());
    return backtrack(r, url, 0, start);
  };
  switch (r.anchor) {
    case rule::Anchor::Start:
      return pinned(0);
    case rule::Anchor::Host: {
      std::size_t at = url.find(host);
      if (at == std::string_view::npos) return false;
      if (pinned(at)) return true;
      for (std::size_t i = 0; i < host.size(); ++i)
        if (host[i] == '.' && pinned(at + i + 1)) return true;
      return false;
    }
    case rule::Anchor::None:
      for (std::size_t at = 0; at < url.size(); ++at)
        if (pinned(at)) return true;
      return false;
  }
  return false;
}

struct Lists {
  Engine engine;
  std::vector<NetworkRule> rules;  // every retained rule, in list order
};

const NetworkRule* linear_match(const std::vector<NetworkRule>& rules, bool exceptions, std::string_view url,
                                std::string_view host, std::uint8_t type, bool tp, std::string_view page,
                                const Mode& mode, bool important_only) {
  for (const NetworkRule& r : rules) {
    if (r.exception != exceptions || (important_only && !r.options.important)) continue;
    if (!r.options_apply(type, tp, page)) continue;
    if (mode.backtracking ? backtracking_match(r, url, host) : r.matches_url(url, host)) return &r;
  }
  return nullptr;
}

// "blocked", "allowed" or "none"; an exception with no block rule applying
// counts as "none", which is how the other engine reports it.
std::string verdict(const Lists& lists, const Request& q, const Mode& mode) {
  const std::string url = core_base::to_ascii_lower(q.url);
  const std::string host = engine::host_of(url);
  const std::string page = core_base::to_ascii_lower(q.page);
  const bool tp = mode.registrable_tp ? rule::registrable_domain(host) != rule::registrable_domain(page)
                                      : engine::is_third_party(host, page);
  const auto tokens = engine::tokenize(url);
  const Engine& e = lists.engine;
  auto find = [&](bool exceptions, bool important_only) -> const NetworkRule* {
    if (mode.indexed && !mode.backtracking) {
      const engine::RequestView view{url, host, tokens, q.type, tp, page};
      return exceptions ? Engine::first_match(e.exceptions, e.generic_exceptions, view)
                        : Engine::first_match(e.blocks, e.generic_blocks, view,
                                              important_only ? engine::Want::Important : engine::Want::Any);
    }
    return linear_match(lists.rules, exceptions, url, host, q.type, tp, page, mode, important_only);
  };
  const NetworkRule* block = find(false, false);
  if (!block) return "none";
  if (!find(true, false)) return "blocked";
  return find(false, true) ? "blocked" : "allowed";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, sep);) out.push_back(f);
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

// The reasons that, applied together, make our verdict agree; empty if none do.
std::string explain(const Lists& lists, const Request& q) {
  struct Option {
    const char* name;
    Mode mode;
  };
  const Option options[] = {
      {"first party by subdomain", {true, true, false}},
      {"whole-token filing", {false, false, false}},
      {"no backtracking", {false, false, true}},
      {"whole-token filing, first party by subdomain", {false, true, false}},
      {"first party by subdomain, no backtracking", {false, true, true}},
  };
  for (const Option& o : options)
    if (verdict(lists, q, o.mode) == q.verdict) return o.name;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: adblock-differential DIR DEPARTURES [--write]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::string departures_path = argv[2];
  const bool write = argc > 3 && std::string(argv[3]) == "--write";

  std::map<std::string, Lists> lists;
  std::vector<Request> requests;
  std::ifstream in(dir + "/verdicts.tsv");
  for (std::string line; std::getline(in, line);) {
    auto f = split(line, '\t');
    if (f.size() < 6) continue;
    requests.push_back(Request{f[0], f[1], f[2], static_cast<std::uint8_t>(std::stoi(f[3])), f[4], f[5]});
  }
  if (requests.empty()) {
    std::cerr << "adblock-differential: no requests in " << dir << "/verdicts.tsv\n";
    return 2;
  }
  for (const Request& q : requests) {
    if (lists.count(q.list)) continue;
    Lists& l = lists[q.list];
    std::string text = read_file(dir + "/list-" + q.list + ".txt");
    l.engine = Engine::from_lists(std::vector<std::string>{text});
    for (auto& line : split(text, '\n'))
      if (auto r = NetworkRule::parse(line); r && !r->options.elemhide) l.rules.push_back(std::move(*r));
  }

  std::size_t agree = 0;
  std::map<std::string, std::size_t> by_reason;
  std::set<std::string> found;
  std::size_t unexplained = 0;
  std::size_t exception_only = 0;
  for (const Request& q : requests) {
    const std::string ours = verdict(lists.at(q.list), q, Mode{});
    if (ours == "none" && std::holds_alternative<engine::Allowed>(lists.at(q.list).engine.check(q.url, q.page, q.type)))
      ++exception_only;
    if (ours == q.verdict) {
      ++agree;
      continue;
    }
    std::string reason = explain(lists.at(q.list), q);
    if (reason.empty()) {
      ++unexplained;
      std::cout << "unexplained\t" << q.list << "\t" << q.url << "\t" << q.page << "\t" << int(q.type) << "\tours "
                << ours << "\ttheirs " << q.verdict << " " << q.rule << "\n";
      continue;
    }
    ++by_reason[reason];
    found.insert(reason + "\t" + q.list + "\t" + q.url + "\t" + q.page + "\t" + std::to_string(q.type) + "\t" +
                 ours + "\t" + q.verdict + "\t" + q.rule);
  }
  std::printf("%zu requests, %zu agree (%.2f%%), %zu departures, %zu unexplained\n", requests.size(), agree,
              100.0 * double(agree) / double(requests.size()), found.size(), unexplained);
  for (const auto& [reason, n] : by_reason) std::printf("  %zu\t%s\n", n, reason.c_str());
  std::printf("  (%zu exception-only verdicts compared as none)\n", exception_only);

  if (write) {
    std::ofstream out(departures_path, std::ios::trunc);
    out << "# Requests on which the filter engine and @ghostery/adblocker disagree, each with the rule\n"
           "# of our engine it follows (see compare.cpp). Written by adblock-differential --write.\n"
           "# An exception that applies while no block rule does is compared as \"none\": the other\n"
           "# engine reports exceptions only against a block rule, ours reports them always.\n"
           "# REASON\tLIST\tURL\tPAGE_HOST\tTYPE\tOURS\tTHEIRS\tTHEIR_RULE\n";
    for (const std::string& f : found) out << f << "\n";
    return unexplained ? 1 : 0;
  }
  std::set<std::string> listed;
  std::ifstream dep(departures_path);
  for (std::string line; std::getline(dep, line);)
    if (!line.empty() && line[0] != '#') listed.insert(line);
  bool ok = unexplained == 0;
  for (const std::string& f : found)
    if (!listed.count(f)) {
      std::cout << "not in the departures file: " << f << "\n";
      ok = false;
    }
  for (const std::string& l : listed)
    if (!found.count(l)) {
      std::cout << "listed but not found: " << l << "\n";
      ok = false;
    }
  return ok ? 0 : 1;
}
