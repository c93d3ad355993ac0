#pragma once
// HTML tokenizer: turns a whole HTML text into the complete token list before
// tree construction starts. Because nothing flows back from the tree builder,
// the tokenizer itself switches into RCDATA, RAWTEXT, script data and PLAINTEXT
// after the start tags that need it, and decides where CDATA sections may open
// from its own count of open svg/math tags.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core_html::tokenizer {

// All texts are UTF-8.
struct Attribute {
  std::string name;   // ASCII-lowercased
  std::string value;  // character references already resolved

  bool operator==(const Attribute&) const = default;
};

struct Doctype {
  std::optional<std::string> name;  // ASCII-lowercased
  std::optional<std::string> public_id;
  std::optional<std::string> system_id;
  bool force_quirks = false;

  bool operator==(const Doctype&) const = default;
};

struct StartTag {
  std::string name;               // ASCII-lowercased
  std::vector<Attribute> attrs;   // source order; no two share a name (the first wins)
  bool self_closing = false;

  bool operator==(const StartTag&) const = default;
};

// Attributes and a trailing solidus of an end tag are dropped.
struct EndTag {
  std::string name;  // ASCII-lowercased

  bool operator==(const EndTag&) const = default;
};

struct Comment {
  std::string text;

  bool operator==(const Comment&) const = default;
};

// A run of consecutive characters; never empty, never next to another Character.
struct Character {
  std::string text;

  bool operator==(const Character&) const = default;
};

// Always the last token, exactly once.
struct Eof {
  bool operator==(const Eof&) const = default;
};

// Alternatives in this order: Doctype 0, StartTag 1, EndTag 2, Comment 3,
// Character 4, Eof 5.
using Token = std::variant<Doctype, StartTag, EndTag, Comment, Character, Eof>;

// Initial states accepted by Tokenizer::build.
inline constexpr std::uint8_t STATE_DATA = 0;
inline constexpr std::uint8_t STATE_RCDATA = 1;
inline constexpr std::uint8_t STATE_RAWTEXT = 2;
inline constexpr std::uint8_t STATE_SCRIPT_DATA = 3;
inline constexpr std::uint8_t STATE_PLAINTEXT = 4;

// Whether the tokenizer itself switches state by the names of the start tags
// it emits and counts the open svg and math elements (both parse entry points
// track; the html5lib tokenizer tests start in a given state and do not).
enum class Tracking : bool { Off, On };

// The parser's scripting flag (it decides how noscript content is tokenized).
enum class Scripting : bool { Off, On };

// The namespace of a fragment's context element: HTML, or SVG/MathML.
enum class ContextNamespace : bool { Html, Foreign };

namespace detail {
// Where a run of the tokenizer starts: the preprocessed input (UTF-8 without
// CR or invalid sequences), the initial state, the last start tag, the
// svg/math counters and the two options. The input is `owned`, or the
// caller's text itself (`borrowed`) when preprocessing would change nothing.
struct Start {
  std::string owned;
  std::optional<std::string_view> borrowed;
  std::uint8_t state = STATE_DATA;
  std::optional<std::string> last_start_tag;
  std::size_t foreign_depth = 0;
  std::size_t integration_depth = 0;
  Tracking tracking = Tracking::On;
  Scripting scripting = Scripting::On;
};
}  // namespace detail

class Tokenizer {
 public:
  // Normalises newlines (CR LF and lone CR become LF), decodes the UTF-8 text
  // (invalid sequences become U+FFFD) and positions the tokenizer at the first
  // character in `initial_state` (STATE_DATA .. STATE_PLAINTEXT; any other value
  // is treated as STATE_DATA). A text that needs neither change is read in
  // place, not copied: it must outlive tokenize().
  static Tokenizer build(std::string_view input, std::uint8_t initial_state,
                         std::optional<std::string> last_start_tag, Tracking tracking,
                         Scripting scripting);

  // The tokenizer for parsing a fragment in the context of an element named
  // `context_name` in the namespace `context`.
  static Tokenizer new_fragment(std::string_view input, std::string_view context_name,
                                ContextNamespace context, Scripting scripting);

  // Runs the tokenizer over the whole input; the list always ends with Eof.
  std::vector<Token> tokenize() &&;
  // Runs the tokenizer over the whole input and hands the tokens to `sink`
  // in batches of about `batch` tokens, in order, as they are made (the sink
  // may move from them; the list is reused for the next batch). The last
  // batch ends with Eof. The same tokens as tokenize(), without ever holding
  // them all.
  void tokenize_in_batches(const std::function<void(std::vector<Token>&)>& sink, std::size_t batch = 512) &&;

 private:
  Tokenizer() = default;

  detail::Start start_;
};

// The document entry: data state, no last start tag, tracking and scripting on.
std::vector<Token> tokenize(std::string_view input);

}  // namespace core_html::tokenizer
