#pragma once
// Helpers shared by the tree builder's source files: tag groups as bit flags
// per interned name, and small token accessors.
#include <cstdint>

#include "core_html/tree.h"
#include "tree_atoms.h"

namespace core_html::tree::detail {

namespace A = ::core_html::tree::atom;

enum : std::uint32_t {
  F_SPECIAL = 1u << 0,        // special category, HTML namespace
  F_BLOCK = 1u << 1,          // in-body block start tags
  F_BLOCK_END = 1u << 2,      // in-body block end tags
  F_HEADING = 1u << 3,        // h1..h6
  F_FORMATTING = 1u << 4,     // formatting start tags (without a, nobr)
  F_ADOPTION_END = 1u << 5,   // end tags that run the adoption agency
  F_HEAD_CONTENT = 1u << 6,   // start tags in body handed to the in-head rules
  F_VOID = 1u << 7,           // area br embed img keygen wbr
  F_PLAIN_VOID = 1u << 8,     // param source track
  F_APPLET_LIKE = 1u << 9,    // applet marquee object
  F_TABLE_PART = 1u << 10,    // start tags ignored in body
  F_IMPLIED_END = 1u << 11,   // generate implied end tags
  F_IMPLIED_ALL = 1u << 12,   // ... thoroughly
  F_BREAKOUT = 1u << 13,      // start tags that leave foreign content
  F_SCOPE_BOUND = 1u << 14,   // default scope boundaries, HTML namespace
  F_TABLE_CTX = 1u << 15,     // table, tbody, tfoot, thead, tr (foster targets)
};

std::uint32_t flags(std::uint16_t atom);
// Namespace byte recorded for stack entries that are not elements.
inline constexpr std::uint8_t NOT_ELEMENT = 0xFF;
// The special category by interned name and namespace.
bool special_meta(std::uint16_t atom, std::uint8_t ns);
inline bool has(std::uint16_t atom, std::uint32_t f) { return (flags(atom) & f) != 0; }

inline bool is_ws(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

inline std::uint16_t atom_of(Tok::StartTag& t) {
  if (t.atom == 0xFFFF) t.atom = A::lookup(t.name);
  return t.atom;
}
inline std::uint16_t atom_of(Tok::EndTag& t) {
  if (t.atom == 0xFFFF) t.atom = A::lookup(t.name);
  return t.atom;
}

// Token views: nullptr when the token is of another kind.
inline Tok::StartTag* start_tag(Tok& t) { return std::get_if<Tok::StartTag>(&t.v); }
inline Tok::EndTag* end_tag(Tok& t) { return std::get_if<Tok::EndTag>(&t.v); }
inline const Tok::Char* chr(const Tok& t) { return std::get_if<Tok::Char>(&t.v); }
inline bool is_comment(const Tok& t) { return std::holds_alternative<Tok::Comment>(t.v); }
inline bool is_doctype(const Tok& t) { return std::holds_alternative<Tok::Doctype>(t.v); }
inline bool is_eof(const Tok& t) { return std::holds_alternative<Tok::Eof>(t.v); }
inline bool is_ws_char(const Tok& t) {
  const auto* c = chr(t);
  return c && is_ws(c->c);
}
// Start tag with that interned name.
inline bool is_start(Tok& t, std::uint16_t a) {
  auto* s = start_tag(t);
  return s && atom_of(*s) == a;
}
inline bool is_end(Tok& t, std::uint16_t a) {
  auto* e = end_tag(t);
  return e && atom_of(*e) == a;
}
inline std::uint16_t start_atom(Tok& t) {
  auto* s = start_tag(t);
  return s ? atom_of(*s) : 0xFFFF;
}
inline std::uint16_t end_atom(Tok& t) {
  auto* e = end_tag(t);
  return e ? atom_of(*e) : 0xFFFF;
}

template <typename... As>
inline bool one_of(std::uint16_t a, As... as) {
  return ((a == as) || ...);
}

}  // namespace core_html::tree::detail
