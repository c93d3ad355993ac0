// URL Standard, 4.4 URL parsing (the basic URL parser) and 4.5 URL serializing.
#include "core_url/url.h"

#include <string>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_url/percent.h"

namespace core_url {
namespace {

using percent::EncodeSet;
constexpr char32_t END = 0xFFFFFFFF;  // the position one past the last code point

// Parser::step maps each state to a handler or a short inline case. A state starts on the code
// point that led to it when back_ was set, and otherwise on the one after pointer_.
enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
  RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// Accepts "C:" and "C|"; path() rewrites the second form to the first when it opens a file path.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && core_base::is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The Path encode set leaves "%" alone, so an escaped dot reaches this test as written, with its
// hex letter in either case.
bool is_single_dot(std::string_view s) {
  return s == "." || core_base::eq_ignore_ascii_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || core_base::eq_ignore_ascii_case(s, ".%2e") ||
         core_base::eq_ignore_ascii_case(s, "%2e.") ||
         core_base::eq_ignore_ascii_case(s, "%2e%2e");
}

// Removes leading and trailing C0 controls and spaces, then every TAB, LF and
// CR, and decodes the rest to code points (URL Standard, 4.4 steps 1-3).
std::u32string filter_input(std::string_view input) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::u32string out;
  out.reserve(input.size());
  // With TAB, LF and CR gone before parsing starts, no state has to handle them, and a scheme
  // split by a line break is still read as one word.
  for (std::size_t pos = 0; pos < input.size();) {
    unsigned char byte = static_cast<unsigned char>(input[pos]);
    char32_t cp = byte < 0x80 ? (++pos, char32_t{byte}) : core_base::decode_utf8_at(input, pos);
    if (cp != 0x09 && cp != 0x0A && cp != 0x0D) out.push_back(cp);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) out.push_back(static_cast<char>(cp));
  else core_base::append_utf8(out, cp);
}

// One run of the basic URL parser over the filtered code points.
class Parser {
 public:
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Single use: the result is moved out of url_, and the flags and buffer are not reset for a
  // second run.
  std::optional<Url> run();

 private:
  char32_t at(std::size_t i) const { return i < input_.size() ? input_[i] : END; }
  char32_t remaining(std::size_t k = 1) const { return at(pointer_ + k); }
  bool special() const { return special_; }
  // Depends on special_, so the scheme must be set before a handler asks; relative() sets it
  // before it tests its code point.
  bool is_slash(char32_t c) const { return c == '/' || (special_ && c == '\\'); }
  bool ends_part(char32_t c) const { return c == END || c == '?' || c == '#' || is_slash(c); }
  bool rest_starts_with_drive_letter() const;
  // Keeps special_ in step with the scheme. Assigning url_.scheme directly would leave backslash
  // handling and the choice of query encode set on the old value.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }
  // Counts code points beside the bytes because authority() rewinds by code points: "é" is two
  // bytes in buffer_ but one position in input_.
  void append_buffer(char32_t c) {
    append_utf8(buffer_, c);
    ++buffer_cps_;
  }
  void clear_buffer() {
    buffer_.clear();
    buffer_cps_ = 0;
  }
  // Dereferences unchecked, so the path must be in list form. run() starts it that way, and
  // no_scheme() sends no opaque base on to relative().
  std::vector<std::string>& segments() { return *url_.path.segments(); }
  // emplace leaves a query that is present but empty, so a bare "?" is kept by href(), and a query
  // copied from the base is discarded.
  void start_query() { url_.query.emplace(); state_ = State::Query; }
  void start_fragment() { url_.fragment.emplace(); state_ = State::Fragment; }

  // Each step returns false on failure; `back_` asks to read the current code
  // point again in the new state.
  bool scheme_start(char32_t c);
  bool scheme(char32_t c);
  bool no_scheme(char32_t c);
  bool relative(char32_t c);
  bool relative_slash(char32_t c);
  bool authority(char32_t c);
  bool host(char32_t c);
  bool port(char32_t c);
  bool file(char32_t c);
  bool file_slash(char32_t c);
  bool file_host(char32_t c);
  bool path_start(char32_t c);
  bool path(char32_t c);
  bool opaque_path(char32_t c);
  void userinfo();
  bool step(char32_t c);

