/*
 * Turns JSON text into values, checks those values against the types a caller expects, and
 * prepares values for writing. Parsing keeps repeated keys, which lets read_record reject them by
 * name while find_last settles on the last one. The scalar readers and read_record return either
 * the converted value or an error text that names what was found and what was expected. Nothing
 * here keeps state between calls.
 */
#include "browser_lib/ipc_json/ipc_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace browser_lib::ipc_json {
namespace {

// Deeper nesting is refused: copying and writing values recurse.
constexpr std::size_t MAX_DEPTH = 512;

// Builds the value like the library's own reader, except that a key given
// twice in one object is kept as a second entry.
class KeepDuplicates {
 public:
  explicit KeepDuplicates(Json& root) : root_(root) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return add(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return add(Json(v)); }
  bool string(Json::string_t& v) { return add(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return add(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  // The key waits in key_ until its value arrives. For {"a":{"b":1}}, opening the inner object
  // uses up "a" before "b" overwrites it.
  bool key(Json::string_t& v) {
    key_ = std::move(v);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  // Returning false makes sax_parse stop and report failure instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Places the value in the open container (or as the root); gives where it went.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    auto& map = top.get_ref<Json::object_t&>();
    // The map's own insertion refuses a key it already holds, so the entry is appended to the
    // underlying container. {"a":1,"a":2} ends up with two entries.
    auto& entries = static_cast<Json::object_t::Container&>(map);
    entries.emplace_back(std::move(key_), std::move(value));
    return &entries.back().second;
  }
  bool add(Json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(Json&& container) {
    // The limit counts containers already open, so the 512th nested one is accepted and the 513th
    // ends the parse.
    if (stack_.size() >= MAX_DEPTH) return false;
    // A container's element pointer stays valid: its parent gains nothing
    // until it is closed.
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  // The containers still open, outermost first; the last one receives the next value. Empty before
  // the root is placed and again once it is closed.
  std::vector<Json*> stack_;
  std::string key_;
};

}  // namespace

// Any failure, including empty text, text left over after the value, or too deep nesting, gives a
// discarded value and not the part built so far. Callers must test for that, as no exception
// leaves here.
Json parse(std::string_view text) {
  Json root;
  KeepDuplicates builder(root);
  try {
    if (!Json::sax_parse(text, &builder)) return Json(Json::value_t::discarded);
  } catch (...) {
    return Json(Json::value_t::discarded);
  }
  return root;
}

// The loop runs to the end so that a later duplicate wins: for {"a":1,"a":2} it points at 2. The
// pointer refers into the object and lasts only as long as that entry does.
const Json* find_last(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const Json* found = nullptr;
  for (const auto& [k, v] : object.items())
    if (k == key) found = &v;
  return found;
}

std::string found_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // Dumping adds the quotes and escapes, so a string holding a line break still gives a
      // one-line message.
      return "string " + dump(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::binary:
      return "byte array";
    default:
      return "map";
  }
}

Error invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + found_text(value) + ", expected " + std::string(expected);
}

namespace {
// For a number of the right kind but outside the range, where invalid_type is for the wrong kind:
// 300 digits aside, -1 read as u32 gives "invalid value: integer `-1`, expected u32".
Error invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + found_text(value) + ", expected " + std::string(expected);
}
}  // namespace

Result<std::string> read_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(invalid_type(value, "a string"));
}

Result<bool> read_bool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return std::unexpected(invalid_type(value, "a boolean"));
}

Result<std::int64_t> read_i64(const Json& value) {
  // Tested first because is_number_integer is also true for unsigned values. 9223372036854775808
  // is one above the i64 maximum and is refused here instead of wrapping to a negative number.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(v);
    return std::unexpected(invalid_value(value, "i64"));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::unexpected(invalid_type(value, "i64"));
}

Result<std::uint32_t> read_u32(const Json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  // Reached by negative integers and by those above 4294967295; a float such as 1.0 falls through
  // to the type error.
  if (value.is_number_integer()) return std::unexpected(invalid_value(value, "u32"));
  return std::unexpected(invalid_type(value, "u32"));
}

Result<std::uint64_t> read_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return std::unexpected(invalid_value(value, "u64"));
  return std::unexpected(invalid_type(value, "u64"));
}

Result<float> read_f32(const Json& value) {
  // Integers are accepted too, so 1 reads as 1.0.
  if (value.is_number()) return static_cast<float>(value.get<double>());
  return std::unexpected(invalid_type(value, "f32"));
}

Result<double> read_f64(const Json& value) {
  if (value.is_number()) return value.get<double>();
  return std::unexpected(invalid_type(value, "f64"));
}

// Matches an array by position or an object by key, handing each value to take with its field
// index. The first error ends the read, and take may already have stored earlier fields by then.
// min_length applies only to arrays, the required flags only to objects.
Result<void> read_record(const Json& value, std::string_view name, std::span<const Field> fields,
                         std::size_t min_length, const std::function<Result<void>(std::size_t, const Json&)>& take) {
  const std::string expected = "struct " + std::string(name);
  if (value.is_array()) {
    const std::size_t n = value.size();
    // Elements are read before the length is judged, so a bad element is reported ahead of a wrong
    // count.
    for (std::size_t i = 0; i < n && i < fields.size(); ++i)
      if (auto taken = take(i, value[i]); !taken) return taken;
    if (n < min_length)
      return std::unexpected("invalid length " + std::to_string(n) + ", expected " + expected + " with " +
                             std::to_string(fields.size()) + " elements");
    if (n > fields.size())
      return std::unexpected("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return {};
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, expected));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, field_value] : value.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Keys that match no field are passed over without an error.
      if (fields[i].key != key) continue;
      // Works only because parse keeps both entries of a repeated key.
      if (seen[i]) return std::unexpected("duplicate field `" + std::string(key) + "`");
      seen[i] = true;
      if (auto taken = take(i, field_value); !taken) return taken;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return std::unexpected("missing field `" + std::string(fields[i].key) + "`");
  return {};
}

Json f32(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  char buf[32];
  // to_chars gives the shortest text that reads back as the same float, so 0.1f becomes 0.1 and
  // not 0.10000000149011612. It writes no terminator, which strtod needs.
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  *end = '\0';
  return Json(std::strtod(buf, nullptr));
}

// JSON has no form for NaN or infinity, so they become null.
Json f64(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Compact output; invalid UTF-8 is replaced with U+FFFD, where the default handler would throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace browser_lib::ipc_json
