/*
 * Splits HTML text into tokens with a state machine that runs one small step at a time. Tokenizer
 * first normalises newlines and replaces invalid UTF-8, then hands its start settings to a
 * Machine, which steps until Eof and delivers the tokens as one list or in batches. Text gathers
 * in a buffer that goes out as one Character token just before the next token of another kind.
 * After a start tag the machine picks the next content state itself, from the tag name and from
 * counts of open foreign elements and integration points, so it needs no word from a tree builder.
 */
#include "core_html/tokenizer.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_html/entities.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core_html::tokenizer {
namespace {

using core_base::append_utf8;
using core_base::is_ascii_alnum;
using core_base::is_ascii_alpha;
using core_base::is_ascii_digit;
using core_base::is_ascii_hex_digit;

// Tokenizer states. The numbering is fixed: the first five are the initial
// states `build` accepts.
enum : std::uint8_t {
  // The number given to `build` is compared with STATE_PLAINTEXT and then used as the state
  // directly, so these first five have to equal the public constants.
  DATA = 0,
  RCDATA,
  RAWTEXT,
  SCRIPT_DATA,
  PLAINTEXT,
  TAG_OPEN,
  END_TAG_OPEN,
  TAG_NAME,
  RCDATA_LT,
  RCDATA_END_TAG_OPEN,
  RCDATA_END_TAG_NAME,  // 10
  RAWTEXT_LT,
  RAWTEXT_END_TAG_OPEN,
  RAWTEXT_END_TAG_NAME,
  SCRIPT_LT,
  SCRIPT_END_TAG_OPEN,
  SCRIPT_END_TAG_NAME,
  SCRIPT_ESCAPE_START,
  SCRIPT_ESCAPE_START_DASH,
  SCRIPT_ESCAPED,
  SCRIPT_ESCAPED_DASH,  // 20
  SCRIPT_ESCAPED_DASH_DASH,
  SCRIPT_ESCAPED_LT,
  SCRIPT_ESCAPED_END_TAG_OPEN,
  SCRIPT_ESCAPED_END_TAG_NAME,
  SCRIPT_DOUBLE_ESCAPE_START,
  SCRIPT_DOUBLE_ESCAPED,
  SCRIPT_DOUBLE_ESCAPED_DASH,
  SCRIPT_DOUBLE_ESCAPED_DASH_DASH,
  SCRIPT_DOUBLE_ESCAPED_LT,
  SCRIPT_DOUBLE_ESCAPE_END,  // 30
  BEFORE_ATTR_NAME,
  ATTR_NAME,
  AFTER_ATTR_NAME,
  BEFORE_ATTR_VALUE,
  ATTR_VALUE_DQ,
  ATTR_VALUE_SQ,
  ATTR_VALUE_UNQ,
  AFTER_ATTR_VALUE_QUOTED,
  SELF_CLOSING_START_TAG,
  BOGUS_COMMENT,  // 40
  MARKUP_DECL_OPEN,
  COMMENT_START,
  COMMENT_START_DASH,
  COMMENT,
  COMMENT_LT,
  COMMENT_LT_BANG,
  COMMENT_LT_BANG_DASH,
  COMMENT_LT_BANG_DASH_DASH,
  COMMENT_END_DASH,
  COMMENT_END,  // 50
  COMMENT_END_BANG,
  DOCTYPE,
  BEFORE_DOCTYPE_NAME,
  DOCTYPE_NAME,
  AFTER_DOCTYPE_NAME,
  AFTER_DOCTYPE_PUBLIC_KW,
  BEFORE_DOCTYPE_PUBLIC_ID,
  DOCTYPE_PUBLIC_ID_DQ,
  DOCTYPE_PUBLIC_ID_SQ,
  AFTER_DOCTYPE_PUBLIC_ID,  // 60
  BETWEEN_DOCTYPE_IDS,
  AFTER_DOCTYPE_SYSTEM_KW,
  BEFORE_DOCTYPE_SYSTEM_ID,
  DOCTYPE_SYSTEM_ID_DQ,
  DOCTYPE_SYSTEM_ID_SQ,
  AFTER_DOCTYPE_SYSTEM_ID,
  BOGUS_DOCTYPE,
  CDATA_SECTION,
  CDATA_BRACKET,
  CDATA_END,  // 70
  CHAR_REF,
  NAMED_CHAR_REF,
  NUMERIC_CHAR_REF,
  HEX_CHAR_REF_START,
  DEC_CHAR_REF_START,
  HEX_CHAR_REF,
  DEC_CHAR_REF,
  NUMERIC_CHAR_REF_END,  // 78
};

// Lies above 0x10FFFF, so no decoded character can be mistaken for it.
constexpr char32_t END = 0xFFFFFFFF;  // end of input marker
constexpr char32_t REPLACEMENT = 0xFFFD;

// Whitespace as the states see it: CR is gone after preprocessing.
constexpr bool is_space(char32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
constexpr bool is_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
// Touches A to Z only, so the bytes of a multi-byte UTF-8 character pass unchanged when take_run
// lowers a run byte by byte.
constexpr char32_t lower(char32_t c) { return is_upper(c) ? c + 0x20 : c; }

// Names come here already lowercased by the tag states, hence "foreignobject". Inside an open svg
// or math, such a start tag raises integration_depth_, which brings the HTML content rules back.
bool is_integration_name(std::string_view name) {
  return name == "desc" || name == "title" || name == "foreignobject" || name == "annotation-xml";
}

constexpr std::size_t MAX_RECORDED_ERRORS = 64;

// Above this many attributes the duplicate test switches from a linear scan to a
// hash set, so a tag with a huge number of attributes stays linear.
constexpr std::size_t DUPLICATE_SCAN_LIMIT = 16;

// The first byte of `p` up to `end` equal to `a`, `b` or `c`, or `end`: 16
// bytes a step, so that a text of megabytes costs a fraction of an
// instruction per byte.
const char* find_any3(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  // The loads need no alignment but must stay inside the text, so a rest of fewer than 16 bytes is
  // left to the byte loop below.
  while (end - p >= 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(d, va), _mm_cmpeq_epi8(d, vb)), _mm_cmpeq_epi8(d, vc));
    // Bit i of the mask stands for byte i, so the lowest set bit is the first hit: a match at byte
    // 5 alone gives mask 0x20 and offset 5.
    if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p != end && *p != a && *p != b && *p != c) ++p;
  return p;
}

// Holds all the state of one run, and the steps pass data to each other through its members alone.
// input_ may be a view of owned_, so an object has to stay where it was constructed.
class Machine {
 public:
  // Members are initialised in the order of their declaration: owned_ stands before input_, so it
  // is filled by the time the view of it is taken. A borrowed input is not copied, and the
  // caller's text must outlive the run.
  explicit Machine(detail::Start start)
      : owned_(std::move(start.owned)),
        input_(start.borrowed ? *start.borrowed : std::string_view(owned_)),
        state_(start.state),
        last_start_tag_(std::move(start.last_start_tag)),
        foreign_depth_(start.foreign_depth),
        integration_depth_(start.integration_depth),
        tracking_(start.tracking == Tracking::On),
        scripting_(start.scripting == Scripting::On) {}

  std::vector<Token> run();
  void run_batches(const std::function<void(std::vector<Token>&)>& sink, std::size_t batch);

 private:
  // --- input ---
  // The input is valid UTF-8, so a character is decoded where it starts and
  // every ASCII byte is a whole character.
  char32_t consume() {
    // Saved before the end test too: a reconsume after END then leaves pos_ where it is, and the
    // next state meets END again.
    last_pos_ = pos_;
    if (pos_ >= input_.size()) return END;
    const auto byte = static_cast<unsigned char>(input_[pos_]);
    if (byte < 0x80) {
      ++pos_;
      return byte;
    }
    // Moves pos_ past the whole sequence, while last_pos_ keeps its first byte, so reconsume steps
    // back over all of it.
    return core_base::decode_utf8_at(input_, pos_);
  }
  // Steps back over the character the last consume() returned.
  void reconsume(char32_t) { pos_ = last_pos_; }
  // Matches `word` at the current position (ASCII, optionally case-insensitive)
  // and consumes it only when the whole word matches.
  bool match_ahead(std::string_view word, bool ignore_case) {
    // pos_ never goes beyond the end, so the subtraction can't wrap.
    if (input_.size() - pos_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char32_t c = static_cast<unsigned char>(input_[pos_ + i]);
      char32_t w = static_cast<unsigned char>(word[i]);
      if (ignore_case ? lower(c) != lower(w) : c != w) return false;
    }
    // Reached only on a full match. A failed one leaves pos_ alone, so several words can be tried
    // in turn at the same place.
    pos_ += word.size();
    return true;
  }