  std::u32string input_;
  // Borrowed, possibly null, and must outlive run(). relative() and relative_slash() use it
  // unchecked because the states that lead there have already tested it.
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::size_t pointer_ = 0;
  bool back_ = false;
  bool done_ = false;
  bool special_ = false;
  std::string buffer_;
  // Maintained by append_buffer and clear_buffer only; code that writes to buffer_ directly does
  // not keep it up to date, so it holds good only where append_buffer did all the writing.
  std::size_t buffer_cps_ = 0;
  bool at_sign_seen_ = false;
  // While set, ":" belongs to the host: in "[::1]:80" only the last colon starts the port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// A text starts with a Windows drive letter (URL Standard, 4.3) when its first
// two code points form one and the third, if any, is "/", "\", "?" or "#".
bool Parser::rest_starts_with_drive_letter() const {
  char32_t a = at(pointer_);
  char32_t b = at(pointer_ + 1);
  if (a == END || b == END) return false;
  if (!core_base::is_ascii_alpha(a) || (b != ':' && b != '|')) return false;
  char32_t c = at(pointer_ + 2);
  return c == END || c == '/' || c == '\\' || c == '?' || c == '#';
}

bool Parser::scheme_start(char32_t c) {
  if (c != END && core_base::is_ascii_alpha(c)) {
    buffer_.push_back(core_base::ascii_lower(static_cast<char>(c)));
    state_ = State::Scheme;
  } else {
    state_ = State::NoScheme;
    back_ = true;
  }
  return true;
}

bool Parser::scheme(char32_t c) {
  if (c != END && (core_base::is_ascii_alnum(c) || c == '+' || c == '-' || c == '.')) {
    buffer_.push_back(core_base::ascii_lower(static_cast<char>(c)));
    return true;
  }
  if (c != ':') {
    // Not a scheme after all: start over without one.
    clear_buffer();
    state_ = State::NoScheme;
    // With back_ set, run() does not advance, so the next step reads the very first code point
    // again.
    pointer_ = 0;
    back_ = true;
    return true;
  }
  set_scheme(std::move(buffer_));
  clear_buffer();
  // Tested first because "file" is special too and would otherwise be sent to the authority
  // states.
  if (url_.scheme == "file") {
    state_ = State::File;
  } else if (special_ && base_ && base_->scheme == url_.scheme) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (special_) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (remaining() == '/') {
    // Steps onto the slash just seen, and run() then steps past it: "a:/b" enters PathOrAuthority
    // at "b".
    state_ = State::PathOrAuthority;
    ++pointer_;
  } else {
    url_.path.form = Path::Opaque{};
    state_ = State::OpaquePath;
  }
  return true;
}

// Without a scheme the text needs a base. An opaque base path has no segments to resolve against,
// so only a fragment can be put on it.
bool Parser::no_scheme(char32_t c) {
  if (!base_) return false;
  if (base_->path.is_opaque()) {
    if (c != '#') return false;
    set_scheme(base_->scheme);
    url_.path = base_->path;
    url_.query = base_->query;
    start_fragment();
    return true;
  }
  state_ = base_->scheme == "file" ? State::File : State::Relative;
  back_ = true;
  return true;
}

// Resolves against the base. With base path "/a/b" and a query, empty text keeps both, "?x"
// replaces the query, and "c" drops the query and the last segment to give "/a/c". The base's
// fragment is not carried over.
bool Parser::relative(char32_t c) {
  set_scheme(base_->scheme);
  if (is_slash(c)) {
    state_ = State::RelativeSlash;
    return true;
  }
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != END) {
    url_.query.reset();
    shorten_path(url_);
    state_ = State::Path;
    back_ = true;
  }
  return true;
}

// A second slash starts a new authority. A single one keeps the base's credentials, host and port
// but not its path, so "/c" against "/a/b" gives "/c".
bool Parser::relative_slash(char32_t c) {
  if (special_ && (c == '/' || c == '\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::Authority;
  } else {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    state_ = State::Path;
    back_ = true;
  }
  return true;
}

// The buffer before an "@": user name, then password after the first ":" (the
// password flag survives later "@"s, each of which is kept as "%40").
void Parser::userinfo() {
  // Picked before the buffer is read: "%40" stands for the previous "@", so it belongs where the
  // earlier text ended. "a@b@h" gives the user name "a%40b".
  std::string& first = password_token_seen_ ? url_.password : url_.username;
  if (at_sign_seen_) first += "%40";
  at_sign_seen_ = true;
  for (std::size_t pos = 0; pos < buffer_.size();) {
    char32_t cp = core_base::decode_utf8_at(buffer_, pos);
    if (cp == ':' && !password_token_seen_) {
      password_token_seen_ = true;
      continue;
    }
    // The target is chosen anew for each code point because a ":" can switch it midway; "u:p:q"
    // gives the user name "u" and the password "p%3Aq".
    percent::append_percent_encoded(password_token_seen_ ? url_.password : url_.username, cp,
                                    EncodeSet::Userinfo);
  }
  clear_buffer();
}

// Text is only collected here, since "u:p" and "h:80" cannot be told apart until an "@" or the end
// of the part is seen. In "//ab:80/" the closing slash is at index 7 with five code points
// buffered, so pointer_ drops to 1 and run() moves it to 2, the "a".
bool Parser::authority(char32_t c) {
  if (c == '@') {
    userinfo();
  } else if (ends_part(c)) {
    // Credentials with nothing after the "@" fail, whatever the scheme.
    if (at_sign_seen_ && buffer_.empty()) return false;
    // Read the buffer again as the host: back by its length plus one, so the
    // code point after the rewind is the first of the host.
    pointer_ -= buffer_cps_ + 1;
    clear_buffer();
    state_ = State::Host;
  } else {
    append_buffer(c);
  }
  return true;
}

bool Parser::host(char32_t c) {
  if (c == ':' && !inside_brackets_) {
    // A port needs a host in front of it under any scheme; without a port, only special schemes
    // insist on a host.
    if (buffer_.empty()) return false;
    auto parsed = host::Host::parse(buffer_, !special_);
    if (!parsed) return false;
    url_.host = std::move(*parsed);
    clear_buffer();
    state_ = State::Port;
  } else if (ends_part(c)) {
    if (special_ && buffer_.empty()) return false;
    auto parsed = host::Host::parse(buffer_, !special_);
    if (!parsed) return false;
    url_.host = std::move(*parsed);
    clear_buffer();
    state_ = State::PathStart;
    // The delimiter is read again because PathStart must tell "/", "?", "#" and the end apart.
    back_ = true;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    append_buffer(c);
  }
  return true;
}

bool Parser::port(char32_t c) {
  if (c != END && core_base::is_ascii_digit(c)) {
    // Only digits get into buffer_ here, which commit_port relies on when it subtracts '0'.
    buffer_.push_back(static_cast<char>(c));
  } else if (ends_part(c)) {
    // On success this also empties buffer_, which path() needs before it builds the first segment
    // there.
    if (!commit_port(url_, buffer_)) return false;
    state_ = State::PathStart;
    back_ = true;
  } else {
    return false;
  }
  return true;
}

bool Parser::file(char32_t c) {
  // no_scheme() comes here without setting a scheme, so it is set again even when scheme() has
  // already done so.
  set_scheme("file");
  // An empty host is not the same as none: with one present, href() still writes "//".
  url_.host = host::Host{host::Empty{}};
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return true;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
      return true;
    }
    if (c == '#') {
      start_fragment();
      return true;
    }
    // Nothing is left to read, so the copied path and query stand, and run() stops because
    // pointer_ is at the end.
    if (c == END) return true;
    url_.query.reset();
    // A drive letter in the text replaces the whole base path. Otherwise only the last segment
    // goes, so "c" against "/C:/a/b" gives "/C:/a/c".
    if (rest_starts_with_drive_letter()) url_.path.form = Path::Segments{};
    else shorten_path(url_);
  }
  state_ = State::Path;
  back_ = true;
  return true;
}

