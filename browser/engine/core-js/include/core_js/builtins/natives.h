#pragma once
// Natives of the standard library that never run script: RegExp values and
// their match arrays, a group of string natives with two routines other string
// natives share, and the array natives that search, append and fill. Each
// native takes the `this` value and the argument list; a missing argument reads
// as undefined.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/regex/regex.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

// ---- Runtime support natives installed as globals ----

NativeResult make_generator(const Value& this_value, std::span<const Value> args);   // __make_generator
NativeResult ystar(const Value& this_value, std::span<const Value> args);            // __ystar
NativeResult iterarr(const Value& this_value, std::span<const Value> args);          // __iterarr
NativeResult object_rest(const Value& this_value, std::span<const Value> args);      // __object_rest
NativeResult forin_keys(const Value& this_value, std::span<const Value> args);       // __forin_keys
NativeResult accessor_key(const Value& this_value, std::span<const Value> args);     // __accessor_key
NativeResult define_field(const Value& this_value, std::span<const Value> args);     // __define_field
NativeResult class_proto(const Value& this_value, std::span<const Value> args);      // __class_proto
NativeResult class_member(const Value& this_value, std::span<const Value> args);     // __class_member
NativeResult const_assign(const Value& this_value, std::span<const Value> args);     // __const_assign
NativeResult super_delete(const Value& this_value, std::span<const Value> args);     // __super_delete
NativeResult tdz_hole(const Value& this_value, std::span<const Value> args);         // __tdz_hole
NativeResult tdz_check(const Value& this_value, std::span<const Value> args);        // __tdz_check
NativeResult derived_return(const Value& this_value, std::span<const Value> args);   // __derived_return
NativeResult super_again(const Value& this_value, std::span<const Value> args);      // __super_again
NativeResult derived_this(const Value& this_value, std::span<const Value> args);     // __derived_this
NativeResult super_bind(const Value& this_value, std::span<const Value> args);       // __super_bind
NativeResult super_is_script(const Value& this_value, std::span<const Value> args);  // __super_is_script
NativeResult super_result(const Value& this_value, std::span<const Value> args);     // __super_result
NativeResult super_adopt(const Value& this_value, std::span<const Value> args);      // __super_adopt
NativeResult class_new_target(const Value& this_value, std::span<const Value> args); // __class_new_target
NativeResult generator_next(const Value& this_value, std::span<const Value> args);
// The length of a standard built-in function by its key ("Math.max",
// "Array.prototype.push", "Date"), as node reports it; 0 for a key not known.
std::uint8_t standard_native_length(std::string_view key);
// The rows of the table that belong to one global: the global itself ("G") and
// its members ("G.m", "G.prototype.m"), as positions [first, last) of the table.
struct StandardLengthRows {
  std::size_t first = 0;
  std::size_t last = 0;
  bool empty() const { return first == last; }
};
// `from`: a position at or before the global's first row (the previous
// global's rows when globals are taken in sorted order); the table is walked
// from there.
StandardLengthRows standard_native_rows(std::string_view global, std::size_t from = 0);
// standard_native_length for a key of the global whose rows are given.
std::uint8_t standard_native_length(std::string_view key, StandardLengthRows rows);
// The own property names node lists for a built-in prototype ("String.prototype",
// "%TypedArray%.prototype"); none for an owner not known.
std::vector<std::string_view> standard_own_names(std::string_view owner);
// Publishes the names of the natives of a global table (each built-in by its
// member name, a constructor's call and construct natives by the constructor's)
// and of the library members, with their standard lengths, once per process;
// see values/native_names.h.
// `extra_lengths`: the lengths of natives the global table holds that the
// standard table does not list (the DOM interfaces' methods).
void publish_builtin_native_names(const Globals& globals,
                                  std::span<const std::pair<NativeFn, std::uint8_t>> extra_lengths = {});
NativeResult generator_return(const Value& this_value, std::span<const Value> args);

// ---- RegExp values and match arrays ----

