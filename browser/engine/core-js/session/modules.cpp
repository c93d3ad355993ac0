// The ES module graph: token scan for static dependencies, bare-specifier
// test, and the depth-first resolution in dependency order.
#include "engine_shot/modules.h"

#include <cstdio>

#include "core_base/text.h"
#include "core_js/front/lexer.h"
#include "core_net/response.h"

namespace engine_shot::modules {
namespace {

using core_js::lexer::Token;

const std::string* string_value(const Token& token) {
  const auto* s = token.as<Token::String>();
  return s ? &s->value : nullptr;
}

// The specifier of the "from" clause that follows the keyword at `at`, found
// within FROM_LOOKAHEAD tokens; nothing when a ";" or the end comes first.
std::optional<std::string> from_clause(const std::vector<Token>& tokens, std::size_t at) {
  const std::size_t last = std::min(at + FROM_LOOKAHEAD, tokens.size() - 1);
  for (std::size_t k = at + 1; k <= last; ++k) {
    const Token& t = tokens[k];
    if (t.is_punct(";")) return std::nullopt;
    if (t.is_word("from")) {
      if (k + 1 < tokens.size()) {
        if (const std::string* s = string_value(tokens[k + 1])) return *s;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> static_deps(std::string_view source) {
  const core_js::lexer::Lexed lexed = core_js::lexer::tokenize(source);
  const std::vector<Token>& tokens = lexed.tokens;
  std::vector<std::string> out;
  std::size_t j = 0;
  while (j < tokens.size()) {
    const Token& t = tokens[j];
    const bool is_import = t.is_keyword("import");
    if (!is_import && !t.is_keyword("export")) {
      ++j;
      continue;
    }
    if (is_import && j + 1 < tokens.size()) {
      const Token& next = tokens[j + 1];
      if (const std::string* s = string_value(next)) {
        out.push_back(*s);  // import "side-effect";
        j += 2;
        continue;
      }
      if (next.is_punct(".") || next.is_punct("(")) {  // import.meta, import()
        ++j;
        continue;
      }
    }
    if (auto specifier = from_clause(tokens, j)) out.push_back(std::move(*specifier));
    ++j;
  }
  return out;
}

bool is_bare(std::string_view specifier) {
  const std::string_view s = core_base::trim_white_space(specifier);
  if (s.starts_with("/") || s.starts_with("./") || s.starts_with("../")) return false;
  if (s.find("://") != std::string_view::npos) return false;
  return !s.starts_with("data:");
}

resolve_graph::resolve_graph(std::span<const core_url::Url> entries, const Loader& loader) {
  GraphState state;
  for (const core_url::Url& entry : entries) visit(entry, loader, state, 0);
  modules.reserve(state.order.size());
  for (core_url::Url& url : state.order) {
    auto it = state.sources.find(url.href());
    if (it == state.sources.end()) continue;
    modules.push_back({std::move(url), std::move(it->second)});
    state.sources.erase(it);
  }
}

void resolve_graph::visit(const core_url::Url& url, const Loader& loader, GraphState& state, std::size_t depth) {
  std::string href = url.href();
  if (state.done.contains(href) || state.visiting.contains(href)) return;
  if (depth > MAX_DEPTH) return;
  state.visiting.insert(href);
  std::optional<std::string> source = loader(url);
  if (!source) {
    state.visiting.erase(href);
    state.done.insert(std::move(href));
    return;
  }
  for (const std::string& specifier : static_deps(*source)) {
    if (is_bare(specifier)) {
      std::fprintf(stderr, "[modules] bare specifier %s in %s needs an import map; skipped\n",
                   core_net::quoted(specifier).c_str(), href.c_str());
      continue;
    }
    if (auto dep = core_url::Url::parse(specifier, url)) visit(*dep, loader, state, depth + 1);
  }
  state.visiting.erase(href);
  state.done.insert(href);
  state.sources.emplace(href, std::move(*source));
  state.order.push_back(url);
}

}  // namespace engine_shot::modules