bool Parser::file_slash(char32_t c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return true;
  }
  if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    const auto* base_segments = base_->path.segments();
    // A path from the root stays on the base's drive: "/b" against "/C:/a" gives "/C:/b", unless
    // the text names a drive itself.
    if (!rest_starts_with_drive_letter() && base_segments && !base_segments->empty() &&
        is_normalized_windows_drive_letter(base_segments->front()))
      segments().push_back(base_segments->front());
  }
  state_ = State::Path;
  back_ = true;
  return true;
}

bool Parser::file_host(char32_t c) {
  if (!(c == END || c == '/' || c == '\\' || c == '?' || c == '#')) {
    append_buffer(c);
    return true;
  }
  // Holds for both next states: Path and PathStart each need to see the delimiter that ended the
  // host.
  back_ = true;
  // In "//C:/a" the "C:" is a drive and not a host, so url_.host keeps the empty host set by
  // file() and buffer_ is deliberately not cleared.
  if (is_windows_drive_letter(buffer_)) {
    state_ = State::Path;  // the buffer starts the first segment
    return true;
  }
  if (buffer_.empty()) {
    url_.host = host::Host{host::Empty{}};
  } else {
    auto parsed = host::Host::parse(buffer_, false);
    if (!parsed) return false;
    const auto* domain = std::get_if<host::Domain>(&parsed->form);
    // "localhost" is stored as the empty host, so a file URL serializes the same with or without
    // it.
    if (domain && domain->text == "localhost") parsed = host::Host{host::Empty{}};
    url_.host = std::move(*parsed);
    clear_buffer();
  }
  state_ = State::PathStart;
  return true;
}

