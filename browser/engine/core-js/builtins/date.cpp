// The Date global and date objects (ECMAScript 21.4), in UTC only: a date
// object carries its time value in "__time__"; its methods live on
// Date.prototype (date_method hands them out by name). A method called on
// anything but a date object throws a TypeError; an invalid date (NaN time)
// reads NaN from every field and "Invalid Date" as text.
#include <array>
#include <cmath>
#include <ctime>

#include "core_js/builtins/date.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "core_js/values/native_conversions.h"
#include "builtins_internal.h"

namespace core_js::vm {

namespace {

constexpr double NOT_A_TIME = std::numeric_limits<double>::quiet_NaN();

double time_value(const Value& self) { return get_member(self, "__time__").to_number(); }

bool is_date(const Value& v) { return v.is_object() && class_slot_is(&*v.props().borrow(), "Date"); }

NativeResult not_a_date() { return std::unexpected(error_value("TypeError", "this is not a Date object.")); }

// The time value limit of ECMAScript's TimeClip: 8.64e15 ms either side of the epoch.
double time_clip(double t) {
  if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return NOT_A_TIME;
  return std::trunc(t) + 0.0;
}

// Every date method checks its receiver first.
template <NativeResult (*F)(const Value&, std::span<const Value>)>
NativeResult on_date(const Value& self, std::span<const Value> args) {
  if (!is_date(self)) return not_a_date();
  return F(self, args);
}

template <int FIELD>
NativeResult field_reader(const Value& self, std::span<const Value>) {
  if (std::isnan(time_value(self))) return Value::number(NOT_A_TIME);
  return Value::number(make_date::field(self, FIELD));
}

NativeResult get_time(const Value& self, std::span<const Value>) {
  return obj_get(self, "__time__").value_or(Value());
}

NativeResult get_timezone_offset(const Value& self, std::span<const Value>) {
  return Value::number(std::isnan(time_value(self)) ? NOT_A_TIME : 0.0);
}

NativeResult get_year(const Value& self, std::span<const Value>) {
  if (std::isnan(time_value(self))) return Value::number(NOT_A_TIME);
  return Value::number(make_date::field(self, 0) - 1900);
}

// Stores the new time value (clipped) and returns it.
double store_time(const Value& self, double t) {
  const double clipped = time_clip(t);
  obj_set(*self.props().borrow_mut(), std::string_view("__time__"), Value::number(clipped));
  return clipped;
}

// A setter of `KIND` converts its arguments in order while they are present,
// at most `MAX` of them (the first always, as undefined when missing). An
// invalid date stays invalid, except that setFullYear starts from +0; any
// argument that is not finite makes the date invalid.
// The time value is read before the arguments are converted: what their
// valueOf does to the date is overwritten.
template <int KIND, std::size_t MAX>
NativeResult setter(const Value& self, std::span<const Value> args) {
  const double t = time_value(self);
  std::array<double, 4> values{};
  const std::size_t n = std::max<std::size_t>(1, std::min(MAX, args.size()));
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) {
    auto number = conv::to_number(arg(args, i));
    if (!number) return std::unexpected(std::move(number.error()));
    values[i] = *number;
    finite = finite && std::isfinite(values[i]);
  }
  if ((KIND != 1 && std::isnan(t)) || !finite) return Value::number(store_time(self, NOT_A_TIME));
  store_time(self, t);
  return Value::number(store_time(self, date_set(self, KIND, std::span<const double>(values.data(), n))));
}

NativeResult set_time(const Value& self, std::span<const Value> args) {
  auto t = conv::to_number(arg(args, 0));
  if (!t) return std::unexpected(std::move(t.error()));
  return Value::number(store_time(self, *t));
}

// setYear: years 0 to 99 mean 1900 to 1999; month and day are kept.
NativeResult set_year(const Value& self, std::span<const Value> args) {
  const double t = time_value(self);
  auto number = conv::to_number(arg(args, 0));
  if (!number) return std::unexpected(std::move(number.error()));
  double y = *number;
  if (std::isnan(y)) return Value::number(store_time(self, NOT_A_TIME));
  store_time(self, t);
  if (y >= 0 && y <= 99) y = 1900 + std::trunc(y);
  return Value::number(store_time(self, date_set(self, 1, std::span<const double>(&y, 1))));
}

// A text form of the time value, "Invalid Date" for an invalid one.
template <std::string (*FORM)(double)>
NativeResult text_form(const Value& self, std::span<const Value>) {
  const double t = time_value(self);
  if (std::isnan(t)) return Value::string("Invalid Date");
  return Value::string(FORM(t));
}

NativeResult to_iso_string(const Value& self, std::span<const Value>) {
  const double t = time_value(self);
  if (std::isnan(t)) return std::unexpected(error_value("RangeError", "Invalid time value"));
  return Value::string(date_to_iso(t));
}

// toJSON is generic: null for a non-finite time value, else the result of
// calling the receiver's toISOString.
NativeResult to_json(const Value& self, std::span<const Value>) {
  if (self.is_nullish()) return std::unexpected(error_value("TypeError", "Date.prototype.toJSON called on null or undefined"));
  auto prim = conv::to_primitive(self, "number");
  if (!prim) return prim;
  if (prim->is_number() && !std::isfinite(prim->as_number())) return Value::null();
  auto method = conv::get(self, "toISOString");
  if (!method) return method;
  if (!is_callable(*method)) return std::unexpected(error_value("TypeError", "toISOString is not a function"));
  return conv::call(*method, self, {});
}

// The toString text "Thu Jan 01 1970 00:00:00 GMT+0000" splits at its fourth
// blank into the date ("Thu Jan 01 1970") and the clock with its zone.
std::pair<std::string, std::string> date_and_clock(double time) {
  const std::string full = date_to_string(time);
  std::size_t cut = 0;
  for (int blanks = 0; blanks < 4; ++blanks) cut = full.find(' ', cut + (blanks > 0 ? 1 : 0));
  return {full.substr(0, cut), full.substr(cut + 1)};
}
std::string date_part(double time) { return date_and_clock(time).first; }
std::string time_part(double time) { return date_and_clock(time).second + " (Coordinated Universal Time)"; }

// OrdinaryToPrimitive (ECMAScript 7.1.1.1): the receiver's valueOf and
// toString, in the hint's order; the first primitive result.
NativeResult ordinary_to_primitive(const Value& self, std::string_view hint) {
  const std::string_view names[] = {hint == "string" ? "toString" : "valueOf", hint == "string" ? "valueOf" : "toString"};
  for (std::string_view name : names) {
    auto method = conv::get(self, name);
    if (!method) return method;
    if (!is_callable(*method)) continue;
    auto r = conv::call(*method, self, {});
    if (!r || !conv::runs_script(*r)) return r;
  }
  return std::unexpected(error_value("TypeError", "Cannot convert object to primitive value"));
}

NativeResult to_primitive(const Value& self, std::span<const Value> args) {
  if (!self.is_object() && !self.is_array() && !self.is_function())
    return std::unexpected(error_value("TypeError", "Date.prototype[Symbol.toPrimitive] called on non-object"));
  const Value hint = arg(args, 0);
  if (!hint.is_str() || (hint.str().view() != "number" && hint.str().view() != "string" && hint.str().view() != "default"))
    return std::unexpected(error_value("TypeError", "Invalid hint: " + hint.display_string()));
  return ordinary_to_primitive(self, hint.str().view() == "number" ? "number" : "string");
}

struct Method {
  std::string_view name;
  NativeFn fn;
};

constexpr Method METHODS[] = {
    {"@@toPrimitive", &to_primitive},
    {"getTime", &on_date<&get_time>},
    {"valueOf", &on_date<&get_time>},
    {"getFullYear", &on_date<&field_reader<0>>},
    {"getUTCFullYear", &on_date<&field_reader<0>>},
    {"getMonth", &on_date<&field_reader<1>>},
    {"getUTCMonth", &on_date<&field_reader<1>>},
    {"getDate", &on_date<&field_reader<2>>},
    {"getUTCDate", &on_date<&field_reader<2>>},
    {"getDay", &on_date<&field_reader<3>>},
    {"getUTCDay", &on_date<&field_reader<3>>},
    {"getHours", &on_date<&field_reader<4>>},
    {"getUTCHours", &on_date<&field_reader<4>>},
    {"getMinutes", &on_date<&field_reader<5>>},
    {"getUTCMinutes", &on_date<&field_reader<5>>},
    {"getSeconds", &on_date<&field_reader<6>>},
    {"getUTCSeconds", &on_date<&field_reader<6>>},
    {"getMilliseconds", &on_date<&field_reader<7>>},
    {"getUTCMilliseconds", &on_date<&field_reader<7>>},
    {"getTimezoneOffset", &on_date<&get_timezone_offset>},
    {"toISOString", &on_date<&to_iso_string>},
    {"toJSON", &to_json},
    {"toString", &on_date<&text_form<&date_to_string>>},
    {"toUTCString", &on_date<&text_form<&date_to_utc_string>>},
    {"toGMTString", &on_date<&text_form<&date_to_utc_string>>},
    {"toDateString", &on_date<&text_form<&date_part>>},
    {"toTimeString", &on_date<&text_form<&time_part>>},
    {"getYear", &on_date<&get_year>},
    {"setYear", &on_date<&set_year>},
    {"toLocaleDateString", &on_date<&text_form<&date_to_locale_date_string>>},
    {"toLocaleTimeString", &on_date<&text_form<&date_to_locale_time_string>>},
    {"toLocaleString", &on_date<&text_form<&date_to_string>>},
    {"setTime", &on_date<&set_time>},
    {"setFullYear", &on_date<&setter<1, 3>>},
    {"setMonth", &on_date<&setter<2, 2>>},
    {"setDate", &on_date<&setter<3, 1>>},
    {"setHours", &on_date<&setter<4, 4>>},
    {"setMinutes", &on_date<&setter<5, 3>>},
    {"setSeconds", &on_date<&setter<6, 2>>},
    {"setMilliseconds", &on_date<&setter<7, 1>>},
    {"setUTCFullYear", &on_date<&setter<1, 3>>},
    {"setUTCMonth", &on_date<&setter<2, 2>>},
    {"setUTCDate", &on_date<&setter<3, 1>>},
    {"setUTCHours", &on_date<&setter<4, 4>>},
    {"setUTCMinutes", &on_date<&setter<5, 3>>},
    {"setUTCSeconds", &on_date<&setter<6, 2>>},
    {"setUTCMilliseconds", &on_date<&setter<7, 1>>},
};
static_assert(std::size(METHODS) == 47);

// Year, month index, day, hours, minutes, seconds, milliseconds.
using Parts = std::array<double, 7>;

// The parts the Date constructor and Date.UTC read from their arguments, each
// converted by ToNumber in order (every argument, even past the seventh).
std::expected<Parts, Value> date_parts(std::span<const Value> args) {
  Parts parts{0, 0, 1, 0, 0, 0, 0};
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto n = conv::to_number(args[i]);
    if (!n) return std::unexpected(std::move(n.error()));
    if (i < parts.size()) parts[i] = *n;
  }
  return parts;
}

}  // namespace