  // Appends the characters from the current position up to the first one for
  // which `stop` holds (or the end) to `out`, ASCII letters lowered when
  // `lowercase`, and moves past them. The states that append every character
  // but a few call it after the first one: a run of ordinary characters costs
  // one scan instead of a state step per character. Every `stop` holds only
  // for ASCII characters, so the bytes are tested and copied as they are.
  template <bool lowercase = false, typename Stop>
  void take_run(std::string& out, Stop stop) {
    const char* const end = input_.data() + input_.size();
    const char* q = input_.data() + pos_;
    while (q != end && !(static_cast<unsigned char>(*q) < 0x80 && stop(static_cast<unsigned char>(*q)))) ++q;
    // Marks where the new bytes begin, so that only these are lowered below.
    const std::size_t old = out.size();
    take_to(out, q);
    if constexpr (lowercase) {
      for (std::size_t i = old; i < out.size(); ++i) out[i] = static_cast<char>(lower(static_cast<unsigned char>(out[i])));
    }
  }
  // The same for the runs that stop at one of three ASCII characters.
  void take_run_until(std::string& out, char a, char b, char c) {
    // Stops in front of the hit without consuming it; the next step reads that character and acts
    // on it. A caller with fewer than three stops repeats one.
    take_to(out, find_any3(input_.data() + pos_, input_.data() + input_.size(), a, b, c));
  }
  // `q` must lie between the current position and the end of the input, since its distance from
  // the start becomes the new pos_.
  void take_to(std::string& out, const char* q) {
    const char* p = input_.data() + pos_;
    out.append(p, static_cast<std::size_t>(q - p));
    pos_ = static_cast<std::size_t>(q - input_.data());
  }

  // --- output ---
  // Parse errors never change the output and no caller reads them; only the
  // first few are kept so that hostile input cannot grow the list without bound.
  void error(std::string_view code) {
    // Only views are stored, so `code` must refer to text that outlives the machine, such as a
    // string literal.
    if (errors_.size() < MAX_RECORDED_ERRORS) errors_.push_back(code);
  }
  void emit_char(char32_t c) { append_utf8(pending_text_, c); }
  void emit_text(std::string_view s) { pending_text_.append(s); }
  // Sends the pending text first, as a single Character. This keeps the document order, and two
  // Character tokens never stand side by side.
  void emit_token(Token token) {
    if (!pending_text_.empty()) {
      tokens_.emplace_back(Character{std::move(pending_text_)});
      // A moved-from string has an unspecified value; clearing makes it empty for the next run of
      // text.
      pending_text_.clear();
    }
    tokens_.push_back(std::move(token));
  }
  // Setting done_ ends the loops in run and run_batches, so Eof is the last token, preceded by any
  // text still pending.
  void emit_eof() {
    emit_token(Eof{});
    done_ = true;
  }

  // --- tags ---
  void start_tag(bool end) {
    // Clears whatever an earlier tag left behind, such as the letters of an end tag in raw text
    // that did not match.
    is_end_tag_ = end;
    self_closing_ = false;
    tag_name_.clear();
    tag_attrs_.clear();
    if (!attr_names_.empty()) attr_names_.clear();
    has_attr_ = false;
    attr_duplicate_ = false;
  }
  // Runs when the next attribute starts and again when the tag is emitted, so the last attribute
  // is stored too. A duplicate is dropped here together with its value: the first occurrence wins.
  void commit_attribute() {
    if (has_attr_ && !attr_duplicate_) {
      // A non-empty set means the tag is past the limit. The 17th attribute finds 16 stored, puts
      // their names into the set and adds its own; from then on check_duplicate asks the set.
      if (!attr_names_.empty() || tag_attrs_.size() >= DUPLICATE_SCAN_LIMIT) {
        if (attr_names_.empty()) {
          for (const auto& a : tag_attrs_) attr_names_.insert(a.name);
        }
        // Inserted as a copy, before the name is moved into the attribute below.
        attr_names_.insert(attr_name_);
      }
      tag_attrs_.push_back(Attribute{std::move(attr_name_), std::move(attr_value_)});
    }
    has_attr_ = false;
    attr_duplicate_ = false;
    attr_name_.clear();
    attr_value_.clear();
  }
  void start_attribute() {
    commit_attribute();
    has_attr_ = true;
  }
  // Called when the attribute name is complete.
  void check_duplicate() {
    // Runs before the current attribute is committed, so the name is compared with the earlier
    // ones and never with itself.
    bool dup;
    if (!attr_names_.empty()) {
      dup = attr_names_.contains(attr_name_);
    } else {
      dup = std::any_of(tag_attrs_.begin(), tag_attrs_.end(),
                        [&](const Attribute& a) { return a.name == attr_name_; });
    }
    if (dup) {
      error("duplicate-attribute");
      // Only flagged for now: the value still has to be read to find where the attribute ends.
      attr_duplicate_ = true;
    }
  }
  // Text elements end only at an end tag named like the last start tag, so "</b>" inside a
  // textarea stays text. With no start tag so far, no end tag fits.
  bool appropriate_end_tag() const { return last_start_tag_ && *last_start_tag_ == tag_name_; }
  // Emits the tag being built and sets the state the tokenizer continues in.
  void emit_current_tag();

  // --- comments and doctypes ---
  void emit_comment() { emit_token(Comment{std::move(comment_)}); comment_.clear(); }
  void start_doctype() {
    doctype_name_.reset();
    doctype_public_.reset();
    doctype_system_.reset();
    force_quirks_ = false;
  }
  void emit_doctype() {
    emit_token(Doctype{std::move(doctype_name_), std::move(doctype_public_), std::move(doctype_system_),
                       force_quirks_});
    // A moved-from optional still holds a value, so the fields need a reset to count as absent
    // again.
    start_doctype();
  }
  // End of input inside a DOCTYPE: emitted with force-quirks set.
  void eof_in_doctype() {
    error("eof-in-doctype");
    force_quirks_ = true;
    emit_doctype();
    emit_eof();
  }

  // --- character references ---
  bool returns_to_attribute() const {
    // return_state_ was set by the state that met the "&", so it tells whether the reference
    // stands in a value or in text.
    return return_state_ == ATTR_VALUE_DQ || return_state_ == ATTR_VALUE_SQ || return_state_ == ATTR_VALUE_UNQ;
  }
  // temp_buffer_ holds either the source characters, when they formed no reference, or the decoded
  // text. Both go the same way, into the attribute value or the pending text.
  void flush_char_ref() {
    if (returns_to_attribute()) {
      attr_value_.append(temp_buffer_);
    } else {
      pending_text_.append(temp_buffer_);
    }
    temp_buffer_.clear();
  }
  void named_char_ref();

  // One step per state; each consumes at most what that state consumes.
  void step();
  // The end tag name states of RCDATA, RAWTEXT, script data and escaped script data.
  void end_tag_name(std::uint8_t text_state);
  void end_tag_open(std::uint8_t name_state, std::uint8_t text_state);
  void text_less_than(std::uint8_t open_state, std::uint8_t text_state);

  // Filled only when preprocessing had to change the input.
  std::string owned_;
  std::string_view input_;
  std::size_t pos_ = 0;
  // Start of the character last consumed. There is just this one position, so reconsume can undo
  // one consume and no more.
  std::size_t last_pos_ = 0;
  std::uint8_t state_;
  // Where to continue after a character reference.
  std::uint8_t return_state_ = DATA;
  std::vector<Token> tokens_;
  std::vector<std::string_view> errors_;
  bool done_ = false;

