// Date fields, parsing and text forms, all in UTC. Calendar conversion uses the
// era-based days/civil arithmetic (400-year eras of 146097 days).
#include "core_js/builtins/date.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core_base/text.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

namespace {

using i128 = __int128;
constexpr std::int64_t MS_PER_DAY = 86400000;
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::string_view WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Truncation toward zero into 64 bits: NaN gives 0, out of range the nearest end.
std::int64_t to_i64(double d) {
  // NaN has to go first: it fails both range comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(d)) return 0;
  // The bound is 2^63 written as a double, because I64_MAX itself has no exact double. The lower
  // test is strict since -2^63 is exact and fits.
  if (d >= 9223372036854775808.0) return I64_MAX;
  if (d < -9223372036854775808.0) return I64_MIN;
  return static_cast<std::int64_t>(d);
}

// C++ division truncates toward zero, so an inexact quotient of operands with different signs is
// lowered by one. For -1 ms over MS_PER_DAY, q is 0 and the result is -1, the day before the
// epoch.
template <typename T>
T floor_div(T a, T b) {
  T q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of y-m-d (m 1..12; d may run past the month).
i128 days_from_civil(i128 y, int m, i128 d) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day falls at the very end of its year.
  y -= m <= 2;
  i128 era = floor_div<i128>(y, 400);
  i128 yoe = y - era * 400;
  // With March as month 0, (153 * mp + 2) / 5 is the number of days before month mp: 0 for March,
  // 31 for April, 61 for May.
  i128 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  i128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 itself, era 4 gives
  // 584388 and doe is 135080, which add up to 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

// Calendar fields already in range, as split produces them. The month counts from 1 here but from
// 0 in Wide, so moving between the two needs the shift by one.
struct Fields {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
  // 0 is Sunday, the index into WEEKDAYS.
  int weekday;
  int hours, minutes, seconds, ms;
};

// The inverse of days_from_civil plus the time of day. A NaN time becomes 0 in to_i64 and splits
// as 1970-01-01, so a caller that must report an invalid date has to test for NaN before calling.
Fields split(double time) {
  std::int64_t t = to_i64(time);
  std::int64_t days = floor_div<std::int64_t>(t, MS_PER_DAY);
  std::int64_t tod = t % MS_PER_DAY;  // days * MS_PER_DAY may not fit at the ends
  // The remainder takes the sign of t, while days was rounded down. For t = -1, days is -1 and tod
  // becomes 86399999, which reads as 23:59:59.999 on 1969-12-31.
  if (tod < 0) tod += MS_PER_DAY;
  std::int64_t z = days + 719468;
  std::int64_t era = floor_div<std::int64_t>(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Taking out the leap days first keeps the division by 365 from running into the next year. On
  // day 1460, the leap day closing the first four years, 1460 / 365 would give 4, but 1459 / 365
  // gives the right 3.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month formula of days_from_civil: doy 31 gives 157 / 153 = 1, which is April, and
  // the day below comes out as 31 - 31 + 1 = 1.
  std::int64_t mp = (5 * doy + 2) / 153;
  Fields f{};
  f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a March-based year, so they belong to the next calendar year.
  f.year = yoe + era * 400 + (f.month <= 2);
  // days % 7 lies in -6..6, and adding 11 makes it positive while placing day 0 at 4. Day -1 gives
  // 10 % 7 = 3, a Wednesday.
  f.weekday = static_cast<int>(((days % 7) + 11) % 7);  // day 0 was a Thursday
  f.hours = static_cast<int>(tod / 3600000);
  f.minutes = static_cast<int>(tod / 60000 % 60);
  f.seconds = static_cast<int>(tod / 1000 % 60);
  f.ms = static_cast<int>(tod % 1000);
  return f;
}

// Fields as 64-bit integers; month counted from 0 and rolled into the year, day
// an offset from the first of the month. Computed in 128 bits, saturated to 64.
struct Wide {
  i128 year, month0, day, hours, minutes, seconds, ms;
};

// The time of the fields in 128 bits: 64-bit fields cannot overflow it.
i128 wide_time(const Wide& w) {
  // Rounding down lets a negative month borrow from the year: month0 -1 becomes December of the
  // year before, and 14 becomes March of the year after.
  i128 year = w.year + floor_div<i128>(w.month0, 12);
  int month = static_cast<int>(w.month0 - floor_div<i128>(w.month0, 12) * 12) + 1;
  // The day and clock fields are plain offsets from the first of the month, so values past their
  // usual range carry over by themselves: day 0 is the last day of the month before, hour 24 is
  // midnight of the next day.
  return (days_from_civil(year, month, 1) + w.day - 1) * MS_PER_DAY + w.hours * 3600000 + w.minutes * 60000 +
         w.seconds * 1000 + w.ms;
}

// The time of the fields, saturated to the 64-bit range.
double compose(const Wide& w) {
  i128 t = wide_time(w);
  if (t > I64_MAX) t = I64_MAX;
  if (t < I64_MIN) t = I64_MIN;
  return static_cast<double>(static_cast<std::int64_t>(t));
}

double time_of(const Value& v) { return get_member(v, "__time__").to_number(); }

// The width is a minimum, so longer numbers are kept whole. The zeros go in front of whatever
// to_chars wrote, a minus sign included, which is why date_to_iso writes the sign itself and
// passes a positive year.
void append_padded(std::string& out, std::int64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (auto n = r.ptr - buf; n < width; ++n) out += '0';
  out.append(buf, r.ptr);
}

void append_clock(std::string& out, const Fields& f) {
  append_padded(out, f.hours, 2);
  out += ':';
  append_padded(out, f.minutes, 2);
  out += ':';
  append_padded(out, f.seconds, 2);
}

// "Fri Mar 15 2024 10:20:30", or with the day first "Fri, 15 Mar 2024 10:20:30".
enum class DayFirst : bool { No, Yes };
std::string weekday_date_clock(const Fields& f, DayFirst day_first) {
  std::string out(WEEKDAYS[f.weekday]);
  if (day_first == DayFirst::Yes) {
    out += ", ";
    append_padded(out, f.day, 2);
    out += ' ';
    out += MONTHS[f.month - 1];
  } else {
    // date_and_clock in date.cpp cuts this form at its fourth blank to part the date from the
    // clock, so the number of blanks before the clock must stay at four.
    out += ' ';
    out += MONTHS[f.month - 1];
    out += ' ';
    append_padded(out, f.day, 2);
  }
  out += ' ';
  out += std::to_string(f.year);
  out += ' ';
  append_clock(out, f);
  return out;
}

// A decimal integer with an optional sign that fits in 64 bits.
std::optional<std::int64_t> read_int(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Only one sign is taken: "+-5", a lone sign and an empty text all give no value.
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  // Read as unsigned so that 2^63, the magnitude of I64_MIN, can be held before the sign is
  // applied.
  std::uint64_t u = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), u);
  // The whole text must be digits, so "12a" is refused rather than read as 12.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (neg ? u > static_cast<std::uint64_t>(I64_MAX) + 1 : u > static_cast<std::uint64_t>(I64_MAX)) return std::nullopt;
  // The unsigned subtraction wraps, where negating a signed value would overflow for I64_MIN.
  return neg ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
}

// Gives at least one piece, even for an empty text, and keeps the empty pieces between
// neighbouring separators. The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_at(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t k = s.find(sep);
    out.push_back(s.substr(0, k));
    if (k == std::string_view::npos) return out;
    s.remove_prefix(k + 1);
  }
}

