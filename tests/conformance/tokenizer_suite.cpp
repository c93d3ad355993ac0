/*
 * Runs one html5lib tokenizer test against the core_html tokenizer and reports a CaseResult for
 * each initial state. run_tokenizer_test maps the state's name to the tokenizer's constant,
 * tokenizes the input, converts the tokens with records() and compares them with the expected
 * list. The conversion applies the same sorting and merging as the file reader, so the comparison
 * is not upset by attribute order or by how text was split.
 */
#include "tokenizer_suite.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>

#include "core_html/tokenizer.h"

namespace conformance {
namespace {

namespace tk = core_html::tokenizer;

// The initial states the tokenizer can be built in.
std::optional<std::uint8_t> state_number(const std::string& name) {
  if (name == "Data state") return tk::STATE_DATA;
  if (name == "RCDATA state") return tk::STATE_RCDATA;
  if (name == "RAWTEXT state") return tk::STATE_RAWTEXT;
  if (name == "Script data state") return tk::STATE_SCRIPT_DATA;
  if (name == "PLAINTEXT state") return tk::STATE_PLAINTEXT;
  // Any other name has no starting state here, and the caller reports that run as skipped.
  return std::nullopt;
}

std::vector<TokenRecord> records(const std::vector<tk::Token>& tokens) {
  std::vector<TokenRecord> out;
  for (const auto& t : tokens) {
    TokenRecord r;
    if (auto* d = std::get_if<tk::Doctype>(&t)) {
      r.kind = TokenRecord::Kind::Doctype;
      r.doctype_name = d->name;
      r.public_id = d->public_id;
      r.system_id = d->system_id;
      // The test format stores correctness, the opposite of the tokenizer's flag.
      r.correct = !d->force_quirks;
    } else if (auto* s = std::get_if<tk::StartTag>(&t)) {
      r.kind = TokenRecord::Kind::StartTag;
      r.name = s->name;
      for (const auto& a : s->attrs) r.attrs.emplace_back(a.name, a.value);
      // The expected attributes are sorted the same way; without this, source order would cause
      // false failures.
      std::sort(r.attrs.begin(), r.attrs.end());
      r.self_closing = s->self_closing;
    } else if (auto* e = std::get_if<tk::EndTag>(&t)) {
      r.kind = TokenRecord::Kind::EndTag;
      r.name = e->name;
    } else if (auto* c = std::get_if<tk::Comment>(&t)) {
      r.kind = TokenRecord::Kind::Comment;
      r.data = c->text;
    } else if (auto* ch = std::get_if<tk::Character>(&t)) {
      r.kind = TokenRecord::Kind::Character;
      r.data = ch->text;
    } else {
      continue;  // end of file has no html5lib form
    }
    out.push_back(std::move(r));
  }
  // Runs after end-of-file tokens are left out, and matches the merge done on the expected output.
  coalesce_characters(out);
  return out;
}

}  // namespace

std::vector<CaseResult> run_tokenizer_test(const TokenizerTest& test) {
  std::vector<CaseResult> results;
  for (const auto& state_name : test.initial_states) {
    CaseResult r;
    r.description = test.description;
    // The variant stays empty for a single run in the default state, which keeps its report line
    // short.
    if (test.initial_states.size() > 1 || state_name != "Data state") r.variant = state_name;
    auto state = state_number(state_name);
    if (!state) {
      r.status = CaseResult::Status::Skipped;
      r.detail = "the tokenizer cannot start in the " + state_name;
      results.push_back(std::move(r));
      continue;
    }
    // Tokenizer tests run without a tree builder: no tag switches the state.
    auto tokens =
        tk::Tokenizer::build(test.input, *state, test.last_start_tag, tk::Tracking::Off, tk::Scripting::On)
            .tokenize();
    auto actual = records(tokens);
    if (actual == test.output) {
      r.status = CaseResult::Status::Passed;
    } else {
      r.status = CaseResult::Status::Failed;
      // The padding lines up both lists under the four spaces that the runner prints before the
      // detail.
      r.detail = "expected " + describe(test.output) + "\n    actual   " + describe(actual);
    }
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace conformance
