#pragma once
// The four Unicode normalization forms of UTF-8 text: canonical (NFD) or
// compatibility (NFKD) decomposition, and each followed by canonical
// composition (NFC, NFKC).
#include <optional>
#include <string>
#include <string_view>

namespace core_base {

enum class NormalForm { NFC, NFD, NFKC, NFKD };

// "NFC", "NFD", "NFKC" or "NFKD" (exactly those spellings); nullopt for anything else.
std::optional<NormalForm> normal_form_named(std::string_view name);

// `text` in the normalization form `form`. Invalid UTF-8 decodes to U+FFFD.
std::string normalize(std::string_view text, NormalForm form);

}  // namespace core_base