// The first three characters (code points) of a fraction padded with zeros.
std::int64_t read_millis(std::string_view fraction) {
  std::size_t end = 0;
  int chars = 0;
  while (end < fraction.size() && chars < 3) {
    unsigned char c = static_cast<unsigned char>(fraction[end]);
    // The lead byte tells the length of a UTF-8 character. A sequence cut short at the end can
    // push end past the text, hence the std::min below.
    end += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  std::string digits(fraction.substr(0, std::min(end, fraction.size())));
  // The digits are a decimal fraction, so zeros are added on the right: "5" becomes 500 ms, while
  // "123456" was already cut to 123.
  for (; chars < 3; ++chars) digits += '0';
  return read_int(digits).value_or(0);
}

// Fills only the clock fields of w. A missing piece leaves its slot as the caller set it, so
// "10:20" keeps the zero seconds from parse_date_str, and a piece that is no integer is stored as
// 0.
void read_clock(std::string_view time, Wide& w) {
  while (time.ends_with('Z')) time.remove_suffix(1);
  std::size_t dot = time.find('.');
  std::string_view clock = time.substr(0, dot);
  auto pieces = split_at(clock, ':');
  i128* slots[] = {&w.hours, &w.minutes, &w.seconds};
  for (std::size_t k = 0; k < 3 && k < pieces.size(); ++k) *slots[k] = read_int(pieces[k]).value_or(0);
  if (dot != std::string_view::npos && dot + 1 < time.size()) w.ms = read_millis(time.substr(dot + 1));
}

}  // namespace

