// The fixed-locale Intl object as scripts see it: constructors, instances that
// read their options at every call, and the six formatters.
#include <gtest/gtest.h>

#include <string>

#include "core_js/builtins/intl.h"
#include "core_js/values/vm.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/member_access.h"
#include "../../interp/core/interp_test_util.h"

namespace core_js::intl {
namespace {

using Row = interp_test::EvalCase;
using interp_test::expect_results;

// Lists the property names in the order they are stored, so the comparisons below fail on a
// changed order as well as on a missing or extra member, internal ones such as "__construct__"
// included.
std::vector<std::string> keys(const Value& v) {
  std::vector<std::string> out;
  for (const auto& p : *v.props().borrow()) out.emplace_back(p.first.view());
  return out;
}

TEST(Intl, ObjectConstructorsAndInstancesHaveTheirMembersInOrder) {
  const Value intl = make_intl();
  EXPECT_EQ(keys(intl), (std::vector<std::string>{"DateTimeFormat", "NumberFormat", "Collator", "PluralRules",
                                                  "RelativeTimeFormat", "ListFormat", "getCanonicalLocales"}));
  EXPECT_EQ(keys(vm::get_member(intl, "Collator")),
            (std::vector<std::string>{"__construct__", "__call__", "supportedLocalesOf"}));
  const Value options = vm::make_object(vm::OwnedPairs{});
  // The caller names the instance's method and supplies its native; the options travel with the
  // instance under "__intl_opts__".
  const Value instance = make_instance(options, "format", &nf_format);
  EXPECT_EQ(keys(instance), (std::vector<std::string>{"__intl_opts__", "resolvedOptions", "format"}));
  // Sharing the object is what lets a script change an option after construction and see it in the
  // next format call, as a row of the NumberFormat test does.
  EXPECT_TRUE(vm::get_member(instance, "__intl_opts__").strict_equals(options));  // the object itself, no copy
  vm::Globals g;
  install(g);
  EXPECT_TRUE(g.contains("Intl"));
}

// The default is at most three fraction digits, which hides the error in 0.1 + 0.2. Currency uses
// two digits, also for JPY, with "$" when no code is given and the code plus a space when it has
// no symbol here, as with CHF; the minus stands before the symbol. Where both digit options are
// given, the maximum wins (4 and 2 give "1.00"), the reverse of what format_number itself does. A
// digit option given as a string is ignored, and the 'de' locale changes neither separators nor
// symbols.
TEST(Intl, NumberFormat) {
  const Row rows[] = {
      {"new Intl.NumberFormat().format(1234567.891)", "1,234,567.891"},
      {"new Intl.NumberFormat().format(0.1 + 0.2)", "0.3"},
      {"new Intl.NumberFormat('de', {style: 'currency'}).format(-1234.5)", "-$1,234.50"},
      {"new Intl.NumberFormat('en', {style: 'currency', currency: 'CHF'}).format(1234.5)", "CHF 1,234.50"},
      {"new Intl.NumberFormat('en', {style: 'currency', currency: 'EUR'}).format(1)", "\u20ac1.00"},
      {"new Intl.NumberFormat('en', {style: 'currency', currency: 'JPY'}).format(1)", "\u00a51.00"},
      {"new Intl.NumberFormat('en', {style: 'percent'}).format(0.256)", "25.6%"},
      {"new Intl.NumberFormat('en', {minimumFractionDigits: 5}).format(1)", "1.00000"},
      {"new Intl.NumberFormat('en', {maximumFractionDigits: 0}).format(2.5)", "2"},
      {"new Intl.NumberFormat('en', {maximumFractionDigits: 0}).format(3.5)", "4"},
      {"new Intl.NumberFormat('en', {maximumFractionDigits: 50}).format(0.1)", "0.10000000000000000555"},
      {"new Intl.NumberFormat('en', {minimumFractionDigits: 4, maximumFractionDigits: 2}).format(1)", "1.00"},
      {"new Intl.NumberFormat('en', {minimumFractionDigits: '3'}).format(1)", "1"},
      {"new Intl.NumberFormat().format(-0)", "0"},
      {"new Intl.NumberFormat().format(-0.0001)", "-0"},
      {"new Intl.NumberFormat().format(NaN)", "NaN"},
      {"new Intl.NumberFormat().format(-Infinity)", "-\u221e"},
      {"new Intl.NumberFormat('en', {style: 'currency'}).format(NaN)", "$NaN"},
      {"new Intl.NumberFormat('en', {style: 'currency'}).format(Infinity)", "$\u221e"},
      {"new Intl.NumberFormat('en', {style: 'currency'}).format(-Infinity)", "-$\u221e"},
      {"Intl.NumberFormat().format(5)", "5"},
      {"var o = {}; var f = new Intl.NumberFormat('en', o); var a = f.format(0.5); o.style = 'percent'; "
       "a + ' ' + f.format(0.5)",
       "0.5 50%"},
      {"var f = new Intl.NumberFormat('en', {style: 'percent'}).format; f(0.5)", "0.5"},  // detached: defaults
      {"(1234.5678).toLocaleString('de')", "1,234.568"},
  };
  expect_results(rows);
}

// The style values choose less than their names suggest: 'long' and 'full' both write the full
// month name without a weekday, 'medium' shortens the month, and a timeStyle, even 'x' or 'short',
// adds the time with seconds. With only a time option the date stays in its numeric form. An
// invalid date and an object that holds no time are both written as the epoch. The call without an
// argument is checked by type alone, so the row doesn't depend on the time it formats.
TEST(Intl, DateTimeFormat) {
  const Row rows[] = {
      {"new Intl.DateTimeFormat('en', {dateStyle: 'long', timeStyle: 'short'}).format(new Date(0))",
       "January 1, 1970, 12:00:00 AM"},
      {"new Intl.DateTimeFormat().format(new Date(0))", "1/1/1970"},
      {"new Intl.DateTimeFormat('en', {hour: 'numeric'}).format(0)", "1/1/1970, 12:00:00 AM"},
      {"new Intl.DateTimeFormat().format(-1)", "12/31/1969"},
      {"new Intl.DateTimeFormat().format(new Date('nonsense'))", "1/1/1970"},
      {"new Intl.DateTimeFormat('en', {dateStyle: 'medium'}).format(Date.UTC(2024, 0, 5))", "Jan 5, 2024"},
      {"new Intl.DateTimeFormat('en', {dateStyle: 'full'}).format(Date.UTC(2024, 0, 5, 15, 4, 5))", "January 5, 2024"},
      {"new Intl.DateTimeFormat('en', {dateStyle: 'full', timeStyle: 'x'}).format(Date.UTC(2024, 0, 5, 15, 4, 5))",
       "January 5, 2024, 3:04:05 PM"},
      {"new Intl.DateTimeFormat('en', {timeStyle: 'short'}).format(Date.UTC(2024, 0, 5, 12, 0, 0))",
       "1/5/2024, 12:00:00 PM"},
      {"new Intl.DateTimeFormat().format({valueOf: 1})", "1/1/1970"},
      {"typeof new Intl.DateTimeFormat().format()", "string"},
      {"new Intl.DateTimeFormat().resolvedOptions().timeZone", "UTC"},
      {"new Intl.Collator().resolvedOptions().locale", "en-US"},
  };
  expect_results(rows);
}

// Units are taken in any case and with or without the final s. The singular is used for an amount
// of exactly 1 after the sign is dropped, so 0, 2.5 and NaN take the plural. Negative zero is not
// below zero and therefore reads "in 0 hours". With numeric 'auto', the rows for day, week and
// year get words such as "yesterday", while an hour keeps its number. Lists of three put a comma
// before the last word, lists of two don't, and a string is not treated as a list. Collator puts
// 'a' after 'B', as character codes do (97 against 66).
TEST(Intl, RelativeTimeListPluralCollator) {
  const Row rows[] = {
      {"new Intl.RelativeTimeFormat().format(-1, 'day')", "1 day ago"},
      {"new Intl.RelativeTimeFormat('en', {numeric: 'auto'}).format(-1, 'day')", "yesterday"},
      {"new Intl.RelativeTimeFormat('en', {numeric: 'auto'}).format(0, 'weeks')", "this week"},
      {"new Intl.RelativeTimeFormat('en', {numeric: 'auto'}).format(1, 'Year')", "next year"},
      {"new Intl.RelativeTimeFormat('en', {numeric: 'auto'}).format(1, 'hour')", "in 1 hour"},
      {"new Intl.RelativeTimeFormat().format(2.5, 'Hours')", "in 2.5 hours"},
      {"new Intl.RelativeTimeFormat().format(1, 'quarters')", "in 1 quarter"},
      {"new Intl.RelativeTimeFormat().format(0, 'hours')", "in 0 hours"},
      {"new Intl.RelativeTimeFormat().format(-0, 'hour')", "in 0 hours"},
      {"new Intl.RelativeTimeFormat().format(-3, 'days')", "3 days ago"},
      {"new Intl.RelativeTimeFormat().format(NaN, 'day')", "in NaN days"},
      {"new Intl.RelativeTimeFormat().format(-Infinity, 'day')", "inf days ago"},
      {"new Intl.ListFormat().format(['a', 'b', 'c'])", "a, b, and c"},
      {"new Intl.ListFormat('en', {type: 'disjunction'}).format(['a', 'b', 'c'])", "a, b, or c"},
      {"new Intl.ListFormat().format(['a', 'b'])", "a and b"},
      {"new Intl.ListFormat().format(['a'])", "a"},
      {"new Intl.ListFormat().format([])", ""},
      {"new Intl.ListFormat().format('abc')", ""},
      {"new Intl.Collator().compare('a', 'b')", "-1"},
      {"new Intl.Collator().compare('b', 'a')", "1"},
      {"new Intl.Collator().compare('a', 'a')", "0"},
      {"new Intl.Collator().compare('a', 'B')", "1"},
      {"new Intl.PluralRules().select(1)", "one"},
      {"new Intl.PluralRules().select(0) + new Intl.PluralRules().select(2)", "otherother"},
      {"String(Intl.NumberFormat.supportedLocalesOf('de-DE'))", "en-US"},
      {"String(Intl.getCanonicalLocales('x'))", "x"},
      {"Intl.getCanonicalLocales().length", "0"},
      {"Intl.getCanonicalLocales(5).length", "0"},
      {"String(Intl.getCanonicalLocales(['a', 'b']))", "a,b"},
  };
  expect_results(rows);
}

// The cardinal categories of 16 numbers, the category list and the locale of
// PluralRules for one locale each, as node gives them.
TEST(Intl, PluralRulesFollowTheLanguage) {
  // Expected holds sixteen categories in the order of the numbers in the script below, then a bar,
  // the category list and the locale.
  struct LocaleRow {
    const char* locale;
    const char* expected;
  };
  // The rows are chosen where rules part ways. At 21 Russian says "one" but Polish "many"; at 0
  // and 1.5 'pt' says "one" but 'pt-PT' "other", so the region must not be dropped. The fractions
  // catch rules that look only at whole numbers: Czech gives "many" for 1.5, Danish "one", and
  // Hebrew "one" for 0.5 but "other" for 1.5. One million is there for the "many" of Portuguese,
  // French and Spanish. In the category lists the names are in alphabetical order, except that
  // "other" comes last.
  const LocaleRow rows[] = {
      {"en", "other one other other other other other other other other other other other other other other | one,other en"},
      {"de", "other one other other other other other other other other other other other other other other | one,other de"},
      {"pt", "one one other other other other other other other other other other one one other many | many,one,other pt"},
      {"pt-PT", "other one other other other other other other other other other other other other other many | many,one,other pt-PT"},
      {"fr", "one one other other other other other other other other other other one one other many | many,one,other fr"},
      {"es", "other one other other other other other other other other other other other other other many | many,one,other es"},
      {"pl", "many one few few many many many many few many many many other other other many | few,many,one,other pl"},
      {"ru", "many one few few many many many one few many one many other other other many | few,many,one,other ru"},
      {"uk", "many one few few many many many one few many one many other other other many | few,many,one,other uk"},
      {"cs", "other one few few other other other other other other other other many many many other | few,many,one,other cs"},
      {"ar", "zero one two few few many many many many many other many other other other other | few,many,one,two,zero,other ar"},
      {"ja", "other other other other other other other other other other other other other other other other | other ja"},
      {"he", "other one two other other other other other other other other other other one other other | one,two,other he"},
      {"lt", "other one few few few other other one few few one other many many many other | few,many,one,other lt"},
      {"lv", "zero one other other other zero zero one other other one zero other other other zero | one,zero,other lv"},
      {"ro", "few one few few few few few other other other few few few few few other | few,one,other ro"},
      {"hr", "other one few few other other other one few other one other other other other other | few,one,other hr"},
      {"da", "other one other other other other other other other other other other one one other other | one,other da"},
      {"hi", "one one other other other other other other other other other other other one other other | one,other hi"},
  };
  for (const LocaleRow& r : rows) {
    // One instance answers the sixteen select calls and both resolvedOptions calls, so a row
    // checks that the rules, the list and the reported locale belong to the same language.
    const std::string source = std::string("var p = new Intl.PluralRules('") + r.locale +
                               "'); [0, 1, 2, 3, 5, 11, 12, 21, 22, 25, 101, 112, 1.5, 0.5, 2.25, 1000000]"
                               ".map(function (n) { return p.select(n) }).join(' ') + ' | ' +"
                               " p.resolvedOptions().pluralCategories + ' ' + p.resolvedOptions().locale";
    // The locale is added to the failure message because the joined texts of different languages
    // look much alike.
    EXPECT_EQ(interp_test::eval_text(source), r.expected) << r.locale;
  }
}

}  // namespace
}  // namespace core_js::intl
