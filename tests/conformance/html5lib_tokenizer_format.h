#pragma once
// Reader for html5lib tokenizer test files (.test, JSON).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace conformance {

// One expected or produced token in html5lib's terms (no end-of-file token).
struct TokenRecord {
  enum class Kind { Doctype, StartTag, EndTag, Comment, Character };
  Kind kind = Kind::Character;
  // Doctype: name, public and system identifiers, correctness (!force_quirks).
  // StartTag/EndTag: name in `name`. Comment/Character: text in `data`.
  std::optional<std::string> doctype_name;
  std::optional<std::string> public_id;
  std::optional<std::string> system_id;
  bool correct = true;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;  // sorted by name
  bool self_closing = false;
  std::string data;

  bool operator==(const TokenRecord&) const = default;
};

// A JSON-like text of the token, for failure reports.
std::string describe(const TokenRecord& token);
std::string describe(const std::vector<TokenRecord>& tokens);

// Merges adjacent Character records in place.
void coalesce_characters(std::vector<TokenRecord>& tokens);

struct TokenizerTest {
  std::string description;
  std::string input;                    // UTF-8
  std::vector<TokenRecord> output;      // adjacent characters coalesced
  std::vector<std::string> initial_states;  // never empty ("Data state" by default)
  std::optional<std::string> last_start_tag;
  bool double_escaped = false;
};

// Replaces every \uHHHH sequence by the code point (surrogate pairs combined; a
// lone surrogate is kept as its three-byte form, which no decoder accepts).
std::string unescape_u_sequences(std::string_view text);

struct TokenizerFile {
  std::vector<TokenizerTest> tests;
};

// Parses the JSON text of a tokenizer test file ("tests" or "xmlViolationTests").
// Returns an error message instead when the text is not such a file.
std::optional<TokenizerFile> parse_tokenizer_file(std::string_view json_text, std::string& error);

}  // namespace conformance