  std::string tag_name_;
  std::vector<Attribute> tag_attrs_;
  std::unordered_set<std::string> attr_names_;  // used once a tag has many attributes
  std::string attr_name_;
  std::string attr_value_;
  // True from the start of an attribute until it is committed.
  bool has_attr_ = false;
  bool attr_duplicate_ = false;
  bool is_end_tag_ = false;
  bool self_closing_ = false;

  std::string comment_;
  std::optional<std::string> doctype_name_;
  std::optional<std::string> doctype_public_;
  std::optional<std::string> doctype_system_;
  bool force_quirks_ = false;

  // Text not sent yet. It stays here while a batch is handed over, so a run of text is never cut
  // at the edge of a batch.
  std::string pending_text_;
  // Serves three uses that never overlap: the source or result of a character reference, the
  // letters of a possible end tag as written, and the name read in the double-escape states. Each
  // use clears or assigns it first.
  std::string temp_buffer_;
  std::uint32_t char_ref_code_ = 0;

  std::optional<std::string> last_start_tag_;
  // Number of open svg and math elements, counted from the tags alone.
  std::size_t foreign_depth_;
  // Number of integration elements opened inside them. While this is zero and foreign_depth_ is
  // not, start tags switch to no text state and CDATA sections are recognised.
  std::size_t integration_depth_;
  bool tracking_;
  bool scripting_;
};

void Machine::emit_current_tag() {
  commit_attribute();
  // The default; only the start tag branch below chooses another state.
  state_ = DATA;
  // Compared as a view: the length settles most comparisons.
  const std::string_view name = tag_name_;
  if (is_end_tag_) {
    if (!tag_attrs_.empty()) error("end-tag-with-attributes");
    if (self_closing_) error("end-tag-with-trailing-solidus");
    if (tracking_) {
      if ((name == "svg" || name == "math") && foreign_depth_ != 0) {
        // Leaving the outermost svg or math also ends the integration points in it, even those
        // that were never closed.
        if (--foreign_depth_ == 0) integration_depth_ = 0;
      } else if (is_integration_name(name) && integration_depth_ != 0) {
        --integration_depth_;
      }
    }
    // `name` is a view of tag_name_, so the tests on it have to come before this move.
    emit_token(EndTag{std::move(tag_name_)});
  } else {
    // Copied, since the name itself moves into the token below and later end tags are compared
    // with this one.
    last_start_tag_ = tag_name_;
    if (tracking_ && !self_closing_) {
      // Taken before the counts change, so a tag is judged by the place it stands in. In
      // "<svg><title>" the title finds foreign 1 and integration 0 and stays in DATA; it then
      // raises integration to 1, so a style inside it would switch to RAWTEXT.
      bool foreign_outside_integration = foreign_depth_ != 0 && integration_depth_ == 0;
      if (name == "svg" || name == "math") ++foreign_depth_;
      if (is_integration_name(name) && foreign_depth_ != 0) ++integration_depth_;
      if (!foreign_outside_integration) {
        const std::string_view n = name;
        if (n == "title" || n == "textarea") {
          state_ = RCDATA;
        } else if (n == "style" || n == "xmp" || n == "iframe" || n == "noembed" || n == "noframes") {
          state_ = RAWTEXT;
        } else if (n == "noscript") {
          // With scripting on the content of noscript is one piece of text; with it off its markup
          // is tokenized.
          if (scripting_) state_ = RAWTEXT;
        } else if (n == "script") {
          state_ = SCRIPT_DATA;
        } else if (n == "plaintext") {
          state_ = PLAINTEXT;
        }
      }
    }
    emit_token(StartTag{std::move(tag_name_), std::move(tag_attrs_), self_closing_});
  }
  tag_name_.clear();
  tag_attrs_.clear();
  if (!attr_names_.empty()) attr_names_.clear();
  self_closing_ = false;
}

// Finds the longest name starting at pos_ by trying shorter and shorter prefixes of a window. pos_
// ends up after the name, or stays put when no prefix is a name.
void Machine::named_char_ref() {
  // The window holds the characters a name can consist of: letters and digits,
  // ending at the first ";". Any longer prefix could not be a name.
  std::string window;
  std::size_t limit = std::min(input_.size() - pos_, entities::MAX_NAME_LENGTH);
  for (std::size_t i = 0; i < limit; ++i) {
    char32_t c = static_cast<unsigned char>(input_[pos_ + i]);
    if (c == ';') {
      window.push_back(';');
      break;
    }
    if (!is_ascii_alnum(c)) break;
    window.push_back(static_cast<char>(c));
  }
  std::optional<std::string_view> hit;
  // Say "not" is a name and no longer prefix is one: for "&notit;" the window is "notit;", and the
  // search shortens it until "not" hits with n = 3.
  std::size_t n = window.size();
  for (; n > 0; --n) {
    hit = entities::lookup(std::string_view(window).substr(0, n));
    if (hit) break;
  }
  state_ = return_state_;
  if (!hit) {
    // pos_ has not moved, so the letters after the "&" are read again as ordinary characters.
    flush_char_ref();  // just the "&"
    return;
  }
  // A hit implies n is at least 1, so the index is valid.
  bool semicolon = window[n - 1] == ';';
  std::size_t after = pos_ + n;
  // In an attribute value, a name without ";" that runs into "=" or an alphanumeric stays literal,
  // so a query such as "?a=1&not=2" keeps its "&not". In ordinary text the same name is decoded.
  if (returns_to_attribute() && !semicolon && after < input_.size() &&
      (input_[after] == '=' || is_ascii_alnum(static_cast<unsigned char>(input_[after])))) {
    // The buffer already holds the "&", so adding the name restores the source text.
    temp_buffer_.append(window, 0, n);
    pos_ = after;
    flush_char_ref();
    return;
  }
  if (!semicolon) error("missing-semicolon-after-character-reference");
  pos_ = after;
  temp_buffer_.assign(*hit);
  flush_char_ref();
}

// Only "</" can begin the end of a text element. After any other "<" that sign is text, and the
// character behind it goes back to the text state.
void Machine::text_less_than(std::uint8_t open_state, std::uint8_t text_state) {
  char32_t c = consume();
  if (c == '/') {
    temp_buffer_.clear();
    state_ = open_state;
  } else {
    emit_char('<');
    reconsume(c);
    state_ = text_state;
  }
}

void Machine::end_tag_open(std::uint8_t name_state, std::uint8_t text_state) {
  char32_t c = consume();
  if (is_ascii_alpha(c)) {
    // Clears the tag name, which end_tag_name then collects letter by letter, beginning with the
    // one put back here.
    start_tag(true);
    reconsume(c);
    state_ = name_state;
  } else {
    emit_text("</");
    reconsume(c);
    state_ = text_state;
  }
}

// Makes a tag only from a name that equals the last start tag and is followed by whitespace, "/"
// or ">"; otherwise what was read turns into text again. In a title, "</b>" collects "b", fails at
// the ">", emits "</b" and leaves the ">" to the text state.
void Machine::end_tag_name(std::uint8_t text_state) {
  char32_t c = consume();
  if (is_space(c) && appropriate_end_tag()) {
    state_ = BEFORE_ATTR_NAME;
  } else if (c == '/' && appropriate_end_tag()) {
    state_ = SELF_CLOSING_START_TAG;
  } else if (c == '>' && appropriate_end_tag()) {
    emit_current_tag();
  } else if (is_ascii_alpha(c)) {
    tag_name_.push_back(static_cast<char>(lower(c)));
    // Matching uses the lowercased name, but an end tag that fails goes back into the text in its
    // original case.
    temp_buffer_.push_back(static_cast<char>(c));
  } else {
    emit_text("</");
    emit_text(temp_buffer_);
    temp_buffer_.clear();
    reconsume(c);
    state_ = text_state;
  }
}

