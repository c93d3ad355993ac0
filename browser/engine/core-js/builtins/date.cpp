// The Date global and date objects (ECMAScript 21.4), in UTC only: a date
// object carries its time value in "__time__" and every method as an own
// property. A NaN time reads as the epoch everywhere but getTime.
#include <array>
#include <cmath>
#include <ctime>

#include "core_js/builtins/date.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "builtins_internal.h"

namespace core_js::vm {

namespace {

double time_value(const Value& self) { return get_member(self, "__time__").to_number(); }

template <int FIELD>
NativeResult field_reader(const Value& self, std::span<const Value>) {
  return Value::number(make_date::field(self, FIELD));
}

NativeResult get_time(const Value& self, std::span<const Value>) {
  if (!self.is_object()) return Value();
  return obj_get(self, "__time__").value_or(Value());
}

NativeResult get_year(const Value& self, std::span<const Value>) {
  return Value::number(make_date::field(self, 0) - 1900);
}

// A setter of `KIND` takes its arguments in order while they are present and
// not undefined, at most `MAX` of them.
template <int KIND, std::size_t MAX>
NativeResult setter(const Value& self, std::span<const Value> args) {
  std::array<double, 4> values{};
  std::size_t n = 0;
  while (n < MAX && n < args.size() && !args[n].is_undefined()) {
    values[n] = args[n].to_number();
    ++n;
  }
  return Value::number(date_set(self, KIND, std::span<const double>(values.data(), n)));
}

NativeResult set_time(const Value& self, std::span<const Value> args) {
  const double t = arg(args, 0).to_number();
  return Value::number(date_set(self, 0, std::span<const double>(&t, 1)));
}

// setYear: years 0 to 99 mean 1900 to 1999; month and day are kept.
NativeResult set_year(const Value& self, std::span<const Value> args) {
  double y = arg(args, 0).to_number();
  if (y >= 0 && y <= 99) y = 1900 + std::trunc(y);
  return Value::number(date_set(self, 1, std::span<const double>(&y, 1)));
}

NativeResult to_string(const Value& self, std::span<const Value>) {
  return Value::string(date_to_string(time_value(self)));
}
NativeResult to_utc_string(const Value& self, std::span<const Value>) {
  return Value::string(date_to_utc_string(time_value(self)));
}
NativeResult to_iso_string(const Value& self, std::span<const Value>) {
  return Value::string(date_to_iso(time_value(self)));
}
// The toString text "Thu Jan 01 1970 00:00:00 GMT+0000" splits at its fourth
// blank into the date ("Thu Jan 01 1970") and the clock with its zone.
std::pair<std::string, std::string> date_and_clock(double time) {
  const std::string full = date_to_string(time);
  std::size_t cut = 0;
  for (int blanks = 0; blanks < 4; ++blanks) cut = full.find(' ', cut + (blanks > 0 ? 1 : 0));
  return {full.substr(0, cut), full.substr(cut + 1)};
}
NativeResult to_date_string(const Value& self, std::span<const Value>) {
  return Value::string(date_and_clock(time_value(self)).first);
}
NativeResult to_time_string(const Value& self, std::span<const Value>) {
  return Value::string(date_and_clock(time_value(self)).second + " (Coordinated Universal Time)");
}

struct Method {
  std::string_view name;
  NativeFn fn;
};

constexpr Method METHODS[] = {
    {"@@toPrimitive", &date_to_primitive},
    {"getTime", &get_time},
    {"valueOf", &get_time},
    {"getFullYear", &field_reader<0>},
    {"getUTCFullYear", &field_reader<0>},
    {"getMonth", &field_reader<1>},
    {"getUTCMonth", &field_reader<1>},
    {"getDate", &field_reader<2>},
    {"getUTCDate", &field_reader<2>},
    {"getDay", &field_reader<3>},
    {"getUTCDay", &field_reader<3>},
    {"getHours", &field_reader<4>},
    {"getUTCHours", &field_reader<4>},
    {"getMinutes", &field_reader<5>},
    {"getSeconds", &field_reader<6>},
    {"getMilliseconds", &date_get_milliseconds},
    {"getTimezoneOffset", &constant::zero},
    {"toISOString", &to_iso_string},
    {"toJSON", &to_iso_string},
    {"toString", &to_string},
    {"toUTCString", &to_utc_string},
    {"toGMTString", &to_utc_string},
    {"toDateString", &to_date_string},
    {"toTimeString", &to_time_string},
    {"getYear", &get_year},
    {"setYear", &set_year},
    {"toLocaleDateString", &date_locale_date_native},
    {"toLocaleTimeString", &date_locale_time_native},
    {"toLocaleString", &to_string},
    {"setTime", &set_time},
    {"setFullYear", &setter<1, 3>},
    {"setMonth", &setter<2, 2>},
    {"setDate", &setter<3, 1>},
    {"setHours", &setter<4, 4>},
    {"setMinutes", &setter<5, 3>},
    {"setSeconds", &setter<6, 2>},
    {"setMilliseconds", &date_set_milliseconds},
    {"setUTCFullYear", &setter<1, 3>},
    {"setUTCMonth", &setter<2, 2>},
    {"setUTCDate", &setter<3, 1>},
    {"setUTCHours", &setter<4, 4>},
    {"setUTCMinutes", &setter<5, 3>},
    {"setUTCSeconds", &setter<6, 2>},
};
static_assert(std::size(METHODS) == 43);

// Year, month index, day, hours, minutes, seconds, milliseconds.
using Parts = std::array<double, 7>;

}  // namespace

Value make_date_object(double time) {
  BorrowedPairs pairs;
  pairs.reserve(2 + std::size(METHODS));
  pairs.emplace_back("__class__", Value::string("Date"));
  pairs.emplace_back("__time__", Value::number(time));
  for (const Method& m : METHODS) pairs.emplace_back(m.name, Value::native(m.fn));
  return make_object(std::move(pairs));
}

NativeResult date_construct(const Value&, std::span<const Value> args) {
  if (args.empty()) return make_date_object(now_ms());
  if (args.size() == 1) {
    const Value& v = args[0];
    return make_date_object(v.is_str() ? parse_date_str(v.str().view()) : v.to_number());
  }
  Parts parts{0, 0, 1, 0, 0, 0, 0};
  for (std::size_t i = 0; i < args.size() && i < parts.size(); ++i) parts[i] = args[i].to_number();
  return make_date_object(time_from_parts(parts));
}

NativeResult date_call(const Value&, std::span<const Value>) { return Value::string(date_to_string(now_ms())); }

NativeResult date_utc(const Value&, std::span<const Value> args) {
  Parts parts{0, 0, 1, 0, 0, 0, 0};
  for (std::size_t i = 0; i < args.size() && i < parts.size(); ++i)
    if (!args[i].is_undefined()) parts[i] = args[i].to_number();
  return Value::number(time_from_parts(parts));
}

NativeResult date_parse(const Value&, std::span<const Value> args) {
  return Value::number(parse_date_str(arg(args, 0).display_string()));
}

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<double>(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000);
}

}  // namespace core_js::vm
