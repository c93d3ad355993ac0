#pragma once
// The bit layout of a script value word and of its heap cell.
//
// This header is the whole contract between the value layer, the interpreter and
// the machine-code tiers: generated code tests and builds value words with these
// constants only, so nothing here may change without changing every tier.
//
//   word w                                   meaning
//   (w & QNAN_MASK) != QNAN_MASK             an IEEE-754 double (incl. +-0, +-inf, NaN)
//   UNDEFINED_BITS .. TRUE_BITS              the four immediates
//   w >= HEAP_MIN                            pointer to the tag byte of a heap cell
//                                            (address = w & ADDRESS_MASK)
//   anything else                            malformed, never produced
//
// Every NaN is stored as CANONICAL_NAN. A heap cell is 16-byte aligned and holds,
// in this order: the strong count, the weak count (1 on behalf of all strong
// references), then the tag word and a 16-byte payload.
#include <cstddef>
#include <cstdint>

namespace core_js::value_layout {

inline constexpr std::uint64_t QNAN_MASK = 0x7ffc000000000000ULL;
inline constexpr std::uint64_t UNDEFINED_BITS = 0x7ffc000000000001ULL;
inline constexpr std::uint64_t NULL_BITS = 0x7ffc000000000002ULL;
inline constexpr std::uint64_t FALSE_BITS = 0x7ffc000000000003ULL;
inline constexpr std::uint64_t TRUE_BITS = 0x7ffc000000000004ULL;
inline constexpr std::uint64_t HEAP_MIN = 0xfffc000000000000ULL;
inline constexpr std::uint64_t ADDRESS_MASK = 0x0000ffffffffffffULL;
inline constexpr std::uint64_t CELL_ADDRESS_MASK = 0x0000fffffffffff0ULL;
inline constexpr std::uint64_t CANONICAL_NAN = 0x7ff8000000000000ULL;

// Byte offsets inside a heap cell, relative to the cell start and to the tag byte
// (the address a heap word designates).
inline constexpr std::size_t CELL_ALIGN = 16;
inline constexpr std::size_t CELL_SIZE = 48;
inline constexpr std::size_t STRONG_OFFSET = 0;
inline constexpr std::size_t WEAK_OFFSET = 8;
inline constexpr std::size_t TAG_OFFSET = 16;
inline constexpr std::size_t PAYLOAD_OFFSET = 32;
inline constexpr std::ptrdiff_t STRONG_FROM_TAG = -16;
inline constexpr std::ptrdiff_t PAYLOAD_FROM_TAG = 16;
// The intrinsic id sits in the byte right after the tag.
inline constexpr std::ptrdiff_t HOF_FROM_TAG = 1;

// Heap tags.
inline constexpr std::uint8_t TAG_STR = 0;
inline constexpr std::uint8_t TAG_SYMBOL = 1;
inline constexpr std::uint8_t TAG_BIGINT = 2;
inline constexpr std::uint8_t TAG_REGEX = 3;
inline constexpr std::uint8_t TAG_FUNCTION = 4;
inline constexpr std::uint8_t TAG_NATIVE = 5;
inline constexpr std::uint8_t TAG_INTRINSIC = 6;
inline constexpr std::uint8_t TAG_ARRAY = 7;
inline constexpr std::uint8_t TAG_OBJECT = 8;
inline constexpr std::uint8_t TAG_DOM = 9;
inline constexpr std::uint8_t TAG_DOM_STYLE = 10;
inline constexpr std::uint8_t TAG_DOM_CLASS_LIST = 11;
inline constexpr std::uint8_t TAG_DOM_DATASET = 12;
inline constexpr std::uint8_t TAG_CANVAS_CTX = 13;
inline constexpr std::uint8_t TAG_COUNT = 14;

// Heap tag -> ValueKind number.
inline constexpr std::uint8_t TAG_TO_KIND[TAG_COUNT] = {4, 2, 1, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

constexpr bool is_number_bits(std::uint64_t w) { return (w & QNAN_MASK) != QNAN_MASK; }
constexpr bool is_heap_bits(std::uint64_t w) { return w >= HEAP_MIN; }
constexpr std::uint64_t bool_bits(bool b) { return FALSE_BITS + (b ? 1 : 0); }

}  // namespace core_js::value_layout