// Runs the current state once. States with nearly the same rules share a case and read state_ to
// tell themselves apart, so state_ must not change before those tests. A character meant for
// another state is put back with reconsume, and each path that ends the run goes through emit_eof.
void Machine::step() {
  char32_t c;
  switch (state_) {
    case DATA:
      c = consume();
      if (c == '&') {
        return_state_ = DATA;
        state_ = CHAR_REF;
      } else if (c == '<') {
        state_ = TAG_OPEN;
      } else if (c == END) {
        emit_eof();
      } else {
        // A null character is passed on unchanged here, while the text states below replace it
        // with U+FFFD.
        if (c == 0) error("unexpected-null-character");
        emit_char(c);
        // Takes the rest of the run in one scan. 0 is among the stops so that each null character
        // comes back through the test above.
        take_run_until(pending_text_, '&', '<', 0);
      }
      return;

    case RCDATA:
    case RAWTEXT:
    case SCRIPT_DATA:
    case PLAINTEXT:
      c = consume();
      if (c == '&' && state_ == RCDATA) {
        return_state_ = RCDATA;
        state_ = CHAR_REF;
      } else if (c == '<' && state_ != PLAINTEXT) {
        state_ = state_ == RCDATA ? RCDATA_LT : state_ == RAWTEXT ? RAWTEXT_LT : SCRIPT_LT;
      } else if (c == END) {
        emit_eof();
      } else if (c == 0) {
        error("unexpected-null-character");
        emit_char(REPLACEMENT);
      } else {
        emit_char(c);
        if (state_ == RCDATA) {
          take_run_until(pending_text_, '&', '<', 0);
        } else if (state_ == PLAINTEXT) {
          // No markup ends this state, so null is its only stop.
          take_run_until(pending_text_, 0, 0, 0);
        } else {
          take_run_until(pending_text_, '<', 0, 0);
        }
      }
      return;

    case TAG_OPEN:
      c = consume();
      if (c == '!') {
        state_ = MARKUP_DECL_OPEN;
      } else if (c == '/') {
        state_ = END_TAG_OPEN;
      } else if (is_ascii_alpha(c)) {
        start_tag(false);
        // Put back so that TAG_NAME lowers and stores the first letter like the others.
        reconsume(c);
        state_ = TAG_NAME;
      } else if (c == '?') {
        error("unexpected-question-mark-instead-of-tag-name");
        comment_.clear();
        // The "?" goes back because it is the first character of the comment.
        reconsume(c);
        state_ = BOGUS_COMMENT;
      } else if (c == END) {
        error("eof-before-tag-name");
        emit_char('<');
        emit_eof();
      } else {
        error("invalid-first-character-of-tag-name");
        // "a < b" comes this way: the "<" is text and the space returns to DATA.
        emit_char('<');
        reconsume(c);
        state_ = DATA;
      }
      return;

    case END_TAG_OPEN:
      c = consume();
      if (is_ascii_alpha(c)) {
        start_tag(true);
        reconsume(c);
        state_ = TAG_NAME;
      } else if (c == '>') {
        error("missing-end-tag-name");
        // "</>" disappears without a token.
        state_ = DATA;
      } else if (c == END) {
        error("eof-before-tag-name");
        emit_text("</");
        emit_eof();
      } else {
        error("invalid-first-character-of-tag-name");
        comment_.clear();
        reconsume(c);
        state_ = BOGUS_COMMENT;
      }
      return;

    case TAG_NAME:
      c = consume();
      if (is_space(c)) {
        state_ = BEFORE_ATTR_NAME;
      } else if (c == '/') {
        state_ = SELF_CLOSING_START_TAG;
      } else if (c == '>') {
        emit_current_tag();
      } else if (c == 0) {
        error("unexpected-null-character");
        append_utf8(tag_name_, REPLACEMENT);
      } else if (c == END) {
        // The unfinished tag is dropped: the input ends with Eof and no token for it.
        error("eof-in-tag");
        emit_eof();
      } else {
        append_utf8(tag_name_, lower(c));
        // Stops at the same characters the branches above test for, so none of them slips into the
        // name.
        take_run<true>(tag_name_, [](char32_t x) { return is_space(x) || x == '/' || x == '>' || x == 0; });
      }
      return;

    case RCDATA_LT: text_less_than(RCDATA_END_TAG_OPEN, RCDATA); return;
    case RCDATA_END_TAG_OPEN: end_tag_open(RCDATA_END_TAG_NAME, RCDATA); return;
    case RCDATA_END_TAG_NAME: end_tag_name(RCDATA); return;
    case RAWTEXT_LT: text_less_than(RAWTEXT_END_TAG_OPEN, RAWTEXT); return;
    case RAWTEXT_END_TAG_OPEN: end_tag_open(RAWTEXT_END_TAG_NAME, RAWTEXT); return;
    case RAWTEXT_END_TAG_NAME: end_tag_name(RAWTEXT); return;

    case SCRIPT_LT:
      c = consume();
      if (c == '/') {
        temp_buffer_.clear();
        state_ = SCRIPT_END_TAG_OPEN;
      } else if (c == '!') {
        // "<!" may open "<!--", which changes how a later "<script" is read. The next two states
        // check for one dash each and fall back to SCRIPT_DATA if one is lacking.
        emit_text("<!");
        state_ = SCRIPT_ESCAPE_START;
      } else {
        emit_char('<');
        reconsume(c);
        state_ = SCRIPT_DATA;
      }
      return;
    case SCRIPT_END_TAG_OPEN: end_tag_open(SCRIPT_END_TAG_NAME, SCRIPT_DATA); return;
    case SCRIPT_END_TAG_NAME: end_tag_name(SCRIPT_DATA); return;

    case SCRIPT_ESCAPE_START:
    case SCRIPT_ESCAPE_START_DASH:
      c = consume();
      if (c == '-') {
        emit_char('-');
        // The second dash leads straight to the state for two dashes, so in "<!-->" the ">"
        // already closes the escape.
        state_ = state_ == SCRIPT_ESCAPE_START ? SCRIPT_ESCAPE_START_DASH : SCRIPT_ESCAPED_DASH_DASH;
      } else {
        reconsume(c);
        state_ = SCRIPT_DATA;
      }
      return;

    case SCRIPT_ESCAPED:
    case SCRIPT_ESCAPED_DASH:
    case SCRIPT_ESCAPED_DASH_DASH:
      c = consume();
      if (c == '-') {
        emit_char('-');
        if (state_ == SCRIPT_ESCAPED) {
          state_ = SCRIPT_ESCAPED_DASH;
        } else {
          // Further dashes stay in this state, so "--->" closes the escape as well.
          state_ = SCRIPT_ESCAPED_DASH_DASH;
        }
      } else if (c == '<') {
        state_ = SCRIPT_ESCAPED_LT;
      } else if (c == '>' && state_ == SCRIPT_ESCAPED_DASH_DASH) {
        emit_char('>');
        state_ = SCRIPT_DATA;
      } else if (c == END) {
        error("eof-in-script-html-comment-like-text");
        emit_eof();
      } else {
        if (c == 0) {
          error("unexpected-null-character");
          c = REPLACEMENT;
        }
        emit_char(c);
        state_ = SCRIPT_ESCAPED;
      }
      return;

    case SCRIPT_ESCAPED_LT:
      c = consume();
      if (c == '/') {
        temp_buffer_.clear();
        state_ = SCRIPT_ESCAPED_END_TAG_OPEN;
      } else if (is_ascii_alpha(c)) {
        // A letter may begin a nested "<script". It goes back so that the next state can collect
        // the whole name in this buffer.
        temp_buffer_.clear();
        emit_char('<');
        reconsume(c);
        state_ = SCRIPT_DOUBLE_ESCAPE_START;
      } else {
        emit_char('<');
        reconsume(c);
        state_ = SCRIPT_ESCAPED;
      }
      return;
    case SCRIPT_ESCAPED_END_TAG_OPEN: end_tag_open(SCRIPT_ESCAPED_END_TAG_NAME, SCRIPT_ESCAPED); return;
    case SCRIPT_ESCAPED_END_TAG_NAME: end_tag_name(SCRIPT_ESCAPED); return;

    case SCRIPT_DOUBLE_ESCAPE_START:
    case SCRIPT_DOUBLE_ESCAPE_END: {
      // Both states read a name and change sides only if it is exactly "script". "<!--<script>"
      // enters the double-escaped states, and a "</script>" there returns to the escaped ones
      // instead of ending the element.
      bool starting = state_ == SCRIPT_DOUBLE_ESCAPE_START;
      c = consume();
      if (is_space(c) || c == '/' || c == '>') {
        bool script = temp_buffer_ == "script";
        if (starting) {
          state_ = script ? SCRIPT_DOUBLE_ESCAPED : SCRIPT_ESCAPED;
        } else {
          state_ = script ? SCRIPT_ESCAPED : SCRIPT_DOUBLE_ESCAPED;
        }
        emit_char(c);
      } else if (is_ascii_alpha(c)) {
        temp_buffer_.push_back(static_cast<char>(lower(c)));
        emit_char(c);
      } else {
        reconsume(c);
        // Any other character breaks off the name, and the text stays on the side it came from.
        state_ = starting ? SCRIPT_ESCAPED : SCRIPT_DOUBLE_ESCAPED;
      }
      return;
    }

    case SCRIPT_DOUBLE_ESCAPED:
    case SCRIPT_DOUBLE_ESCAPED_DASH:
    case SCRIPT_DOUBLE_ESCAPED_DASH_DASH:
      c = consume();
      if (c == '-') {
        emit_char('-');
        state_ = state_ == SCRIPT_DOUBLE_ESCAPED ? SCRIPT_DOUBLE_ESCAPED_DASH : SCRIPT_DOUBLE_ESCAPED_DASH_DASH;
      } else if (c == '<') {
        // Written at once: no tag can start here, so nothing needs to be held back.
        emit_char('<');
        state_ = SCRIPT_DOUBLE_ESCAPED_LT;
      } else if (c == '>' && state_ == SCRIPT_DOUBLE_ESCAPED_DASH_DASH) {
        emit_char('>');
        state_ = SCRIPT_DATA;
      } else if (c == END) {
        error("eof-in-script-html-comment-like-text");
        emit_eof();
      } else {
        if (c == 0) {
          error("unexpected-null-character");
          c = REPLACEMENT;
        }
        emit_char(c);
        state_ = SCRIPT_DOUBLE_ESCAPED;
      }
      return;

    case SCRIPT_DOUBLE_ESCAPED_LT:
      c = consume();
      if (c == '/') {
        temp_buffer_.clear();
        emit_char('/');
        state_ = SCRIPT_DOUBLE_ESCAPE_END;
      } else {
        reconsume(c);
        state_ = SCRIPT_DOUBLE_ESCAPED;
      }
      return;

    case BEFORE_ATTR_NAME:
      c = consume();
      if (is_space(c)) return;
      if (c == '/' || c == '>' || c == END) {
        // AFTER_ATTR_NAME has the rules for the end of a tag, and no new attribute is started on
        // the way there.
        reconsume(c);
        state_ = AFTER_ATTR_NAME;
      } else if (c == '=') {
        error("unexpected-equals-sign-before-attribute-name");
        start_attribute();
        // A leading "=" belongs to the name: "<a =b>" has an attribute called "=b".
        attr_name_.push_back('=');
        state_ = ATTR_NAME;
      } else {
        start_attribute();
        reconsume(c);
        state_ = ATTR_NAME;
      }
      return;

    case ATTR_NAME:
      c = consume();
      if (is_space(c) || c == '/' || c == '>' || c == END) {
        // A name ends here or at the "=" below, and both places have to run the duplicate test
        // before the attribute is committed.
        check_duplicate();
        reconsume(c);
        state_ = AFTER_ATTR_NAME;
      } else if (c == '=') {
        check_duplicate();
        state_ = BEFORE_ATTR_VALUE;
      } else if (c == 0) {
        error("unexpected-null-character");
        append_utf8(attr_name_, REPLACEMENT);
      } else {
        if (c == '"' || c == '\'' || c == '<') error("unexpected-character-in-attribute-name");
        append_utf8(attr_name_, lower(c));
        // The quotes and "<" are stops only so that each one is reported above; they still become
        // part of the name.
        take_run<true>(attr_name_, [](char32_t x) {
          return is_space(x) || x == '/' || x == '>' || x == '=' || x == 0 || x == '"' || x == '\'' || x == '<';
        });
      }
      return;

    case AFTER_ATTR_NAME:
      c = consume();
      if (is_space(c)) return;
      if (c == '/') {
        state_ = SELF_CLOSING_START_TAG;
      } else if (c == '=') {
        // Allows whitespace between a name and its "=".
        state_ = BEFORE_ATTR_VALUE;
      } else if (c == '>') {
        emit_current_tag();
      } else if (c == END) {
        error("eof-in-tag");
        emit_eof();
      } else {
        // Commits the attribute before it, a name without "=", which therefore gets an empty
        // value.
        start_attribute();
        reconsume(c);
        state_ = ATTR_NAME;
      }
      return;

    case BEFORE_ATTR_VALUE:
      c = consume();
      if (is_space(c)) return;
      if (c == '"') {
        state_ = ATTR_VALUE_DQ;
      } else if (c == '\'') {
        state_ = ATTR_VALUE_SQ;
      } else if (c == '>') {
        error("missing-attribute-value");
        emit_current_tag();
      } else {
        // END takes this way too and is dealt with by the unquoted state.
        reconsume(c);
        state_ = ATTR_VALUE_UNQ;
      }
      return;

    case ATTR_VALUE_DQ:
    case ATTR_VALUE_SQ: {
      char32_t quote = state_ == ATTR_VALUE_DQ ? '"' : '\'';
      c = consume();
      if (c == quote) {
        state_ = AFTER_ATTR_VALUE_QUOTED;
      } else if (c == '&') {
        // Remembers which quote is open, so the reference returns to a state that ends at the same
        // one.
        return_state_ = state_;
        state_ = CHAR_REF;
      } else if (c == 0) {
        error("unexpected-null-character");
        append_utf8(attr_value_, REPLACEMENT);
      } else if (c == END) {
        error("eof-in-tag");
        emit_eof();
      } else {
        append_utf8(attr_value_, c);
        take_run_until(attr_value_, static_cast<char>(quote), '&', 0);
      }
      return;
    }

    case ATTR_VALUE_UNQ:
      c = consume();
      if (is_space(c)) {
        state_ = BEFORE_ATTR_NAME;
      } else if (c == '&') {
        return_state_ = ATTR_VALUE_UNQ;
        state_ = CHAR_REF;
      } else if (c == '>') {
        emit_current_tag();
      } else if (c == 0) {
        error("unexpected-null-character");
        append_utf8(attr_value_, REPLACEMENT);
      } else if (c == END) {
        error("eof-in-tag");
        emit_eof();
      } else {
        if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`') {
          error("unexpected-character-in-unquoted-attribute-value");
        }
        append_utf8(attr_value_, c);
        // As in attribute names, some stops serve error reporting alone: a quote, "<", "=" or
        // backquote is still added to the value.
        take_run(attr_value_, [](char32_t x) {
          return is_space(x) || x == '&' || x == '>' || x == 0 || x == '"' || x == '\'' || x == '<' || x == '=' ||
                 x == '`';
        });
      }
      return;

    case AFTER_ATTR_VALUE_QUOTED:
      c = consume();
      if (is_space(c)) {
        state_ = BEFORE_ATTR_NAME;
      } else if (c == '/') {
        state_ = SELF_CLOSING_START_TAG;
      } else if (c == '>') {
        emit_current_tag();
      } else if (c == END) {
        error("eof-in-tag");
        emit_eof();
      } else {
        error("missing-whitespace-between-attributes");
        // In a="1"b="2" the "b" is put back and starts a new attribute, as if a space stood before
        // it.
        reconsume(c);
        state_ = BEFORE_ATTR_NAME;
      }
      return;

    case SELF_CLOSING_START_TAG:
      c = consume();
      if (c == '>') {
        // Has to be set before the tag is emitted, because the token carries it and the content
        // state depends on it.
        self_closing_ = true;
        emit_current_tag();
        state_ = DATA;
      } else if (c == END) {
        error("eof-in-tag");
        emit_eof();
      } else {
        error("unexpected-solidus-in-tag");
        // A "/" not followed by ">" only separates: "<a/b>" has an attribute called "b".
        reconsume(c);
        state_ = BEFORE_ATTR_NAME;
      }
      return;

    case BOGUS_COMMENT:
      c = consume();
      if (c == '>') {
        emit_comment();
        state_ = DATA;
      } else if (c == END) {
        // An unclosed comment still becomes a token, unlike an unclosed tag.
        emit_comment();
        emit_eof();
      } else if (c == 0) {
        error("unexpected-null-character");
        append_utf8(comment_, REPLACEMENT);
      } else {
        append_utf8(comment_, c);
      }
      return;

    case MARKUP_DECL_OPEN:
      // A failed match consumes nothing, so the three openings are tried at one place and
      // BOGUS_COMMENT begins right after the "<!".
      if (match_ahead("--", false)) {
        comment_.clear();
        state_ = COMMENT_START;
      } else if (match_ahead("DOCTYPE", true)) {
        state_ = DOCTYPE;
      } else if (match_ahead("[CDATA[", false)) {
        // CDATA sections count only in svg or math outside an integration point. Elsewhere the
        // same characters form a comment, which gets back the "[CDATA[" already consumed.
        if (foreign_depth_ != 0 && integration_depth_ == 0) {
          state_ = CDATA_SECTION;
        } else {
          error("cdata-in-html-content");
          comment_.assign("[CDATA[");
          state_ = BOGUS_COMMENT;
        }
      } else {
        error("incorrectly-opened-comment");
        comment_.clear();
        state_ = BOGUS_COMMENT;
      }
      return;

    case COMMENT_START:
      c = consume();
      if (c == '-') {
        state_ = COMMENT_START_DASH;
      } else if (c == '>') {
        error("abrupt-closing-of-empty-comment");
        emit_comment();
        state_ = DATA;
      } else {
        reconsume(c);
        state_ = COMMENT;
      }
      return;

    case COMMENT_START_DASH:
      c = consume();
      if (c == '-') {
        // "<!---->" arrives here with nothing stored and gives an empty comment.
        state_ = COMMENT_END;
      } else if (c == '>') {
        error("abrupt-closing-of-empty-comment");
        emit_comment();
        state_ = DATA;
      } else if (c == END) {
        error("eof-in-comment");
        emit_comment();
        emit_eof();
      } else {
        // The dash was held back because it might have closed the comment; now it is content.
        comment_.push_back('-');
        reconsume(c);
        state_ = COMMENT;
      }
      return;

    case COMMENT:
      c = consume();
      if (c == '<') {
        // Stored at once, as the "<" is content whatever follows. The states after it watch for a
        // nested "<!--" in order to report it.
        comment_.push_back('<');
        state_ = COMMENT_LT;
      } else if (c == '-') {
        state_ = COMMENT_END_DASH;
      } else if (c == 0) {
        error("unexpected-null-character");
        append_utf8(comment_, REPLACEMENT);
      } else if (c == END) {
        error("eof-in-comment");
        emit_comment();
        emit_eof();
      } else {
        append_utf8(comment_, c);
        take_run_until(comment_, '<', '-', 0);
      }
      return;

    case COMMENT_LT:
      c = consume();
      if (c == '!') {
        comment_.push_back('!');
        state_ = COMMENT_LT_BANG;
      } else if (c == '<') {
        comment_.push_back('<');
      } else {
        reconsume(c);
        state_ = COMMENT;
      }
      return;

    case COMMENT_LT_BANG:
      c = consume();
      if (c == '-') {
        state_ = COMMENT_LT_BANG_DASH;
      } else {
        reconsume(c);
        state_ = COMMENT;
      }
      return;

    case COMMENT_LT_BANG_DASH:
      c = consume();
      if (c == '-') {
        state_ = COMMENT_LT_BANG_DASH_DASH;
      } else {
        reconsume(c);
        // One dash is held back at this point, and COMMENT_END_DASH adds it if no second one
        // follows. For "<!-x" the comment receives "<!", then "-", then "x".
        state_ = COMMENT_END_DASH;
      }
      return;

    case COMMENT_LT_BANG_DASH_DASH:
      c = consume();
      if (c != '>' && c != END) error("nested-comment");
      reconsume(c);
      // The two dashes just read may also be the beginning of the end, so a "<!-->" inside a
      // comment closes it.
      state_ = COMMENT_END;
      return;

    case COMMENT_END_DASH:
      c = consume();
      if (c == '-') {
        state_ = COMMENT_END;
      } else if (c == END) {
        error("eof-in-comment");
        emit_comment();
        emit_eof();
      } else {
        comment_.push_back('-');
        reconsume(c);
        state_ = COMMENT;
      }
      return;

    case COMMENT_END:
      c = consume();
      if (c == '>') {
        emit_comment();
        state_ = DATA;
      } else if (c == '!') {
        state_ = COMMENT_END_BANG;
      } else if (c == '-') {
        // Two dashes remain held back and the surplus one is content: "--->" leaves one "-" in the
        // comment.
        comment_.push_back('-');
      } else if (c == END) {
        error("eof-in-comment");
        emit_comment();
        emit_eof();
      } else {
        // The two dashes closed nothing, so they go into the comment before the character that
        // followed them.
        comment_.append("--");
        reconsume(c);
        state_ = COMMENT;
      }
      return;

    case COMMENT_END_BANG:
      c = consume();
      if (c == '-') {
        // The "--!" turned out to be content, while the new dash may start another end.
        comment_.append("--!");
        state_ = COMMENT_END_DASH;
      } else if (c == '>') {
        error("incorrectly-closed-comment");
        emit_comment();
        state_ = DATA;
      } else if (c == END) {
        error("eof-in-comment");
        emit_comment();
        emit_eof();
      } else {
        comment_.append("--!");
        reconsume(c);
        state_ = COMMENT;
      }
      return;

    case DOCTYPE:
      c = consume();
      if (is_space(c)) {
        state_ = BEFORE_DOCTYPE_NAME;
      } else if (c == END) {
        start_doctype();
        eof_in_doctype();
      } else {
        // A ">" is not reported here because the next state reports the missing name.
        if (c != '>') error("missing-whitespace-before-doctype-name");
        reconsume(c);
        state_ = BEFORE_DOCTYPE_NAME;
      }
      return;

    case BEFORE_DOCTYPE_NAME:
      c = consume();
      if (is_space(c)) return;
      start_doctype();
      if (c == '>') {
        error("missing-doctype-name");
        force_quirks_ = true;
        emit_doctype();
        state_ = DATA;
      } else if (c == END) {
        eof_in_doctype();
      } else {
        if (c == 0) {
          error("unexpected-null-character");
          c = REPLACEMENT;
        }
        // From here on the name exists; DOCTYPE_NAME relies on that when it appends to it.
        doctype_name_.emplace();
        append_utf8(*doctype_name_, lower(c));
        state_ = DOCTYPE_NAME;
      }
      return;

    case DOCTYPE_NAME:
      c = consume();
      if (is_space(c)) {
        state_ = AFTER_DOCTYPE_NAME;
      } else if (c == '>') {
        emit_doctype();
        state_ = DATA;
      } else if (c == END) {
        eof_in_doctype();
      } else {
        if (c == 0) {
          error("unexpected-null-character");
          c = REPLACEMENT;
        }
        append_utf8(*doctype_name_, lower(c));
      }
      return;

    case AFTER_DOCTYPE_NAME:
      c = consume();
      if (is_space(c)) return;
      if (c == '>') {
        emit_doctype();
        state_ = DATA;
      } else if (c == END) {
        eof_in_doctype();
      } else {
        // Put back so that the keywords are matched from their first letter.
        reconsume(c);
        if (match_ahead("PUBLIC", true)) {
          state_ = AFTER_DOCTYPE_PUBLIC_KW;
        } else if (match_ahead("SYSTEM", true)) {
          state_ = AFTER_DOCTYPE_SYSTEM_KW;
        } else {
          error("invalid-character-sequence-after-doctype-name");
          force_quirks_ = true;
          state_ = BOGUS_DOCTYPE;
        }
      }
      return;

    case AFTER_DOCTYPE_PUBLIC_KW:
    case AFTER_DOCTYPE_SYSTEM_KW:
    case BEFORE_DOCTYPE_PUBLIC_ID:
    case BEFORE_DOCTYPE_SYSTEM_ID: {
      // These four states differ only in which identifier is meant and in whether whitespace has
      // followed the keyword yet.
      bool is_public = state_ == AFTER_DOCTYPE_PUBLIC_KW || state_ == BEFORE_DOCTYPE_PUBLIC_ID;
      bool after_keyword = state_ == AFTER_DOCTYPE_PUBLIC_KW || state_ == AFTER_DOCTYPE_SYSTEM_KW;
      c = consume();
      if (is_space(c)) {
        if (after_keyword) state_ = is_public ? BEFORE_DOCTYPE_PUBLIC_ID : BEFORE_DOCTYPE_SYSTEM_ID;
      } else if (c == '"' || c == '\'') {
        if (after_keyword) {
          error(is_public ? "missing-whitespace-after-doctype-public-keyword"
                          : "missing-whitespace-after-doctype-system-keyword");
        }
        auto& id = is_public ? doctype_public_ : doctype_system_;
        // Makes the identifier present though still empty, so PUBLIC "" differs from a doctype
        // without one. The quoted states append to it without a test.
        id.emplace();
        if (is_public) {
          state_ = c == '"' ? DOCTYPE_PUBLIC_ID_DQ : DOCTYPE_PUBLIC_ID_SQ;
        } else {
          state_ = c == '"' ? DOCTYPE_SYSTEM_ID_DQ : DOCTYPE_SYSTEM_ID_SQ;
        }
      } else if (c == '>') {
        error(is_public ? "missing-doctype-public-identifier" : "missing-doctype-system-identifier");
        force_quirks_ = true;
        emit_doctype();
        state_ = DATA;
      } else if (c == END) {
        eof_in_doctype();
      } else {
        error(is_public ? "missing-quote-before-doctype-public-identifier"
                        : "missing-quote-before-doctype-system-identifier");
        force_quirks_ = true;
        reconsume(c);
        state_ = BOGUS_DOCTYPE;
      }
      return;
    }

    case DOCTYPE_PUBLIC_ID_DQ:
    case DOCTYPE_PUBLIC_ID_SQ:
    case DOCTYPE_SYSTEM_ID_DQ:
    case DOCTYPE_SYSTEM_ID_SQ: {
      bool is_public = state_ == DOCTYPE_PUBLIC_ID_DQ || state_ == DOCTYPE_PUBLIC_ID_SQ;
      char32_t quote = (state_ == DOCTYPE_PUBLIC_ID_DQ || state_ == DOCTYPE_SYSTEM_ID_DQ) ? '"' : '\'';
      auto& id = is_public ? doctype_public_ : doctype_system_;
      c = consume();
      if (c == quote) {
        state_ = is_public ? AFTER_DOCTYPE_PUBLIC_ID : AFTER_DOCTYPE_SYSTEM_ID;
      } else if (c == '>') {
        error(is_public ? "abrupt-doctype-public-identifier" : "abrupt-doctype-system-identifier");
        // A ">" ends the doctype even inside the quotes; the part of the identifier read so far is
        // kept.
        force_quirks_ = true;
        emit_doctype();
        state_ = DATA;
      } else if (c == END) {
        eof_in_doctype();
      } else {
        if (c == 0) {
          error("unexpected-null-character");
          c = REPLACEMENT;
        }
        append_utf8(*id, c);
      }
      return;
    }

    case AFTER_DOCTYPE_PUBLIC_ID:
    case BETWEEN_DOCTYPE_IDS: {
      bool after = state_ == AFTER_DOCTYPE_PUBLIC_ID;
      c = consume();
      if (is_space(c)) {
        if (after) state_ = BETWEEN_DOCTYPE_IDS;
      } else if (c == '>') {
        emit_doctype();
        state_ = DATA;
      } else if (c == '"' || c == '\'') {
        if (after) error("missing-whitespace-between-doctype-public-and-system-identifiers");
        // After a public identifier the system one follows directly, without the SYSTEM keyword.
        doctype_system_.emplace();
        state_ = c == '"' ? DOCTYPE_SYSTEM_ID_DQ : DOCTYPE_SYSTEM_ID_SQ;
      } else if (c == END) {
        eof_in_doctype();
      } else {
        error("missing-quote-before-doctype-system-identifier");
        force_quirks_ = true;
        reconsume(c);
        state_ = BOGUS_DOCTYPE;
      }
      return;
    }

    case AFTER_DOCTYPE_SYSTEM_ID:
      c = consume();
      if (is_space(c)) return;
      if (c == '>') {
        emit_doctype();
        state_ = DATA;
      } else if (c == END) {
        eof_in_doctype();
      } else {
        error("unexpected-character-after-doctype-system-identifier");
        reconsume(c);
        // force_quirks_ stays as it is, unlike on the other ways into BOGUS_DOCTYPE.
        state_ = BOGUS_DOCTYPE;
      }
      return;

    case BOGUS_DOCTYPE:
      c = consume();
      if (c == '>') {
        emit_doctype();
        state_ = DATA;
      } else if (c == END) {
        // Doesn't use eof_in_doctype, which would set force_quirks_: the flag keeps what an
        // earlier state decided.
        emit_doctype();
        emit_eof();
      } else if (c == 0) {
        error("unexpected-null-character");
      }
      return;

    case CDATA_SECTION:
      c = consume();
      if (c == ']') {
        state_ = CDATA_BRACKET;
      } else if (c == END) {
        error("eof-in-cdata");
        emit_eof();
      } else {
        emit_char(c);
      }
      return;

    case CDATA_BRACKET:
      c = consume();
      if (c == ']') {
        state_ = CDATA_END;
      } else {
        // This bracket was held back as a possible start of "]]>".
        emit_char(']');
        reconsume(c);
        state_ = CDATA_SECTION;
      }
      return;

    case CDATA_END:
      c = consume();
      if (c == ']') {
        // Two brackets remain held back: "]]]>" gives one "]" of text and ends the section.
        emit_char(']');
      } else if (c == '>') {
        state_ = DATA;
      } else {
        emit_text("]]");
        reconsume(c);
        state_ = CDATA_SECTION;
      }
      return;

    case CHAR_REF:
      // The source is gathered from the "&" on, so whatever turns out not to be a reference can be
      // written out as it stood.
      temp_buffer_.assign("&");
      c = consume();
      if (is_ascii_alnum(c)) {
        reconsume(c);
        state_ = NAMED_CHAR_REF;
      } else if (c == '#') {
        temp_buffer_.push_back('#');
        state_ = NUMERIC_CHAR_REF;
      } else {
        // In "a & b" the "&" is written as itself and the space goes back to the state it came
        // from.
        flush_char_ref();
        reconsume(c);
        state_ = return_state_;
      }
      return;

    case NAMED_CHAR_REF:
      named_char_ref();
      return;

    case NUMERIC_CHAR_REF:
      char_ref_code_ = 0;
      c = consume();
      if (c == 'x' || c == 'X') {
        // Keeps the case of the letter, for when no digit follows and the text is written back.
        temp_buffer_.push_back(static_cast<char>(c));
        state_ = HEX_CHAR_REF_START;
      } else {
        reconsume(c);
        state_ = DEC_CHAR_REF_START;
      }
      return;

    case HEX_CHAR_REF_START:
    case DEC_CHAR_REF_START: {
      bool hex = state_ == HEX_CHAR_REF_START;
      c = consume();
      // Just a look at the next character; the digit state or the return state reads it again.
      reconsume(c);
      if (hex ? is_ascii_hex_digit(c) : is_ascii_digit(c)) {
        state_ = hex ? HEX_CHAR_REF : DEC_CHAR_REF;
      } else {
        error("absence-of-digits-in-numeric-character-reference");
        // Writes back "&#" or "&#x", and the reference yields no character.
        flush_char_ref();
        state_ = return_state_;
      }
      return;
    }

    case HEX_CHAR_REF:
    case DEC_CHAR_REF: {
      bool hex = state_ == HEX_CHAR_REF;
      c = consume();
      if (hex ? is_ascii_hex_digit(c) : is_ascii_digit(c)) {
        // Setting bit 0x20 lowers a letter: "F" is 0x46 and becomes 0x66, and 0x66 - 0x61 + 10 is
        // 15.
        std::uint32_t digit = is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        std::uint64_t next = std::uint64_t{char_ref_code_} * (hex ? 16 : 10) + digit;
        // Held at the maximum, because a number that wrapped round could land on a valid
        // character. 0xFFFFFFFF is above 0x10FFFF, so numeric_to_char turns it into U+FFFD however
        // many digits follow.
        char_ref_code_ = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(next);
      } else if (c == ';') {
        state_ = NUMERIC_CHAR_REF_END;
      } else {
        error("missing-semicolon-after-character-reference");
        // The character is not part of the reference, so it goes back for the return state.
        reconsume(c);
        state_ = NUMERIC_CHAR_REF_END;
      }
      return;
    }

    case NUMERIC_CHAR_REF_END: {
      std::vector<std::string_view> found;
      char32_t ch = entities::numeric_to_char(char_ref_code_, found);
      for (auto e : found) error(e);
      // Replaces the source text with the decoded character, so that flush_char_ref writes only
      // the latter. This state consumes nothing.
      temp_buffer_.clear();
      append_utf8(temp_buffer_, ch);
      flush_char_ref();
      state_ = return_state_;
      return;
    }

    default:
      // Unreachable: every state number is handled above.
      state_ = DATA;
      return;
  }
}

