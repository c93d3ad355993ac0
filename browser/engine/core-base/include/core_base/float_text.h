#pragma once
// The shortest text that reads back to the same float, in plain decimal
// notation without exponent ("16", "0.1", "145.79964", "-0", "NaN", "inf").
#include <string>

namespace core_base {

std::string float_text(float v);
std::string double_text(double v);
void append_float_text(std::string& out, float v);
void append_double_text(std::string& out, double v);

}  // namespace core_base
