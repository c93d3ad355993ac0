#pragma once
// The text of a number as scripts see it (ECMAScript Number::toString with
// radix 10): the shortest digits that read back to the same double, laid out
// positionally between 1e-7 and 1e21 and with an exponent outside that range
// ("1e+21", "1.5e-7", "-0" as "0", "NaN", "Infinity"). Every place that turns a
// number into script-visible text (String(), property keys, JSON, join, the
// parser's numeric keys) goes through this one function.
#include <string>

namespace core_js {

void append_number_text(std::string& out, double x);
std::string number_text(double x);

}  // namespace core_js
