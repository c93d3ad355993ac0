#pragma once
// Date fields, field changes, date text parsing and the date text forms. All
// calendar work is UTC in the proleptic Gregorian calendar; a time value that is
// NaN reads as 0 (1970-01-01T00:00:00.000Z) everywhere.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// The current time in whole milliseconds since the Unix epoch (0 before it): the
// wall clock plus how far running timers have moved the clock ahead of it.
double now_ms();

// Timers run in virtual time, as fast as the thread can, so the clock a timer's
// callback reads may not yet have reached the time the timer was due. Before a
// callback runs the clock is moved ahead to at least that time (`Date.now()`
// inside `setTimeout(f, 50)` is at least 50 ms after the call, as a debounce
// expects); the clock never goes back.
void advance_clock_to(double ms);

// The calendar fields of a time value in UTC (NaN reads as 0, beyond 64 bits
// saturates): month 1 to 12, weekday 0 (Sunday) to 6.
struct CivilTime {
  std::int64_t year;
  int month, day, weekday, hours, minutes, seconds, ms;
};
CivilTime civil_time(double time);

namespace make_date {
// Field codes: 0 full year, 1 month (0-11), 2 day of month, 3 weekday (0 is
// Sunday), 4 hours, 5 minutes, 6 seconds, 7 milliseconds. The date's time value
// is its `__time__` slot (NaN when absent).
double field(const Value& this_value, int code);
}  // namespace make_date

// The time value of year, month index (rolling into the year), day of month
// (an offset from the first), hours, minutes, seconds and milliseconds, each
// truncated toward zero (NaN gives 0, beyond 64 bits saturates). A time beyond
// the signed 64-bit range of milliseconds is NaN.
double time_from_parts(std::span<const double, 7> parts);

// Changes fields of the date's time value and stores the result in `__time__`
// when `this_value` is an object. Code 0 sets the time value itself (NaN
// without values); codes 1-7 replace, in order: 1 year, month, day; 2 month,
// day; 3 day; 4 hours, minutes, seconds, ms; 5 minutes, seconds, ms; 6 seconds,
// ms; 7 ms. Fields roll over; the arithmetic saturates at the 64-bit range.
double date_set(const Value& this_value, int code, std::span<const double> values);

// "YYYY-MM-DD" with an optional "T" or blank and a clock "hh:mm:ss.fff", UTC;
// NaN for any other layout.
double parse_date_str(std::string_view text);

// "2024-03-15T10:20:30.500Z", "Fri Mar 15 2024 10:20:30 GMT+0000",
// "Fri, 15 Mar 2024 10:20:30 GMT", "3/15/2024", "10:20:30 AM".
std::string date_to_iso(double time);
std::string date_to_string(double time);
std::string date_to_utc_string(double time);
std::string date_to_locale_date_string(double time);
std::string date_to_locale_time_string(double time);

// Natives of date objects: toLocaleDateString, toLocaleTimeString,
// getMilliseconds, setMilliseconds, [Symbol.toPrimitive].
NativeResult date_locale_date_native(const Value& this_value, std::span<const Value> args);
NativeResult date_locale_time_native(const Value& this_value, std::span<const Value> args);
NativeResult date_get_milliseconds(const Value& this_value, std::span<const Value> args);
NativeResult date_set_milliseconds(const Value& this_value, std::span<const Value> args);
NativeResult date_to_primitive(const Value& this_value, std::span<const Value> args);

// A new date object holding the time value (clipped to the valid range, else
// NaN): "__class__" and "__time__".
Value make_date_object(double time);
// The method of Date.prototype by name (its Symbol.toPrimitive as
// "@@toPrimitive"); undefined for any other name.
Value date_method(std::string_view name);
// The Date global's slots and statics: new Date(...), Date(), Date.UTC,
// Date.parse (Date.now is the wall clock's milliseconds).
NativeResult date_construct(const Value& this_value, std::span<const Value> args);
NativeResult date_call(const Value& this_value, std::span<const Value> args);
NativeResult date_utc(const Value& this_value, std::span<const Value> args);
NativeResult date_parse(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