Value make_date_object(double time) {
  return make_object(BorrowedPairs{{"__class__", Value::string("Date")}, {"__time__", Value::number(time_clip(time))}});
}

Value date_method(std::string_view name) {
  for (const Method& m : METHODS) {
    if (m.name == name) return Value::native(m.fn);
  }
  return Value();
}

NativeResult date_construct(const Value&, std::span<const Value> args) {
  if (args.empty()) return make_date_object(now_ms());
  if (args.size() == 1) {
    if (is_date(args[0])) return make_date_object(time_value(args[0]));
    auto v = conv::to_primitive(args[0], "default");
    if (!v) return v;
    if (v->is_str()) return make_date_object(parse_date_str(v->str().view()));
    auto t = conv::to_number(*v);
    if (!t) return std::unexpected(std::move(t.error()));
    return make_date_object(*t);
  }
  auto parts = date_parts(args);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return make_date_object(time_from_parts(*parts));
}

NativeResult date_call(const Value&, std::span<const Value>) { return Value::string(date_to_string(now_ms())); }

NativeResult date_utc(const Value&, std::span<const Value> args) {
  auto parts = date_parts(args);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return Value::number(time_from_parts(*parts));
}

NativeResult date_parse(const Value&, std::span<const Value> args) {
  auto text = conv::to_string(arg(args, 0));
  if (!text) return text;
  return Value::number(parse_date_str(text->str().view()));
}

namespace {

// Whole milliseconds the clock runs ahead of the wall clock (advance_clock_to).
thread_local double CLOCK_AHEAD_MS = 0;

}  // namespace

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<double>(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000) + CLOCK_AHEAD_MS;
}

void advance_clock_to(double ms) {
  const double behind = ms - now_ms();
  if (behind > 0 && std::isfinite(behind)) CLOCK_AHEAD_MS += std::ceil(behind);
}

}  // namespace core_js::vm
