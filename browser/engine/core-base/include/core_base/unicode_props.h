#pragma once
// Unicode character properties beyond White_Space (text.h).

namespace core_base {

// The derived property Alphabetic.
bool is_alphabetic(char32_t cp);
// The derived property Uppercase (Lu plus Other_Uppercase).
bool is_uppercase(char32_t cp);
// The derived property Lowercase (Ll plus Other_Lowercase).
bool is_lowercase(char32_t cp);
// General category Nd, Nl or No.
bool is_numeric(char32_t cp);

}  // namespace core_base