bool Parser::path_start(char32_t c) {
  if (special_) {
    // Taken even at the end of input, where path() adds an empty segment, so a special URL has at
    // least the path "/". Other schemes can end with no segments.
    state_ = State::Path;
    // The leading slash is consumed here; read again, it would make path() store an empty first
    // segment.
    back_ = !(c == '/' || c == '\\');
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != END) {
    state_ = State::Path;
    back_ = c != '/';
  } else {
    done_ = true;
  }
  return true;
}

// Builds one segment in buffer_, encoded as it is read. A slash closes the segment and stays in
// this state, while "?", "#" and the end also close the path.
bool Parser::path(char32_t c) {
  if (!(c == END || is_slash(c) || c == '?' || c == '#')) {
    percent::append_percent_encoded(buffer_, c, EncodeSet::Path);
    return true;
  }
  // The segment step.
  if (is_double_dot(buffer_)) {
    shorten_path(url_);
    // With no slash after it, the dot segment is the last one, and the empty segment keeps the
    // trailing slash: "/a/b/.." gives "/a/", not "/a".
    if (!is_slash(c)) segments().emplace_back();
  } else if (is_single_dot(buffer_)) {
    if (!is_slash(c)) segments().emplace_back();
  } else {
    // Only the first segment of a file path can be a drive. "|" is not in the Path encode set, so
    // "C|" arrives intact and is stored as "C:", the form shorten_path() looks for.
    if (url_.scheme == "file" && segments().empty() && is_windows_drive_letter(buffer_))
      buffer_[1] = ':';
    segments().push_back(std::move(buffer_));
  }
  clear_buffer();
  if (c == '?') start_query();
  else if (c == '#') start_fragment();
  else if (c == END) done_ = true;
  return true;
}

bool Parser::opaque_path(char32_t c) {
  // scheme() has switched the path to its opaque form before this state is entered; std::get would
  // throw on a list.
  auto& text = std::get<Path::Opaque>(url_.path.form).text;
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c == ' ' && (remaining() == '?' || remaining() == '#')) {
    // Other spaces stay literal under the C0 set. The one that would end the path is encoded,
    // because filter_input strips a bare trailing space if the text is later parsed without its
    // query or fragment.
    text += "%20";
  } else if (c == END) {
    done_ = true;
  } else {
    percent::append_percent_encoded(text, c, EncodeSet::C0Control);
  }
  return true;
}

bool Parser::step(char32_t c) {
  switch (state_) {
    case State::SchemeStart: return scheme_start(c);
    case State::Scheme: return scheme(c);
    case State::NoScheme: return no_scheme(c);
    case State::SpecialRelativeOrAuthority:
      // The scheme matches the base's, so without "//" the rest is relative: the scheme followed
      // by "c" resolves just like "c".
      if (c == '/' && remaining() == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::Relative;
        back_ = true;
      }
      return true;
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        back_ = true;
      }
      return true;
    case State::Relative: return relative(c);
    case State::RelativeSlash: return relative_slash(c);
    case State::SpecialAuthoritySlashes:
      // Slashes are optional here: an exact "//" is skipped as a pair, and the next state drops
      // any further slashes or backslashes before the authority.
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining() == '/') ++pointer_;
      else back_ = true;
      return true;
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        back_ = true;
      }
      return true;
    case State::Authority: return authority(c);
    case State::Host: return host(c);
    case State::Port: return port(c);
    case State::File: return file(c);
    case State::FileSlash: return file_slash(c);
    case State::FileHost: return file_host(c);
    case State::PathStart: return path_start(c);
    case State::Path: return path(c);
    case State::OpaquePath: return opaque_path(c);
    case State::Query:
      if (c == '#') start_fragment();
      else if (c == END) done_ = true;
      else percent::append_percent_encoded(*url_.query, c,
                                           special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
      return true;
    case State::Fragment:
      if (c == END) done_ = true;
      else percent::append_percent_encoded(*url_.fragment, c, EncodeSet::Fragment);
      return true;
  }
  return false;
}

