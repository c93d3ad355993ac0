/*
 * Turns the host text of a URL into a typed host and back into text. Host::parse sends a bracketed
 * text to the IPv6 parser and percent-encodes the host of a non-special URL as opaque text. Other
 * input is percent-decoded, mapped to lower-case ASCII and checked for forbidden characters, and
 * only then read as an IPv4 address or kept as a domain. A failure at any step gives nothing,
 * without a partial host.
 */
#include "core_url/host.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_url/percent.h"
#include "core_url/punycode.h"

namespace core_url::host {
namespace {

// URL Standard, 3.1: forbidden host code points.
bool is_forbidden_host(char32_t cp) {
  switch (cp) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Forbidden domain code points: the forbidden host ones, C0 controls, "%", U+007F.
bool is_forbidden_domain(char32_t cp) {
  return cp <= 0x20 || cp == '%' || cp == 0x7F || is_forbidden_host(cp);
}

// The outcome of mapping one code point of a domain (a reduced UTS 46 table).
enum class Mapped { Removed, Fatal, Replaced };

// Writes `out` only when the result is Replaced; for the other two results the caller must not use
// it.
Mapped map_code_point(char32_t cp, char32_t& out) {
  if (cp == 0x00AD || cp == 0x034F || (cp >= 0x180B && cp <= 0x180D) || cp == 0x200B ||
      cp == 0x2060 || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF)
    return Mapped::Removed;
  // The last test masks off the plane, so it matches the final two code points of every plane:
  // 0x1FFFF & 0xFFFE is 0xFFFE.
  if (cp == 0x00A0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
      cp == 0x3000 || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp == 0xFFFD ||
      (cp & 0xFFFE) == 0xFFFE)
    return Mapped::Fatal;
  if (cp == 0x3002 || cp == 0xFF61) {
    out = '.';
  } else if (cp >= 0xFF01 && cp <= 0xFF5E) {
    // Full-width forms follow ASCII order from "!": U+FF21 gives 0x20 + 0x21 = 0x41, "A". A
    // full-width slash becomes "/" and is refused later by Host::parse.
    out = cp - 0xFF01 + 0x21;
  } else if (cp >= 0x1D400 && cp <= 0x1D6A3) {
    // The range is made of alphabets of 52 letters, capitals first: U+1D41A has offset 26 and
    // becomes "a".
    char32_t k = (cp - 0x1D400) % 52;
    out = k < 26 ? U'A' + k : U'a' + (k - 26);
  } else if (cp >= 0x1D7CE && cp <= 0x1D7FF) {
    // Five runs of the ten digits, so the remainder is the digit: U+1D7D8 has offset 10 and
    // becomes "0".
    out = U'0' + (cp - 0x1D7CE) % 10;
  } else {
    out = cp;
  }
  return Mapped::Replaced;
}

// Lower-cases a mapped non-ASCII domain and punycodes its non-ASCII labels.
std::optional<std::string> to_ascii_labels(std::u32string_view mapped) {
  std::string lowered;
  for (char32_t cp : mapped) core_base::append_lower(lowered, cp);
  // Decoded again after lower-casing because labels are cut and punycoded by code point, not by
  // byte.
  std::u32string cps = core_base::decode_utf8(lowered);
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = cps.find(U'.', start);
    std::u32string_view label = std::u32string_view(cps).substr(
        start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
    // Only labels with a non-ASCII character get the prefix: "bücher.de" becomes
    // "xn--bcher-kva.de". An empty label counts as ASCII, so a trailing dot is kept.
    bool ascii = std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
    if (ascii) {
      for (char32_t c : label) out.push_back(static_cast<char>(c));
    } else {
      auto encoded = punycode::encode(label);
      if (!encoded) return std::nullopt;
      out += "xn--";
      out += *encoded;
    }
    if (dot == std::u32string::npos) break;
    out.push_back('.');
    start = dot + 1;
  }
  return out;
}

// URL Standard, 3.5 domain to ASCII, in the reduced form: percent-decoded bytes
// in, lower-case ASCII domain out.
// DEPARTURE: a small fixed mapping table instead of full UTS 46 processing (no
// normalisation, no bidi/joiner checks, no label length limits).
std::optional<std::string> domain_to_ascii(std::string_view bytes) {
  bool ascii = std::all_of(bytes.begin(), bytes.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The mapping leaves ASCII code points as they are, so lower-casing is all this case needs.
  if (ascii) return core_base::to_ascii_lower(bytes);
  std::u32string mapped;
  mapped.reserve(bytes.size());
  bool mapped_ascii = true;
  for (std::size_t pos = 0; pos < bytes.size();) {
    char32_t cp = core_base::decode_utf8_at(bytes, pos);
    char32_t out = 0;
    switch (map_code_point(cp, out)) {
      case Mapped::Removed:
        // Continues the for loop, not just the switch; decode_utf8_at has already moved `pos` on.
        continue;
      case Mapped::Fatal:
        return std::nullopt;
      case Mapped::Replaced:
        mapped.push_back(out);
        mapped_ascii = mapped_ascii && out < 0x80;
        break;
    }
  }
  // Mapping can turn the whole text into ASCII, as with full-width letters, and then no label
  // needs punycode. If every code point was removed, the result is empty and Host::parse refuses
  // it.
  if (!mapped_ascii) return to_ascii_labels(mapped);
  std::string result;
  result.reserve(mapped.size());
  for (char32_t cp : mapped) result.push_back(core_base::ascii_lower(static_cast<char>(cp)));
  return result;
}

// Nothing is decoded here: "%" is neither forbidden nor in the C0 control set, so "a%2Fb" stays as
// written. Empty input gives an empty opaque host.
std::optional<Host> parse_opaque(std::string_view input) {
  std::string text;
  text.reserve(input.size());
  for (std::size_t pos = 0; pos < input.size();) {
    char32_t cp = core_base::decode_utf8_at(input, pos);
    if (is_forbidden_host(cp)) return std::nullopt;
    percent::append_percent_encoded(text, cp, percent::EncodeSet::C0Control);
  }
  return Host{Opaque{std::move(text)}};
}

// Reads any hexadecimal digit first and then rejects values not below the radix, so "8" gives -1
// for radix 8.
int digit_value(char c, unsigned radix) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

// Splits at "." and drops one empty last part when there are several parts.
std::vector<std::string_view> split_dots(std::string_view text) {
  // Holds at least one part even for an empty text, so callers can use back() directly. "1.2."
  // gives "1", "2" and an empty part, which the callers remove.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

void append_hex16(std::string& out, std::uint16_t value) {
  constexpr char HEX[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    unsigned nibble = (value >> shift) & 0xF;
    // Leading zeros are skipped but the last digit is always written: 0x00A0 gives "a0" and 0
    // gives "0".
    if (nibble != 0 || started || shift == 0) {
      out.push_back(HEX[nibble]);
      started = true;
    }
  }
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting at 1 keeps a single zero piece uncompressed, and the strict comparison below keeps
  // the first of equally long runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best) { best = j - i; compress = i; }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // After an earlier piece one colon is already written, so a second completes the "::"; at
      // the start both are needed.
      out += i == 0 ? "::" : ":";
      // Together with the loop's own increment this skips the whole run.
      i += best - 1;
      continue;
    }
    append_hex16(out, pieces[i]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

}  // namespace

// "0x10" is 16, "010" is 8 and "08" fails. A bare "0x" counts as zero, and a lone "0" is read as
// decimal.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  Ipv4Number number;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
    number.radix_prefix = true;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
    number.radix_prefix = true;
  }
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  for (char c : part) {
    int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    // Rearranged so that the test itself cannot overflow. Once saturated, the value stays there
    // and fails the range checks of parse_ipv4, where a wrapped one might pass; later digits are
    // still validated.
    if (number.value > (MAX - static_cast<unsigned>(digit)) / radix) {
      number.value = MAX;  // saturate instead of wrapping
    } else {
      number.value = number.value * radix + static_cast<unsigned>(digit);
    }
  }
  return number;
}

// URL Standard, 3.5: the IPv4 parser.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::vector<std::string_view> parts = split_dots(text);
  // Allows one trailing dot. For an empty text this removes the only part, and the next line
  // fails.
  if (parts.back().empty()) parts.pop_back();
  if (parts.empty() || parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(number->value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all bytes the others leave. "127.1" has two numbers, so the last may go
  // up to 2^24 - 1, and the result is (127 << 24) + 1, or 127.0.0.1. A single number needs the
  // limit 2^32, hence the 64-bit arithmetic.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

// URL Standard, 3.5: ends in a number.
bool ends_in_a_number(std::string_view text) {
  std::vector<std::string_view> parts = split_dots(text);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Needed besides the number parser, which refuses "09" as octal: such a host must count as
  // numeric and fail as IPv4, not pass as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(),
                                   [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return parse_ipv4_number(last).has_value();
}

// URL Standard, 3.5: the IPv6 parser.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = text.size();
  // Gives -1 past the end, so looking ahead needs no bounds checks. The unsigned cast keeps a 0xFF
  // byte from looking like the end.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(text[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" takes up one piece itself, and `compress` is the index of the piece after it.
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    // The colon after a piece is consumed further down, so one found here is the second of a "::",
    // which may occur only once.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && digit_value(static_cast<char>(at(p)), 16) >= 0) {
      value = value * 16 + static_cast<unsigned>(digit_value(static_cast<char>(at(p)), 16));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hexadecimal but belong to a decimal IPv4 part, so reading goes
      // back to the first of them.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          unsigned number = static_cast<unsigned>(at(p) - '0');
          // An unset value means no digit yet; a zero followed by another digit, as in "01", is
          // refused.
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The index moves on after
        // the second and fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // Refuses a single colon at the end, as in "1:", while in "1::" the second colon is still to
      // come.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end, swapping zeros into the gap. "1::2" leaves 2 at
  // index 2 with `compress` 2 and `piece` 3, so one swap puts it at index 7. Without "::" exactly
  // eight pieces are required.
  if (compress) {
    std::size_t swaps = piece - *compress;
    std::size_t index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(address[index], address[*compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// URL Standard, 3.5: the host parser.
std::optional<Host> Host::parse(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) return std::nullopt;
    return Host{Ipv6{*pieces}};
  }
  // Comes before the empty check because an empty host is valid for a non-special URL but fails
  // for a special one.
  if (not_special) return parse_opaque(input);
  if (input.empty()) return std::nullopt;
  auto ascii = domain_to_ascii(percent::percent_decode(input));
  if (!ascii || ascii->empty()) return std::nullopt;
  // Must follow decoding and mapping, since both can produce forbidden characters: "%2F" becomes
  // "/". Decoding runs once, so "%2541" still holds a "%" and fails.
  for (char c : *ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return Host{Ipv4{*address}};
  }
  return Host{Domain{std::move(*ascii)}};
}

std::string Host::serialize() const {
  struct Visitor {
    std::string operator()(const Domain& d) const { return d.text; }
    std::string operator()(const Ipv4& a) const { return serialize_ipv4(a.address); }
    std::string operator()(const Ipv6& a) const { return serialize_ipv6(a.pieces); }
    std::string operator()(const Opaque& o) const { return o.text; }
    std::string operator()(const Empty&) const { return {}; }
  };
  return std::visit(Visitor{}, form);
}

}  // namespace core_url::host
