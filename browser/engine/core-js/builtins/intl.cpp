// The fixed-locale Intl: number text (American English, Latin digits), the
// six formatter kinds and their instances, all in UTC; plural rules follow the
// requested locale's language.
#include "core_js/builtins/intl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core_js/builtins/date.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::intl {

// Lays out a number as American English text. Printing with max_fraction digits does the rounding,
// then trailing zeros go and zeros are added back up to min_fraction. With 1234.5, a minimum of 2
// and a maximum of 3, the printed "1234.500" is cut to "1234" and "5", and comes out as
// "1,234.50".
std::string format_number(double x, int min_fraction, int max_fraction) {
  if (std::isnan(x)) return "NaN";
  // The infinity sign, written as its UTF-8 bytes.
  if (std::isinf(x)) return x > 0 ? "\xE2\x88\x9E" : "-\xE2\x88\x9E";
  // The upper limit of 20 also protects the buffer below: 309 integer digits, the point and 20
  // fraction digits come to 330 characters, within its 400.
  max_fraction = std::clamp(max_fraction, 0, 20);
  min_fraction = std::clamp(min_fraction, 0, 20);
  // Fixed notation of the exact value: up to 309 integer digits.
  std::vector<char> buf(400);
  // The magnitude alone is printed, so that the grouping below counts digits and never a minus
  // sign; the sign is put back when out is started.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, max_fraction);
  std::string_view text(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  // With max_fraction 0 there is no point in the text. The npos test is needed because point + 1
  // would otherwise wrap to 0 and take the whole number as the fraction.
  std::string fraction(point == std::string_view::npos ? std::string_view() : text.substr(point + 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // Padding looks at min_fraction alone, so a minimum above the maximum would win here. nf_format
  // lowers its minimum to the maximum before calling.
  if (fraction.size() < static_cast<std::size_t>(min_fraction)) fraction.resize(static_cast<std::size_t>(min_fraction), '0');
  std::string out = x < 0 ? "-" : "";
  for (std::size_t k = 0; k < whole.size(); ++k) {
    // A comma goes in where the digits still to come are a multiple of three. For "1234" that is
    // at k = 1, with 3 left; k > 0 prevents a leading comma in "123".
    if (k > 0 && (whole.size() - k) % 3 == 0) out += ',';
    out += whole[k];
  }
  if (!fraction.empty()) out += '.' + fraction;
  return out;
}

}  // namespace core_js::intl

namespace core_js::intl {

namespace {

using vm::BorrowedPairs;

constexpr std::string_view MONTH_NAMES[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

// Gives a default Value for an argument that was not passed, so the natives can read by position
// without checking the count.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Reads back the options that make_instance stored on the instance. The format methods therefore
// depend on being called with their instance as self.
Value options_of(const Value& self) { return vm::get_member(self, "__intl_opts__"); }

// A fraction-digit option: a number of at least 0, truncated (saturating).
std::optional<int> digits_option(const Value& options, std::string_view name) {
  const Value v = vm::get_member(options, name);
  // Written as a negated >= so that NaN, which fails every comparison, is refused along with
  // negative numbers.
  if (!v.is_number() || !(v.as_number() >= 0)) return std::nullopt;
  // The cap is applied while the value is still a double, because converting a double beyond the
  // int range is undefined behaviour.
  return static_cast<int>(std::min(v.as_number(), 2147483647.0));
}

// Truncation toward zero into 64 bits: NaN gives 0, beyond the range the nearest end.
std::int64_t to_i64(double d) {
  if (std::isnan(d)) return 0;
  // The bound is 2^63, which a double holds exactly, while the largest 64-bit integer, 2^63 - 1,
  // is not representable. Hence >= here: 2^63 itself is already out of range for the cast below.
  if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Pads minutes and seconds, 7 to "07". It expects a value that is not negative.
std::string two_digits(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The shortest text that reads back as the same double ("1.5"); "NaN", "inf".
std::string shortest_text(double a) {
  if (std::isnan(a)) return "NaN";
  if (std::isinf(a)) return "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// As with the other constructors that only call make_instance, the locale in argument 0 is not
// read; the options in argument 1 are kept on the instance, next to the native that does the work.
NativeResult construct_collator(const Value&, std::span<const Value> args) {
  return make_instance(arg(args, 1), "compare", &collator_compare);
}
NativeResult construct_list_format(const Value&, std::span<const Value> args) {
  return make_instance(arg(args, 1), "format", &list_format);
}
NativeResult construct_number_format(const Value&, std::span<const Value> args) {
  return make_instance(arg(args, 1), "format", &nf_format);
}
NativeResult construct_date_time_format(const Value&, std::span<const Value> args) {
  return make_instance(arg(args, 1), "format", &dtf_format);
}
NativeResult construct_relative_time_format(const Value&, std::span<const Value> args) {
  return make_instance(arg(args, 1), "format", &rtf_format);
}
// ---- PluralRules: the cardinal plural categories of the locale's language, as
// the CLDR rules give them, for the languages below; any other language takes
// the English rule.

enum class PluralRule { English, OtherOnly, French, Portuguese, Hindi, Danish, Spanish, Polish, Russian, Czech,
                        Arabic, Hebrew, Lithuanian, Latvian, Romanian, Croatian };

// One row of the lookup table: a language subtag and the rule that its numbers follow.
struct LanguageRule {
  std::string_view language;
  PluralRule rule;
};

// Keys must be lower case, since plural_rule_of lowers the requested language before comparing.
// Languages that share a rule each have their own row, and "pt" here stands for Portuguese outside
// Portugal.
constexpr LanguageRule LANGUAGE_RULES[] = {
    {"ja", PluralRule::OtherOnly}, {"zh", PluralRule::OtherOnly}, {"ko", PluralRule::OtherOnly},
    {"th", PluralRule::OtherOnly}, {"vi", PluralRule::OtherOnly}, {"id", PluralRule::OtherOnly},
    {"ms", PluralRule::OtherOnly}, {"fr", PluralRule::French},    {"pt", PluralRule::Portuguese},
    {"hi", PluralRule::Hindi},     {"bn", PluralRule::Hindi},     {"fa", PluralRule::Hindi},
    {"da", PluralRule::Danish},    {"es", PluralRule::Spanish},   {"it", PluralRule::Spanish},
    {"ca", PluralRule::Spanish},   {"pl", PluralRule::Polish},    {"ru", PluralRule::Russian},
    {"uk", PluralRule::Russian},   {"be", PluralRule::Russian},   {"cs", PluralRule::Czech},
    {"sk", PluralRule::Czech},     {"ar", PluralRule::Arabic},    {"he", PluralRule::Hebrew},
    {"lt", PluralRule::Lithuanian}, {"lv", PluralRule::Latvian},  {"ro", PluralRule::Romanian},
    {"hr", PluralRule::Croatian},  {"sr", PluralRule::Croatian},  {"bs", PluralRule::Croatian},
};

// The requested locale: the first argument, or the first entry of a list;
// "en-US" without one.
std::string requested_locale(const Value& locales) {
  Value first = locales;
  if (locales.is_array()) {
    // The borrow ends with this block; the entry is copied into first, so it can be used
    // afterwards.
    auto list = locales.array_data().borrow();
    first = list->empty() ? Value() : (*list)[0];
  }
  // An empty string, or an entry that is not a string, gets the same default as a missing locale.
  if (!first.is_str() || first.str().view().empty()) return "en-US";
  return std::string(first.str().view());
}

// Picks the rule from the language part of a locale, ignoring the region except for Portuguese:
// "fr-CA" gives French, while "pt-PT" gives the Spanish rule and "pt-BR" the Portuguese one.
PluralRule plural_rule_of(std::string_view locale) {
  // Without a separator find_first_of gives npos, and substr then keeps the whole text, so a bare
  // "ru" works too.
  std::string language(locale.substr(0, locale.find_first_of("-_")));
  for (char& c : language)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // European Portuguese counts as English does, with the same "many" as Spanish.
  if (language == "pt" && locale.size() > 3 && (locale.substr(3) == "PT" || locale.substr(3) == "pt"))
    return PluralRule::Spanish;
  for (const LanguageRule& r : LANGUAGE_RULES)
    if (r.language == language) return r.rule;
  return PluralRule::English;
}

// The categories a rule can give, in the order node lists them (alphabetical,
// "other" last).
std::vector<std::string_view> plural_categories(PluralRule rule) {
  // These lists must agree with what plural_category can return for the same rule; a new category
  // or rule has to be added in both functions.
  switch (rule) {
    case PluralRule::OtherOnly: return {"other"};
    case PluralRule::French:
    case PluralRule::Portuguese:
    case PluralRule::Spanish: return {"many", "one", "other"};
    case PluralRule::Polish:
    case PluralRule::Russian:
    case PluralRule::Czech:
    case PluralRule::Lithuanian: return {"few", "many", "one", "other"};
    case PluralRule::Arabic: return {"few", "many", "one", "two", "zero", "other"};
    case PluralRule::Hebrew: return {"one", "two", "other"};
    case PluralRule::Latvian: return {"one", "zero", "other"};
    case PluralRule::Romanian:
    case PluralRule::Croatian: return {"few", "one", "other"};
    // English, Hindi and Danish end up here.
    default: return {"one", "other"};
  }
}

// The operands of a number as Intl writes it by default (at most three
// fraction digits): the integer digits i (the last 18 of them), the count of
// fraction digits v and the fraction digits f, both without trailing zeros.
struct PluralOperands {
  std::uint64_t i = 0;
  int v = 0;
  std::uint64_t f = 0;
};

// Takes the operands from printed digits instead of arithmetic, so that they match the text a
// reader would see. For 1.5 the text is "1.500", giving i = 1, v = 1 and f = 5.
PluralOperands plural_operands(double x) {
  PluralOperands o;
  // NaN and the infinities print as letters, which the digit loops below cannot read, so they keep
  // the zero operands.
  if (!std::isfinite(x)) return o;
  char buf[400];
  // Rounding to three digits comes before any test: 1.0004 prints as "1.000", has v = 0 after the
  // zeros are dropped, and counts as a plain 1. The sign is dropped as well, so -1 is classed as 1
  // is.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, 3);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Eighteen digits fit in 64 bits, so the sum below cannot overflow. The last digits are the ones
  // kept because the rules look at i modulo 10 and 100.
  if (whole.size() > 18) whole = whole.substr(whole.size() - 18);
  for (char c : whole) o.i = o.i * 10 + static_cast<std::uint64_t>(c - '0');
  for (char c : fraction) o.f = o.f * 10 + static_cast<std::uint64_t>(c - '0');
  o.v = static_cast<int>(fraction.size());
  return o;
}

// Applies one language's rule to the operands of x. Within a case the order of the tests matters,
// since later ones rely on the earlier ones having returned.
std::string_view plural_category(PluralRule rule, double x) {
  const PluralOperands o = plural_operands(x);
  const bool whole = o.v == 0;
  const std::uint64_t i10 = o.i % 10, i100 = o.i % 100;
  const auto in = [](std::uint64_t v, std::uint64_t lo, std::uint64_t hi) { return v >= lo && v <= hi; };
  // The "many" of French, Portuguese and Spanish: 2000000 qualifies, 2500000 does not, and 0 is
  // shut out explicitly because its remainder is 0 too.
  const bool million = whole && o.i != 0 && o.i % 1000000 == 0;
  switch (rule) {
    case PluralRule::OtherOnly: return "other";
    case PluralRule::English: return o.i == 1 && whole ? "one" : "other";
    case PluralRule::French:
    case PluralRule::Portuguese:
      // No test for a whole number here, so 0, 0.5 and 1.5 are all "one"; the Spanish rule below
      // accepts exactly 1.
      if (o.i <= 1) return "one";
      return million ? "many" : "other";
    case PluralRule::Spanish:
      if (o.i == 1 && whole) return "one";
      return million ? "many" : "other";
    // Anything from 0 up to but not including 1 is "one", and so is exactly 1; 1.5 is "other".
    case PluralRule::Hindi: return o.i == 0 || (o.i == 1 && whole) ? "one" : "other";
    // Fractions below 2 count as "one", such as 0.5 and 1.5, but 0 has neither a fraction nor i =
    // 1 and is "other".
    case PluralRule::Danish: return (o.i == 1 && whole) || (o.f != 0 && o.i <= 1) ? "one" : "other";
    case PluralRule::Polish:
      if (!whole) return "other";
      if (o.i == 1) return "one";
      // 22 ends in 2 and is "few"; 12 does too, but the 12 to 14 exception makes it "many".
      if (in(i10, 2, 4) && !in(i100, 12, 14)) return "few";
      return "many";
    case PluralRule::Russian:
      if (!whole) return "other";
      // Unlike Polish, the last digit decides: 21 is "one" here and "many" in Polish. 11 is
      // excepted and falls through to "many".
      if (i10 == 1 && i100 != 11) return "one";
      if (in(i10, 2, 4) && !in(i100, 12, 14)) return "few";
      return "many";
    case PluralRule::Czech:
      if (!whole) return "many";
      if (o.i == 1) return "one";
      // This compares the full number, not its last digit, so 3 is "few" but 23 is "other".
      return in(o.i, 2, 4) ? "few" : "other";
    case PluralRule::Arabic:
      if (!whole) return "other";
      if (o.i <= 2) return o.i == 0 ? "zero" : o.i == 1 ? "one" : "two";
      // The last two digits decide from here on: 103 is "few", 111 is "many", and 100 to 102 leave
      // 0 to 2, which neither range takes, so they are "other".
      if (in(i100, 3, 10)) return "few";
      return in(i100, 11, 99) ? "many" : "other";
    case PluralRule::Hebrew:
      // Fractions below 1, such as 0.5, are "one", while 0 itself is "other".
      if ((o.i == 1 && whole) || (o.i == 0 && !whole)) return "one";
      return o.i == 2 && whole ? "two" : "other";
    case PluralRule::Lithuanian:
      if (!whole) return "many";
      // Has to come before the last-digit tests, or 11 would be "one" and 12 "few". After it, 21
      // is "one", 22 is "few" and 20 is "other".
      if (in(i100, 11, 19)) return "other";
      if (i10 == 1) return "one";
      return i10 >= 2 ? "few" : "other";
    case PluralRule::Latvian: {
      const std::uint64_t f10 = o.f % 10, f100 = o.f % 100;
      // Whole numbers go by their own digits and two-digit fractions by the fraction: 0, 10 and 11
      // are "zero", and so is 0.11.
      if ((whole && (i10 == 0 || in(i100, 11, 19))) || (o.v == 2 && in(f100, 11, 19))) return "zero";
      // Two-digit fractions have the 11 exception and other lengths do not: 0.21 and 0.1 are both
      // "one". Whole numbers have f = 0, so the fraction tests cannot match them.
      if ((whole && i10 == 1 && i100 != 11) || (o.v == 2 && f10 == 1 && f100 != 11) || (o.v != 2 && f10 == 1))
        return "one";
      return "other";
    }
    case PluralRule::Romanian:
      if (o.i == 1 && whole) return "one";
      // Fractions, 0 and endings 01 to 19 are "few": 19 and 101 are, 20 is "other". Exactly 1 has
      // already returned above.
      return !whole || o.i == 0 || in(i100, 1, 19) ? "few" : "other";
    case PluralRule::Croatian: {
      const std::uint64_t f10 = o.f % 10, f100 = o.f % 100;
      // Either the integer or the fraction can decide: 21 and 0.1 are "one", 11 is not. For whole
      // numbers f is 0, which keeps the fraction half of these tests false.
      if ((whole && i10 == 1 && i100 != 11) || (f10 == 1 && f100 != 11)) return "one";
      if ((whole && in(i10, 2, 4) && !in(i100, 12, 14)) || (in(f10, 2, 4) && !in(f100, 12, 14))) return "few";
      return "other";
    }
  }
  // Each rule returns inside the switch; this covers the path after it that the language still
  // allows.
  return "other";
}

// Recomputes the rule from the locale text kept on the instance, the same text plural_select
// reads, so the listed categories belong to the rule that is applied.
NativeResult plural_resolved_options(const Value& self, std::span<const Value>) {
  const std::string locale = vm::get_member(self, "__plural_locale__").display_string();
  std::vector<Value> categories;
  for (std::string_view c : plural_categories(plural_rule_of(locale))) categories.push_back(Value::string(c));
  const std::string type = opt_str(options_of(self), "type").value_or("cardinal");
  // Any type but "ordinal" is reported as "cardinal", so unknown text in the options is not passed
  // on.
  return vm::make_object(BorrowedPairs{{"locale", Value::string(locale)},
                                       {"type", Value::string(type == "ordinal" ? "ordinal" : "cardinal")},
                                       {"pluralCategories", Value::array(std::move(categories))}});
}

NativeResult construct_plural_rules(const Value&, std::span<const Value> args) {
  // Starts as an ordinary instance, then gains the requested locale, which the other kinds do not
  // keep.
  Value rules = make_instance(arg(args, 1), "select", &plural_select);
  auto list = rules.props().borrow_mut();
  vm::obj_set(*list, std::string_view("__plural_locale__"), Value::string(requested_locale(arg(args, 0))));
  // make_instance has already filled this key with the fixed resolved_options; plural rules need
  // their own answer, with the real locale and the categories.
  vm::obj_set(*list, std::string_view("resolvedOptions"), Value::native(&plural_resolved_options));
  return rules;
}

// The arguments are not looked at: the answer is "en-US" whatever locales are asked about.
NativeResult supported_locales_of(const Value&, std::span<const Value>) {
  return Value::array({Value::string("en-US")});
}

NativeResult get_canonical_locales(const Value&, std::span<const Value> args) {
  const Value x = arg(args, 0);
  if (x.is_str()) return Value::array({x});
  // Copies the entries into a new array, as they are and in their order, instead of handing back
  // the caller's array. Tags are not rewritten, nor are duplicates removed.
  if (x.is_array()) return Value::array(std::vector<Value>(*x.array_data().borrow()));
  return Value::array({});
}

}  // namespace

// Yields nothing for an option that is missing or not a string, without converting it, so callers
// can supply a default through value_or or test for presence.
std::optional<std::string> opt_str(const Value& options, std::string_view name) {
  const Value v = vm::get_member(options, name);
  if (!v.is_str()) return std::nullopt;
  return std::string(v.str().view());
}

// The same native sits under both the construct and the call key, so a formatter made with or
// without "new" is built by the same code.
Value ctor_object(NativeFn construct) {
  return vm::make_object(BorrowedPairs{{"__construct__", Value::native(construct)},
                                       {"__call__", Value::native(construct)},
                                       {"supportedLocalesOf", Value::native(&supported_locales_of)}});
}

// Stores the options unchecked under the key that options_of reads. Their values are interpreted
// at each call of the method, not here.
Value make_instance(const Value& options, std::string_view method_name, NativeFn method) {
  return vm::make_object(BorrowedPairs{{"__intl_opts__", options},
                                       {"resolvedOptions", Value::native(&resolved_options)},
                                       {method_name, Value::native(method)}});
}

Value make_intl() {
  return vm::make_object(BorrowedPairs{{"DateTimeFormat", ctor_object(&construct_date_time_format)},
                                       {"NumberFormat", ctor_object(&construct_number_format)},
                                       {"Collator", ctor_object(&construct_collator)},
                                       {"PluralRules", ctor_object(&construct_plural_rules)},
                                       {"RelativeTimeFormat", ctor_object(&construct_relative_time_format)},
                                       {"ListFormat", ctor_object(&construct_list_format)},
                                       {"getCanonicalLocales", Value::native(&get_canonical_locales)}});
}

// insert_or_assign replaces an "Intl" that is already among the globals.
void install(vm::Globals& globals) { globals.insert_or_assign(std::string("Intl"), make_intl()); }

NativeResult resolved_options(const Value&, std::span<const Value>) {
  return vm::make_object(BorrowedPairs{{"locale", Value::string("en-US")},
                                       {"calendar", Value::string("gregory")},
                                       {"numberingSystem", Value::string("latn")},
                                       {"timeZone", Value::string("UTC")}});
}

// Orders by the bytes of the two texts, without regard to locale or options, so "a" sorts after
// "B". The result is reduced to -1, 0 or 1 because string compare promises only a sign.
NativeResult collator_compare(const Value&, std::span<const Value> args) {
  const int c = arg(args, 0).display_string().compare(arg(args, 1).display_string());
  return Value::number(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// Joins in the English manner, with a comma before the last word from three items on: "a, b, and
// c", but "a and b". An argument that is not an array is treated as an empty list and gives empty
// text.
NativeResult list_format(const Value& self, std::span<const Value> args) {
  std::vector<std::string> items;
  if (const Value list = arg(args, 0); list.is_array())
    for (const Value& v : *list.array_data().borrow()) items.push_back(v.display_string());
  const std::string word = vm::get_member(options_of(self), "type").display_string() == "disjunction" ? "or" : "and";
  if (items.empty()) return Value::string("");
  if (items.size() == 1) return Value::string(items[0]);
  if (items.size() == 2) return Value::string(items[0] + " " + word + " " + items[1]);
  std::string out;
  // Stops before the last item, each one leaving a trailing ", ", so that the return line can add
  // the joining word and the last item directly.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) out += items[i] + ", ";
  return Value::string(out + word + " " + items.back());
}

NativeResult nf_format(const Value& self, std::span<const Value> args) {
  const double x = arg(args, 0).to_number();
  const Value options = options_of(self);
  const std::string style = opt_str(options, "style").value_or("decimal");
  const bool currency = style == "currency";
  const int min = digits_option(options, "minimumFractionDigits").value_or(currency ? 2 : 0);
  // The default maximum rises with the minimum: a decimal style with minimumFractionDigits 5 and
  // no maximum gets 5, not 3.
  int max = digits_option(options, "maximumFractionDigits").value_or(std::max(currency ? 2 : 3, min));
  max = std::min(max, 20);
  // A low maximum beats the minimum: currency style with maximumFractionDigits 0 brings the
  // default minimum of 2 down to 0, so 5 is written "$5".
  const int min_clamped = std::min(min, max);
  if (style == "percent") return Value::string(format_number(x * 100, min_clamped, max) + "%");
  if (!currency) return Value::string(format_number(x, min_clamped, max));
  const std::string code = opt_str(options, "currency").value_or("USD");
  // Codes without a symbol below are written out with a space, as in "CHF 5.00".
  std::string symbol = code + " ";
  if (code == "USD") symbol = "$";
  else if (code == "EUR") symbol = "\xE2\x82\xAC";
  else if (code == "GBP") symbol = "\xC2\xA3";
  else if (code == "JPY") symbol = "\xC2\xA5";
  // The sign has to stand before the symbol, so the positive amount is formatted and the minus put
  // in front: -5 gives "-$5.00".
  if (x < 0) return Value::string("-" + symbol + format_number(-x, min_clamped, max));
  return Value::string(symbol + format_number(x, min_clamped, max));
}

NativeResult dtf_format(const Value& self, std::span<const Value> args) {
  const Value date = arg(args, 0);
  double t = 0;
  if (date.is_object()) {
    const Value slot = vm::get_member(date, "__time__");
    // An object with a numeric "__time__" slot supplies its time directly; other objects go
    // through number conversion.
    t = slot.is_number() ? slot.as_number() : date.to_number();
  } else if (date.is_undefined()) {
    // No date means the present moment, floored to a whole millisecond.
    t = std::floor(vm::now_ms());
  } else {
    t = date.to_number();
  }
  const vm::CivilTime c = vm::civil_time(t);
  const Value options = options_of(self);
  const std::string style = opt_str(options, "dateStyle").value_or("");
  std::string out;
  if (style == "full" || style == "long" || style == "medium") {
    // Months count from 1 and the table from 0.
    const std::string_view month = MONTH_NAMES[c.month - 1];
    // "medium" shortens the month to three letters, "Mar 5, 2024"; "full" and "long" share "March
    // 5, 2024". Other styles, or none, take the numeric form in the else branch, "3/5/2024".
    out = std::string(style == "medium" ? month.substr(0, 3) : month) + " " + std::to_string(c.day) + ", " +
          std::to_string(c.year);
  } else {
    out = std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(c.year);
  }
  // The presence of either option as a string switches the time on; its text is not examined.
  if (!opt_str(options, "timeStyle") && !opt_str(options, "hour")) return Value::string(out);
  // Hours 0 and 12 both read as 12 on a twelve-hour clock, and 13 reads as 1; AM or PM is then
  // chosen from the original hour.
  const int hour12 = c.hours % 12 == 0 ? 12 : c.hours % 12;
  out += ", " + std::to_string(hour12) + ":" + two_digits(c.minutes) + ":" + two_digits(c.seconds);
  return Value::string(out + (c.hours < 12 ? " AM" : " PM"));
}

NativeResult rtf_format(const Value& self, std::span<const Value> args) {
  const double x = arg(args, 0).to_number();
  std::string unit = arg(args, 1).display_string();
  for (char& ch : unit)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  while (!unit.empty() && unit.back() == 's') unit.pop_back();
  // Word forms exist for exactly -1, 0 and 1. A unit missing from the table, such as "hour",
  // leaves the loop without a match and gets the numeric text below.
  if (vm::get_member(options_of(self), "numeric").display_string() == "auto" && (x == -1 || x == 0 || x == 1)) {
    struct Words {
      std::string_view unit, last, now, next;
    };
    static constexpr Words WORDS[] = {{"day", "yesterday", "today", "tomorrow"},
                                      {"week", "last week", "this week", "next week"},
                                      {"month", "last month", "this month", "next month"},
                                      {"year", "last year", "this year", "next year"}};
    for (const Words& w : WORDS)
      if (w.unit == unit) return Value::string(x < 0 ? w.last : x > 0 ? w.next : w.now);
  }
  const double a = std::fabs(x);
  // The unit has lost its plural "s" above, so "Days" and "day" give the same label; it returns
  // for any amount but 1, as in "1.5 days".
  const std::string label = unit + (a == 1 ? "" : "s");
  // Whole amounts are printed as integers. The isfinite test sends infinities to shortest_text,
  // since an infinity equals its own truncation and would pass as whole.
  const std::string number = std::isfinite(a) && a == std::trunc(a) ? std::to_string(to_i64(a)) : shortest_text(a);
  // The sign becomes wording, with the magnitude printed: -3 and "day" give "3 days ago", and 0
  // gives "in 0 days".
  if (x < 0) return Value::string(number + " " + label + " ago");
  return Value::string("in " + number + " " + label);
}

NativeResult plural_select(const Value& self, std::span<const Value> args) {
  // The locale comes from the instance, as construct_plural_rules left it; a receiver without a
  // string there is counted by the English rule.
  const Value locale = vm::get_member(self, "__plural_locale__");
  const PluralRule rule = locale.is_str() ? plural_rule_of(locale.str().view()) : PluralRule::English;
  return Value::string(plural_category(rule, arg(args, 0).to_number()));
}

}  // namespace core_js::intl