std::vector<Token> Machine::run() {
  // About one token per 16 input characters in real pages: reserved up front
  // instead of regrown (a longer list still grows as usual).
  tokens_.reserve(input_.size() / 16 + 16);
  while (!done_) step();
  return std::move(tokens_);
}

void Machine::run_batches(const std::function<void(std::vector<Token>&)>& sink, std::size_t batch) {
  // With 0 the size test below would hold after every step and hand over empty lists.
  batch = std::max<std::size_t>(batch, 1);
  tokens_.reserve(batch + 2);
  while (!done_) {
    step();
    // One step adds at most three tokens (pending text, a token, Eof), so a
    // batch holds at most `batch` + 2.
    if (tokens_.size() >= batch) {
      sink(tokens_);
      tokens_.clear();
    }
  }
  // Passes on the rest, which ends with Eof, unless the last full batch already contained it.
  if (!tokens_.empty()) sink(tokens_);
  tokens_.clear();
}

// Whether the character decoded from text[start, end) is written with
// exactly those bytes (not an invalid sequence turned into U+FFFD).
bool decodes_to_itself(std::string_view text, std::size_t start, std::size_t end, char32_t c) {
  // U+FFFD is EF BF BD in UTF-8, so one that really stands in the text has three bytes and starts
  // with 0xEF.
  return c != REPLACEMENT || (end - start == 3 && static_cast<unsigned char>(text[start]) == 0xEF);
}