// The RegExp constructor body, with `new` (`constructing`) or without: the
// display texts of the pattern and flags (empty when missing or undefined) are
// compiled; a RegExp pattern gives its source, and its flags when the flags are
// undefined. Called without `new` with a RegExp and undefined flags, it returns
// that RegExp itself. A pattern that does not compile throws SyntaxError
// "Invalid regular expression: {message}".
NativeResult make_regex(std::span<const Value> args, bool constructing = false);
// RegExp.escape(text): the text with each character that could mean something
// in a pattern written as an escape; a TypeError for anything but a string.
NativeResult regexp_escape(const Value& self, std::span<const Value> args);
// The own properties of a RegExp value other than lastIndex (which the value
// keeps itself) live in an ordinary object of their own, made on the first
// write: its entries, attribute markers and accessors read as any object's, and
// a subclass instance's prototype is its "__proto_override__". Nothing for a
// RegExp without own properties or for another value.
std::optional<Value> regexp_own_object(const Value& re);
// What script defined on RegExp.prototype: whether it holds an accessor, and
// whether it holds a member that changes what a search does (exec, the flags,
// the symbol methods). Worked out again only when the
// prototype's list changes size.
struct RegExpPrototypeChanges {
  bool accessors = false;
  bool search_members = false;
};
RegExpPrototypeChanges regexp_prototype_changes();
// lastIndex. A RegExp keeps the index its searches start from (a number
// written is truncated, 0 below 1, the largest index beyond it); a value
// script wrote that is not such an index itself (a text, a fraction, -1) is
// kept beside it with the own properties, so that reading gives it back.
std::uint64_t regexp_last_index(double d);
// The index a search leaves: any value written before is gone.
void regexp_store_last_index(const Value& re, std::uint64_t index);
// A value script writes, with its number (converted by the caller).
void regexp_write_last_index(const Value& re, const Value& written, double number);
Value regexp_read_last_index(const Value& re);
// What RegExp.prototype's source, flags and flag getters answer for a RegExp
// value: the source escaped as node shows it ("(?:)" when empty), the flags in
// the order "dgimsuvy", each flag a boolean; nothing for another name.
std::optional<Value> regexp_accessor_value(const Value& re, std::string_view name);
// That object, made empty when the RegExp has none yet.
Value regexp_own_object_made(const Value& re);
// Whether a RegExp value answers every member with the built-in one: no own
// property and no prototype of its own shadow exec, the flags or the symbol
// methods, and script stored none over them on RegExp.prototype. The string
// natives then search natively, which gives what the generic steps would.
bool regexp_is_plain(const Value& re);
// RegExp.prototype.exec: the match array, or null. Reads and writes
// `lastIndex` only for global or sticky expressions; null for any other `this`.
NativeResult regexp_exec(const Value& this_value, std::span<const Value> args);
// RegExp.prototype.toString: "/" source "/" flags, read as members (so
// RegExp.prototype gives "/(?:)/"); a TypeError for a receiver that is no object.
NativeResult regexp_to_string(const Value& this_value, std::span<const Value> args);
// RegExp.prototype.test: exec's steps answering true or false.
NativeResult regexp_test(const Value& this_value, std::span<const Value> args);
// The legacy RegExp statics (RegExp.$1 ... $9, lastMatch, leftContext...) read
// the last successful match of this thread: exec, test, and the string
// searches, replacements and splits record it. `subject` is the whole text
// searched; the match's positions count its characters.
void record_last_match(const RcStr& subject, const regex::RegexMatch& match);
// The value of a legacy static by its member name ("" before any match), or
// nothing when the name is none of them.
std::optional<Value> regexp_static(std::string_view name);
// A match array: the matched text and one element per capturing group (the
// text, or undefined), with index, input and groups recorded in MATCH_META.
Value regex_match_array(std::string_view input, const regex::RegexMatch& match,
                        const std::vector<std::pair<std::string, std::uint64_t>>& names);
// The same for a subject already split into characters (`chars`, the characters
// of the string value `input`): a loop over many matches splits it only once.
Value regex_match_array(const Value& input, std::u32string_view chars, const regex::RegexMatch& match,
                        const std::vector<std::pair<std::string, std::uint64_t>>& names);

// ---- Strings ----

// Padded texts longer than this many characters are refused.
inline constexpr std::uint64_t MAX_PADDED_LENGTH = std::uint64_t{1} << 30;

NativeResult string_call(const Value& this_value, std::span<const Value> args);            // String(v)
NativeResult string_from_char_code(const Value& this_value, std::span<const Value> args);  // String.fromCharCode
NativeResult string_char_code_at(const Value& this_value, std::span<const Value> args);
NativeResult string_at(const Value& this_value, std::span<const Value> args);
NativeResult string_char_at(const Value& this_value, std::span<const Value> args);
NativeResult string_to_upper_case(const Value& this_value, std::span<const Value> args);
NativeResult string_trim(const Value& this_value, std::span<const Value> args);
NativeResult string_trim_end(const Value& this_value, std::span<const Value> args);  // also trimRight
NativeResult string_substr(const Value& this_value, std::span<const Value> args);

// The text padded with the filler repeated (the last copy possibly cut) up to
// `target` characters, before it when `at_start`, else after it. Unchanged when
// it already has `target` characters or the filler is empty. A padded result
// above MAX_PADDED_LENGTH characters, or one that cannot be allocated, is a
// thrown RangeError "Invalid string length".
std::expected<std::string, Value> pad_string(std::string_view text, std::uint64_t target, std::string_view filler,
                                             bool at_start);
// Cuts the pieces `split` produced to the limit in its second argument, when
// there is one and it is not undefined (a negative or NaN limit keeps none).
void apply_split_limit(std::vector<Value>& pieces, std::span<const Value> args);

// ---- Arrays ----

NativeResult array_includes(const Value& this_value, std::span<const Value> args);
NativeResult array_index_of(const Value& this_value, std::span<const Value> args);
NativeResult array_last_index_of(const Value& this_value, std::span<const Value> args);
NativeResult array_push(const Value& this_value, std::span<const Value> args);
NativeResult array_fill(const Value& this_value, std::span<const Value> args);
NativeResult array_with(const Value& this_value, std::span<const Value> args);

// Arrays nested deeper than this are not flattened: RangeError "Maximum call
// stack size exceeded" (an array holding itself, flattened without bound).
inline constexpr std::size_t MAX_FLATTEN_NESTING = 100'000;
// Appends the elements to `out`, walking arrays among them `depth` levels deep
// (the flattening of `flat`). Works on a heap stack, so deep nesting is safe; an
// output longer than the array-like limit is a thrown RangeError "Invalid array
// length".
std::expected<void, Value> flatten(std::span<const Value> elements, double depth, std::vector<Value>& out);

// The native behind a member these natives answer ("String" at, charAt, ...;
// "RegExp" exec, test; "Array" includes, ...), or null.
NativeFn builtin_native(std::string_view group, std::string_view name);

}  // namespace core_js::vm
