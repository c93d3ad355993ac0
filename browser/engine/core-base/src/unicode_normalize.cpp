#include "core_base/unicode_normalize.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core_base/utf8.h"

namespace core_base {

namespace {

struct ClassRun {
  char32_t first;
  char32_t last;
  std::uint8_t combining_class;
};

// One level of a character's decomposition: DECOMPOSITION_POOL[offset, offset + length).
struct Decomposition {
  char32_t cp;
  std::uint16_t offset;
  std::uint8_t length;
  bool compatibility;  // a compatibility mapping, used only by NFKC and NFKD
};

// A canonical pair and the character it composes to (pairs sorted by first, then second).
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

#include "normalize_table.inc"

// Hangul syllables decompose to and compose from their jamo by arithmetic.
constexpr char32_t S_BASE = 0xAC00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11A7;
constexpr char32_t L_COUNT = 19, V_COUNT = 21, T_COUNT = 28;
constexpr char32_t N_COUNT = V_COUNT * T_COUNT, S_COUNT = L_COUNT * N_COUNT;

// Characters below this have no decomposition, canonical or compatibility, and combining class 0.
constexpr char32_t FIRST_NON_TRIVIAL = 0xA0;

std::uint8_t combining_class(char32_t cp) {
  if (cp < 0x300) return 0;
  auto it = std::upper_bound(std::begin(CLASS_RUNS), std::end(CLASS_RUNS), cp,
                             [](char32_t v, const ClassRun& r) { return v < r.first; });
  if (it == std::begin(CLASS_RUNS)) return 0;
  --it;
  return cp <= it->last ? it->combining_class : 0;
}

const Decomposition* decomposition_of(char32_t cp) {
  auto it = std::lower_bound(std::begin(DECOMPOSITIONS), std::end(DECOMPOSITIONS), cp,
                             [](const Decomposition& d, char32_t v) { return d.cp < v; });
  return it != std::end(DECOMPOSITIONS) && it->cp == cp ? it : nullptr;
}

// Appends the full (recursive) decomposition of `cp`.
void decompose(char32_t cp, bool compatibility, std::u32string& out) {
  if (cp < FIRST_NON_TRIVIAL) {
    out.push_back(cp);
    return;
  }
  if (cp >= S_BASE && cp < S_BASE + S_COUNT) {
    const char32_t s = cp - S_BASE;
    out.push_back(L_BASE + s / N_COUNT);
    out.push_back(V_BASE + (s % N_COUNT) / T_COUNT);
    if (s % T_COUNT != 0) out.push_back(T_BASE + s % T_COUNT);
    return;
  }
  const Decomposition* d = decomposition_of(cp);
  if (!d || (d->compatibility && !compatibility)) {
    out.push_back(cp);
    return;
  }
  for (std::size_t i = 0; i < d->length; ++i) decompose(DECOMPOSITION_POOL[d->offset + i], compatibility, out);
}

// Sorts every run of non-starters by combining class, keeping the order of equal classes.
void order_canonically(std::u32string& cps) {
  for (std::size_t i = 1; i < cps.size(); ++i) {
    const std::uint8_t c = combining_class(cps[i]);
    if (c == 0) continue;
    std::size_t j = i;
    while (j > 0) {
      const std::uint8_t before = combining_class(cps[j - 1]);
      if (before <= c) break;
      std::swap(cps[j - 1], cps[j]);
      --j;
    }
  }
}

std::optional<char32_t> primary_composite(char32_t first, char32_t second) {
  if (first >= L_BASE && first < L_BASE + L_COUNT && second >= V_BASE && second < V_BASE + V_COUNT)
    return S_BASE + ((first - L_BASE) * V_COUNT + (second - V_BASE)) * T_COUNT;
  if (first >= S_BASE && first < S_BASE + S_COUNT && (first - S_BASE) % T_COUNT == 0 && second > T_BASE &&
      second < T_BASE + T_COUNT)
    return first + (second - T_BASE);
  auto it = std::lower_bound(std::begin(COMPOSITIONS), std::end(COMPOSITIONS), std::pair(first, second),
                             [](const Composition& c, const std::pair<char32_t, char32_t>& v) {
                               return c.first != v.first ? c.first < v.first : c.second < v.second;
                             });
  if (it != std::end(COMPOSITIONS) && it->first == first && it->second == second) return it->composite;
  return std::nullopt;
}

// Joins each character to the last starter before it when nothing between them
// blocks it (a character of class 0, or of a class not below its own).
void compose(std::u32string& cps) {
  if (cps.empty()) return;
  std::size_t starter = 0;
  bool have_starter = combining_class(cps[0]) == 0;
  std::size_t out = 1;
  int last_class = have_starter ? 0 : 256;
  for (std::size_t i = 1; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    const int c = combining_class(cp);
    // Unblocked when it follows the starter directly, or when every character
    // between is a non-starter of a lower class (last_class is the highest).
    const bool adjacent = out == starter + 1;
    if (have_starter && (adjacent || (last_class != 0 && last_class < c))) {
      if (auto composite = primary_composite(cps[starter], cp)) {
        cps[starter] = *composite;
        continue;
      }
    }
    if (c == 0) {
      starter = out;
      have_starter = true;
      last_class = 0;
    } else {
      last_class = c;
    }
    cps[out++] = cp;
  }
  cps.resize(out);
}

}  // namespace

std::optional<NormalForm> normal_form_named(std::string_view name) {
  if (name == "NFC") return NormalForm::NFC;
  if (name == "NFD") return NormalForm::NFD;
  if (name == "NFKC") return NormalForm::NFKC;
  if (name == "NFKD") return NormalForm::NFKD;
  return std::nullopt;
}

std::string normalize(std::string_view text, NormalForm form) {
  // Text wholly below U+00A0 is the same in every form, and below U+00C0 in NFC and NFD.
  const bool compatibility = form == NormalForm::NFKC || form == NormalForm::NFKD;
  const unsigned char first_lead_byte = compatibility ? 0xC2 : 0xC3;
  bool trivial = true;
  for (unsigned char b : text) {
    if (b >= first_lead_byte) {
      trivial = false;
      break;
    }
  }
  if (trivial && is_valid_utf8(text)) return std::string(text);

  std::u32string cps;
  cps.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) decompose(decode_utf8_at(text, pos), compatibility, cps);
  order_canonically(cps);
  if (form == NormalForm::NFC || form == NormalForm::NFKC) compose(cps);
  return encode_utf8(cps);
}

}  // namespace core_base
