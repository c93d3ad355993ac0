/*
 * Turns the JSON text of an html5lib tokenizer test file into TokenizerTest values, and turns
 * token records back into text for failure messages. parse_tokenizer_file checks the outer shape
 * and hands each expected token to read_token, which fills one TokenRecord. Strings of a
 * double-escaped test pass through unescape_u_sequences after the JSON parser has resolved its own
 * escapes. Expected tokens are normalised (attributes sorted, adjacent characters merged) so that
 * a plain == against the tokenizer's output is enough. The first malformed test makes the whole
 * file fail, with the reason left in `error`.
 */
#include "html5lib_tokenizer_format.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core_base/utf8.h"

namespace conformance {
namespace {

using nlohmann::json;

// Appends `s` as a quoted JSON string, with quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, const std::string& s) {
  // The replace handler is needed because `s` may hold a lone surrogate in three-byte form, which
  // is not valid UTF-8. The library's default handler would throw here, while a failure is being
  // reported.
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A missing value prints as a bare null and an empty one as "", so the two stay distinct in a
// report.
std::string optional_text(const std::optional<std::string>& s) {
  if (!s) return "null";
  std::string out;
  append_json_string(out, *s);
  return out;
}

// JSON null means the identifier is absent, which differs from an empty string. Any other type
// that is not a string is refused.
bool read_optional_string(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Reads one ["Kind", ...] array. Returns false for anything malformed.
bool read_token(const json& v, bool unescape, TokenRecord& out, std::string& error) {
  // The empty check must come before v[0], since indexing a const array out of range is undefined.
  if (!v.is_array() || v.empty() || !v[0].is_string()) {
    error = "token is not an array starting with its kind: " + v.dump();
    return false;
  }
  // Callers must have checked that the value is a string, because get<std::string>() throws on any
  // other type.
  auto text = [&](const json& s) {
    std::string t = s.get<std::string>();
    return unescape ? unescape_u_sequences(t) : t;
  };
  std::string kind = v[0].get<std::string>();
  // A known kind with the wrong shape matches none of these branches and ends at the "unknown
  // token" error at the bottom.
  if (kind == "DOCTYPE" && v.size() == 5 && v[4].is_boolean()) {
    out.kind = TokenRecord::Kind::Doctype;
    if (!read_optional_string(v[1], out.doctype_name) || !read_optional_string(v[2], out.public_id) ||
        !read_optional_string(v[3], out.system_id)) {
      error = "bad DOCTYPE token: " + v.dump();
      return false;
    }
    // Absent identifiers stay absent; only those with a value are rewritten.
    if (unescape) {
      for (auto* s : {&out.doctype_name, &out.public_id, &out.system_id}) {
        if (*s) **s = unescape_u_sequences(**s);
      }
    }
    out.correct = v[4].get<bool>();
    return true;
  }
  if (kind == "StartTag" && (v.size() == 3 || v.size() == 4) && v[1].is_string() && v[2].is_object()) {
    out.kind = TokenRecord::Kind::StartTag;
    out.name = text(v[1]);
    for (const auto& [k, val] : v[2].items()) {
      if (!val.is_string()) {
        error = "attribute value is not a string: " + v.dump();
        return false;
      }
      // Attribute names are escaped in double-escaped tests just like their values, so both are
      // converted.
      out.attrs.emplace_back(unescape ? unescape_u_sequences(k) : k, text(val));
    }
    std::sort(out.attrs.begin(), out.attrs.end());
    // The fourth element is optional; when it is missing or not a boolean, the tag counts as not
    // self-closing.
    out.self_closing = v.size() == 4 && v[3].is_boolean() && v[3].get<bool>();
    return true;
  }
  if (kind == "EndTag" && v.size() >= 2 && v[1].is_string()) {
    out.kind = TokenRecord::Kind::EndTag;
    out.name = text(v[1]);
    return true;
  }
  if ((kind == "Comment" || kind == "Character") && v.size() == 2 && v[1].is_string()) {
    out.kind = kind == "Comment" ? TokenRecord::Kind::Comment : TokenRecord::Kind::Character;
    out.data = text(v[1]);
    return true;
  }
  error = "unknown token: " + v.dump();
  return false;
}

// Accepts both letter cases and returns -1 for anything that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads \uHHHH at `pos`; returns the value or -1.
long read_u_escape(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    int h = hex_value(text[pos + i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

// The output follows the array layout that read_token accepts, so expected and actual tokens can
// be compared with the test file by eye.
std::string describe(const TokenRecord& t) {
  std::string out = "[";
  switch (t.kind) {
    case TokenRecord::Kind::Doctype:
      out += "\"DOCTYPE\", " + optional_text(t.doctype_name) + ", " + optional_text(t.public_id) + ", " +
             optional_text(t.system_id) + (t.correct ? ", true" : ", false");
      break;
    case TokenRecord::Kind::StartTag: {
      out += "\"StartTag\", ";
      append_json_string(out, t.name);
      out += ", {";
      bool first = true;
      for (const auto& [k, v] : t.attrs) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, k);
        out += ": ";
        append_json_string(out, v);
      }
      out += "}";
      // The fourth element is written only when true, as in ["StartTag", "br", {}, true].
      if (t.self_closing) out += ", true";
      break;
    }
    case TokenRecord::Kind::EndTag:
      out += "\"EndTag\", ";
      append_json_string(out, t.name);
      break;
    case TokenRecord::Kind::Comment:
      out += "\"Comment\", ";
      append_json_string(out, t.data);
      break;
    case TokenRecord::Kind::Character:
      out += "\"Character\", ";
      append_json_string(out, t.data);
      break;
  }
  return out + "]";
}

std::string describe(const std::vector<TokenRecord>& tokens) {
  std::string out = "[";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out += ", ";
    out += describe(tokens[i]);
  }
  return out + "]";
}

// How text is cut into character tokens carries no meaning, so both sides of a comparison go
// through this. A record is moved to `out` unless it and the last kept one are both characters, in
// which case only its text is appended: "x", "y", "z" becomes the single "xyz".
void coalesce_characters(std::vector<TokenRecord>& tokens) {
  std::vector<TokenRecord> out;
  out.reserve(tokens.size());
  for (auto& t : tokens) {
    if (t.kind == TokenRecord::Kind::Character && !out.empty() &&
        out.back().kind == TokenRecord::Kind::Character) {
      out.back().data += t.data;
    } else {
      out.push_back(std::move(t));
    }
  }
  tokens = std::move(out);
}

std::string unescape_u_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    long cp = read_u_escape(text, i);
    if (cp < 0) {
      out.push_back(text[i++]);
      continue;
    }
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      long low = read_u_escape(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 6;
        core_base::append_utf8(out, static_cast<char32_t>(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00)));
        continue;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Generalised UTF-8 form of the lone surrogate.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      continue;
    }
    core_base::append_utf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

std::optional<TokenizerFile> parse_tokenizer_file(std::string_view json_text, std::string& error) {
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  json root = json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (root.is_discarded()) {
    error = "not valid JSON";
    return std::nullopt;
  }
  // Points into `root`, which must outlive the loop below.
  const json* list = nullptr;
  if (root.is_object()) {
    // contains() is asked first because operator[] on a non-const object would insert a missing
    // key. When both lists exist, "tests" wins.
    if (root.contains("tests")) {
      list = &root["tests"];
    } else if (root.contains("xmlViolationTests")) {
      list = &root["xmlViolationTests"];
    }
  }
  if (!list || !list->is_array()) {
    error = "no \"tests\" list";
    return std::nullopt;
  }
  TokenizerFile file;
  for (const json& t : *list) {
    if (!t.is_object() || !t.contains("input") || !t["input"].is_string() || !t.contains("output") ||
        !t["output"].is_array()) {
      // Only the first 200 bytes of the test are quoted, to keep the message short.
      error = "test without input and output: " + t.dump().substr(0, 200);
      return std::nullopt;
    }
    TokenizerTest test;
    if (t.contains("description") && t["description"].is_string()) {
      test.description = t["description"].get<std::string>();
    }
    test.double_escaped = t.contains("doubleEscaped") && t["doubleEscaped"].is_boolean() &&
                          t["doubleEscaped"].get<bool>();
    test.input = t["input"].get<std::string>();
    if (test.double_escaped) test.input = unescape_u_sequences(test.input);
    for (const json& tok : t["output"]) {
      // Older files list parse errors as the string "ParseError" among the tokens.
      if (tok.is_string() && tok.get<std::string>() == "ParseError") continue;
      TokenRecord rec;
      if (!read_token(tok, test.double_escaped, rec, error)) {
        // read_token knows only the token, so the test's description is put in front here.
        error = test.description + ": " + error;
        return std::nullopt;
      }
      test.output.push_back(std::move(rec));
    }
    coalesce_characters(test.output);
    if (t.contains("initialStates") && t["initialStates"].is_array()) {
      for (const json& s : t["initialStates"]) {
        if (s.is_string()) test.initial_states.push_back(s.get<std::string>());
      }
    }
    // Keeps the list non-empty, so that each test is run at least once.
    if (test.initial_states.empty()) test.initial_states.emplace_back("Data state");
    if (t.contains("lastStartTag") && t["lastStartTag"].is_string()) {
      test.last_start_tag = t["lastStartTag"].get<std::string>();
    }
    file.tests.push_back(std::move(test));
  }
  return file;
}

}  // namespace conformance