// The end of the run from `pos` of ASCII bytes other than CR (the bytes
// preprocessing keeps as they are), 16 bytes a step.
std::size_t plain_ascii_end(std::string_view text, std::size_t pos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  // The whole block is skipped unless it has a CR or a byte of 0x80 or above, in which case the
  // offset of the first such byte is the result.
  for (; pos + 16 <= n; pos += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    // The sign bit marks bytes of 0x80 and above.
    if (const int mask = _mm_movemask_epi8(_mm_or_si128(d, _mm_cmpeq_epi8(d, cr))))
      return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (pos < n && bytes[pos] < 0x80 && bytes[pos] != '\r') ++pos;
  return pos;
}

// Newline normalisation and UTF-8 validation in one pass: the input as it
// is when it has no CR and no invalid sequence (nothing is copied), else the
// normalised copy in `start.owned`.
void preprocess(std::string_view text, detail::Start& start) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t pos = 0;
  // The longest prefix that needs no change.
  while (pos < n) {
    pos = plain_ascii_end(text, pos);
    if (pos == n || bytes[pos] == '\r') break;
    // A separate index, so that pos still marks the start of the bad sequence when the loop stops
    // there.
    std::size_t next = pos;
    const char32_t c = core_base::decode_utf8_at(text, next);
    if (!decodes_to_itself(text, pos, next, c)) break;
    pos = next;
  }
  if (pos == n) {
    // No copy is made, so the caller's text has to stay alive until the Machine has run.
    start.borrowed = text;
    return;
  }
  std::string& out = start.owned;
  // The spare bytes cover a few replacements, as a single invalid byte can grow into the three of
  // U+FFFD; beyond that the string reallocates.
  out.reserve(n + 16);
  out.assign(text.substr(0, pos));
  while (pos < n) {
    const std::size_t run = pos;
    pos = plain_ascii_end(text, pos);
    out.append(text.substr(run, pos - run));
    if (pos == n) break;
    char32_t c = core_base::decode_utf8_at(text, pos);
    if (c == '\r') {
      // The decoder has already passed the CR, so this skips the LF of a CR LF pair. "a\r\nb\rc"
      // becomes "a\nb\nc".
      if (pos < n && text[pos] == '\n') ++pos;
      c = '\n';
    }
    // An invalid sequence comes out of the decoder as U+FFFD, so the copy is the valid UTF-8 that
    // consume expects.
    append_utf8(out, c);
  }
}

}  // namespace