// Hands step() one code point at a time and then END, so each state deals with its own ending. A
// handler that moves pointer_ must leave it one before the position wanted next, unless it sets
// back_.
std::optional<Url> Parser::run() {
  // segments() needs the list form from the start; scheme() swaps in the opaque form where it
  // applies.
  url_.path.form = Path::Segments{};
  const std::size_t end = input_.size();
  while (true) {
    back_ = false;
    char32_t c = at(pointer_);
    if (!step(c)) return std::nullopt;
    if (done_) break;
    if (back_) continue;  // the same position again (after any pointer move)
    // Tests pointer_ and not c: authority() may have handled END and then moved back, and the host
    // must still be read.
    if (pointer_ >= end) break;  // end of input handled
    ++pointer_;
  }
  return std::move(url_);
}

void append_port(std::string& out, const std::optional<std::uint16_t>& port) {
  if (!port) return;
  out.push_back(':');
  out += std::to_string(*port);
}

}  // namespace

// Null means an opaque path; a path with no segments gives a pointer to an empty list.
const std::vector<std::string>* Path::segments() const {
  const auto* s = std::get_if<Segments>(&form);
  return s ? &s->list : nullptr;
}

std::vector<std::string>* Path::segments() {
  auto* s = std::get_if<Segments>(&form);
  return s ? &s->list : nullptr;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool commit_port(Url& url, std::string& buffer) {
  // A colon with no digits, as in "h:/", is accepted and leaves the port as it was.
  if (buffer.empty()) return true;
  std::uint32_t value = 0;
  for (char c : buffer) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so a long run of digits fails before value can overflow. Leading
    // zeros do no harm: "0080" is 80.
    if (value > 65535) return false;
  }
  buffer.clear();
  // A default port is stored as none, so 80 under http does not show in href(). A scheme without a
  // default yields nullopt, which equals no number, so its port is kept.
  if (default_port(url.scheme) == value) url.port.reset();
  else url.port = static_cast<std::uint16_t>(value);
  return true;
}

void shorten_path(Url& url) {
  auto* list = url.path.segments();
  if (!list || list->empty()) return;
  // A lone drive letter is not removed, so ".." cannot climb above "/C:/".
  if (url.scheme == "file" && list->size() == 1 && is_normalized_windows_drive_letter(list->front()))
    return;
  list->pop_back();
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  return Parser(filter_input(input), base).run();
}

std::string Url::href() const {
  std::string out = scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    // Either part is enough to write the "@"; a password alone comes out as ":p@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += host->serialize();
    append_port(out, port);
  } else if (const auto* list = path.segments(); list && list->size() > 1 && list->front().empty()) {
    // Without a host, a path whose first segment is empty would start with "//" and be parsed back
    // as an authority. The "/." prevents that and vanishes as a single dot when parsed again.
    out += "/.";
  }
  out += pathname();
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

// URL Standard, 4.7 Origin, serialised (HTML's ASCII serialization of an origin).
std::string Url::origin() const {
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = scheme + "://" + hostname();
    // Adds nothing for a default port, since commit_port stores none, so URLs with and without an
    // explicit default share one origin string.
    append_port(out, port);
    return out;
  }
  if (scheme == "blob" && path.is_opaque()) {
    // DEPARTURE: only http and https inner URLs give a blob URL an origin.
    auto inner = Url::parse(std::get<Path::Opaque>(path.form).text);
    // The recursion is one level deep: an http or https inner URL returns from the first branch.
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
  }
  return "null";
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_str() const {
  if (!host) return {};
  std::string out = host->serialize();
  append_port(out, port);
  return out;
}

std::string Url::hostname() const { return host ? host->serialize() : std::string(); }

std::string Url::port_str() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::pathname() const {
  if (const auto* opaque = std::get_if<Path::Opaque>(&path.form)) return opaque->text;
  std::string out;
  // Segments were encoded when they were parsed, so they are joined as stored. An empty list gives
  // "" and a single empty segment gives "/".
  for (const auto& segment : *path.segments()) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  // A missing and an empty query both give "", although href() keeps the bare "?" of the empty
  // one.
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  // As with search(), a bare "#" shows in href() but not here.
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

}  // namespace core_url