CivilTime civil_time(double time) {
  const Fields f = split(time);
  return {f.year, f.month, f.day, f.weekday, f.hours, f.minutes, f.seconds, f.ms};
}

namespace make_date {
// The codes follow the field_reader numbers in date.cpp: 0 is the year and 3 the weekday. They
// differ from the codes of date_set, where 1 is the year. The month is handed out counted from 0,
// as scripts expect it.
double field(const Value& this_value, int code) {
  Fields f = split(time_of(this_value));
  switch (code) {
    case 0: return static_cast<double>(f.year);
    case 1: return f.month - 1;
    case 2: return f.day;
    case 3: return f.weekday;
    case 4: return f.hours;
    case 5: return f.minutes;
    case 6: return f.seconds;
    default: return f.ms;
  }
}
}  // namespace make_date

double time_from_parts(std::span<const double, 7> parts) {
  const Wide w{to_i64(parts[0]), to_i64(parts[1]), to_i64(parts[2]), to_i64(parts[3]),
               to_i64(parts[4]), to_i64(parts[5]), to_i64(parts[6])};
  const i128 t = wide_time(w);
  // Out of range gives NaN here, where compose would saturate to the nearest end.
  if (t > I64_MAX || t < I64_MIN) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(static_cast<std::int64_t>(t));
}

// Replaces consecutive fields, starting at the one code names, and keeps the rest from the stored
// time. The result is written to the object unclipped; the setters in date.cpp then store it again
// through time_clip.
double date_set(const Value& this_value, int code, std::span<const double> values) {
  double result;
  if (code == 0) {
    result = values.empty() ? std::numeric_limits<double>::quiet_NaN() : values[0];
  } else {
    // The fields come from the object, not from an argument, so the setters in date.cpp write back
    // the time they read before converting arguments. A stored NaN splits as the epoch, which is
    // how setFullYear revives an invalid date.
    Fields f = split(time_of(this_value));
    Wide w{f.year, f.month - 1, f.day, f.hours, f.minutes, f.seconds, f.ms};
    i128* order[] = {&w.year, &w.month0, &w.day, &w.hours, &w.minutes, &w.seconds, &w.ms};
    // The first field each code replaces: 1 year, 2 month, 3 day, 4 hours, ...
    std::size_t first = static_cast<std::size_t>(std::clamp(code, 1, 7) - 1);
    // For code 4 with values 10 and 30, first is 3, so hours and minutes are replaced while
    // seconds and milliseconds stay. Values past the last field are ignored.
    for (std::size_t k = 0; k < values.size() && first + k < 7; ++k) *order[first + k] = to_i64(values[k]);
    result = compose(w);
  }
  if (this_value.is_object()) obj_set(*this_value.props().borrow_mut(), std::string_view("__time__"), Value::number(result));
  return result;
}