Tokenizer Tokenizer::build(std::string_view input, std::uint8_t initial_state,
                           std::optional<std::string> last_start_tag, Tracking tracking,
                           Scripting scripting) {
  Tokenizer t;
  preprocess(input, t.start_);
  // Later states rely on buffers that an earlier state prepared, so a number above STATE_PLAINTEXT
  // falls back to DATA.
  t.start_.state = initial_state <= STATE_PLAINTEXT ? initial_state : STATE_DATA;
  t.start_.last_start_tag = std::move(last_start_tag);
  t.start_.tracking = tracking;
  t.start_.scripting = scripting;
  return t;
}

// Starts the run as if the context element had just been opened: an HTML context chooses the
// content state by its name, a foreign one presets the depth counts instead.
Tokenizer Tokenizer::new_fragment(std::string_view input, std::string_view context_name,
                                  ContextNamespace context, Scripting scripting) {
  std::uint8_t state = STATE_DATA;
  std::size_t foreign = 0;
  std::size_t integration = 0;
  if (context == ContextNamespace::Foreign) {
    // Counts the context itself as an open foreign element, so CDATA sections are recognised from
    // the first character unless it is an integration point.
    foreign = 1;
    // Compared exactly: the mixed-case SVG spelling does not count.
    if (context_name == "desc" || context_name == "foreignobject" || context_name == "annotation-xml") {
      integration = 1;
    }
  } else {
    std::string name = core_base::to_ascii_lower(context_name);
    if (name == "title" || name == "textarea") {
      state = STATE_RCDATA;
    } else if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" ||
               name == "noframes") {
      state = STATE_RAWTEXT;
    } else if (name == "noscript") {
      state = scripting == Scripting::On ? STATE_RAWTEXT : STATE_DATA;
    } else if (name == "script") {
      state = STATE_SCRIPT_DATA;
    } else if (name == "plaintext") {
      state = STATE_PLAINTEXT;
    }
  }
  // No last start tag is given, so a fragment starting in one of the text states is text to its
  // end: there is no name for an end tag to match.
  Tokenizer t = build(input, state, std::nullopt, Tracking::On, scripting);
  t.start_.foreign_depth = foreign;
  t.start_.integration_depth = integration;
  return t;
}

// Moves the start settings and any normalised copy into the machine, so a Tokenizer can be run
// once.
std::vector<Token> Tokenizer::tokenize() && {
  Machine m(std::move(start_));
  return m.run();
}

void Tokenizer::tokenize_in_batches(const std::function<void(std::vector<Token>&)>& sink, std::size_t batch) && {
  Machine m(std::move(start_));
  // The sink is called only during this call and each batch is cleared afterwards, so it has to
  // take what it wants to keep.
  m.run_batches(sink, batch);
}

std::vector<Token> tokenize(std::string_view input) {
  return Tokenizer::build(input, STATE_DATA, std::nullopt, Tracking::On, Scripting::On).tokenize();
}

}  // namespace core_html::tokenizer
