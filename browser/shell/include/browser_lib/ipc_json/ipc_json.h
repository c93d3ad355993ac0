#pragma once
// The JSON reading and writing shared by the IPC commands and their records:
// the payload parser (which keeps a key given twice, so that records can
// refuse it), the value readers with their type messages, the record reader
// (an object by key or an array in declaration order) and the float writer.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::ipc_json {

using Json = nlohmann::ordered_json;
using Error = std::string;
template <typename T>
using Result = std::expected<T, Error>;

// Parses one JSON text; a key repeated inside an object is kept as a second
// entry (lookups find the first). Invalid JSON gives a discarded value.
Json parse(std::string_view text);
// The last entry of `key` in an object (a repeated key's last value), or null.
const Json* find_last(const Json& object, std::string_view key);

// How a value is named in a type message: "null", "boolean `true`",
// "integer `3`", "floating point `3.5`", "string \"x\"", "sequence", "map".
std::string found_text(const Json& value);
// "invalid type: {found}, expected {expected}".
Error invalid_type(const Json& value, std::string_view expected);

Result<std::string> read_text(const Json& value);
Result<bool> read_bool(const Json& value);
// JSON integers only: a fraction or exponent (8.0, 1e3) is refused.
Result<std::int64_t> read_i64(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
// Any JSON number.
Result<float> read_f32(const Json& value);
Result<double> read_f64(const Json& value);
// Null means absent.
template <typename T>
Result<std::optional<T>> read_optional(const Json& value, Result<T> (*read)(const Json&)) {
  if (value.is_null()) return std::optional<T>();
  auto got = read(value);
  if (!got) return std::unexpected(got.error());
  return std::optional<T>(std::move(*got));
}

// One declared field of a record.
struct Field {
  std::string_view key;
  bool required = true;
};

// Reads `value` as the record `name`: an object (keys in any order, unknown
// keys ignored, a declared key twice: "duplicate field `k`", a required key
// missing: "missing field `k`" in declaration order) or an array of the
// values in declaration order ("invalid length n, expected struct Name with
// N elements" below `min_length`, "invalid length n, expected fewer elements
// in array" above the field count). `take(index, value)` converts each given
// field and may fail; absent optional fields are not taken. Anything else:
// "invalid type: ..., expected struct Name".
Result<void> read_record(const Json& value, std::string_view name, std::span<const Field> fields,
                         std::size_t min_length, const std::function<Result<void>(std::size_t, const Json&)>& take);

// Stores a converted value into `slot` (for a read_record taker), passing a
// failure on.
template <typename T, typename U>
Result<void> store(U& slot, Result<T> got) {
  if (!got) return std::unexpected(got.error());
  slot = std::move(*got);
  return {};
}

// A list: "invalid type: ..., expected a sequence" for a non-array; the first
// bad element's error.
template <typename T>
Result<std::vector<T>> read_list(const Json& value, const std::function<Result<T>(const Json&)>& read) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto got = read(element);
    if (!got) return std::unexpected(got.error());
    out.push_back(std::move(*got));
  }
  return out;
}

// A 32-bit float as the shortest decimal that reads back as it (0.55f is
// written 0.55); not finite: null.
Json f32(float value);
// Not finite: null.
Json f64(double value);
template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Compact JSON text; invalid UTF-8 replaced.
std::string dump(const Json& value);

}  // namespace browser_lib::ipc_json