double parse_date_str(std::string_view text) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  text = core_base::trim_white_space(text);
  std::size_t sep = text.find_first_of("T ");
  std::string_view date = text.substr(0, sep);
  auto pieces = split_at(date, '-');
  // The slash forms browsers also read: "MM/DD/YYYY" and "YYYY/MM/DD" (as
  // table sorters and date pickers write dates).
  bool month_first = false;
  if (pieces.size() < 3) {
    pieces = split_at(date, '/');
    if (pieces.size() != 3) return NaN;
    // A first piece of at most two characters is taken as the month: "03/15/2024" has its year in
    // pieces[2], "2024/03/15" in pieces[0].
    month_first = pieces[0].size() <= 2;
  }
  if (pieces.size() < 3) return NaN;
  auto year = read_int(pieces[month_first ? 2 : 0]);
  auto month = read_int(pieces[month_first ? 0 : 1]);
  auto day = read_int(pieces[month_first ? 1 : 2]);
  // An unreadable date part makes the whole text invalid, unlike a clock piece, which read_clock
  // turns into 0.
  if (!year || !month || !day) return NaN;
  // Widened before the subtraction, since read_int may return I64_MIN and one less would not fit
  // in 64 bits.
  Wide w{*year, i128(*month) - 1, *day, 0, 0, 0, 0};
  if (sep != std::string_view::npos) read_clock(text.substr(sep + 1), w);
  return compose(w);
}

std::string date_to_iso(double time) {
  Fields f = split(time);
  std::string out;
  if (f.year < 0) {
    out += '-';
    append_padded(out, -f.year, 3);  // width 4 counting the sign
  } else {
    append_padded(out, f.year, 4);
  }
  out += '-';
  append_padded(out, f.month, 2);
  out += '-';
  append_padded(out, f.day, 2);
  out += 'T';
  append_clock(out, f);
  out += '.';
  append_padded(out, f.ms, 3);
  out += 'Z';
  return out;
}

std::string date_to_string(double time) { return weekday_date_clock(split(time), DayFirst::No) + " GMT+0000"; }

std::string date_to_utc_string(double time) { return weekday_date_clock(split(time), DayFirst::Yes) + " GMT"; }

std::string date_to_locale_date_string(double time) {
  Fields f = split(time);
  return std::to_string(f.month) + "/" + std::to_string(f.day) + "/" + std::to_string(f.year);
}

std::string date_to_locale_time_string(double time) {
  Fields f = split(time);
  // Hours 0 and 12 both show as 12, so midnight is "12:00:00 AM", noon "12:00:00 PM" and hour 13
  // is 1 PM.
  int hour12 = f.hours % 12 == 0 ? 12 : f.hours % 12;
  std::string out = std::to_string(hour12);
  out += ':';
  append_padded(out, f.minutes, 2);
  out += ':';
  append_padded(out, f.seconds, 2);
  out += f.hours < 12 ? " AM" : " PM";
  return out;
}

NativeResult date_locale_date_native(const Value& this_value, std::span<const Value>) {
  return Value::string(date_to_locale_date_string(time_of(this_value)));
}

NativeResult date_locale_time_native(const Value& this_value, std::span<const Value>) {
  return Value::string(date_to_locale_time_string(time_of(this_value)));
}

NativeResult date_get_milliseconds(const Value& this_value, std::span<const Value>) {
  return Value::number(make_date::field(this_value, 7));
}

NativeResult date_set_milliseconds(const Value& this_value, std::span<const Value> args) {
  if (args.empty() || args[0].is_undefined()) return Value::number(date_set(this_value, 7, {}));
  double ms = args[0].to_number();
  return Value::number(date_set(this_value, 7, std::span<const double>(&ms, 1)));
}

// Only the hint "number" yields the stored time value; a missing hint or another one yields the
// text. It reads the time directly, without calling the object's valueOf or toString as
// ordinary_to_primitive in date.cpp does.
NativeResult date_to_primitive(const Value& this_value, std::span<const Value> args) {
  if (!args.empty() && args[0].is_str() && args[0].str().view() == "number") return get_member(this_value, "__time__");
  return Value::string(date_to_string(time_of(this_value)));
}

}  // namespace core_js::vm
