#pragma once
// The fixed-locale (American English) number text shared by Intl.NumberFormat
// and Number.prototype.toLocaleString.
#include <string>

namespace core_js::intl {

// x with between `min_fraction` and `max_fraction` digits after the point
// (rounded from the exact value, ties to even; capped at 20), integer digits
// grouped in threes with ","; "NaN", "∞", "-∞". A negative value that rounds to
// zero keeps its "-"; negative zero does not.
std::string format_number(double x, int min_fraction, int max_fraction);

}  // namespace core_js::intl
