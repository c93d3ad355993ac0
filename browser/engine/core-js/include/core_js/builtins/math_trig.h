#pragma once
// Math.sin, Math.cos and Math.tan as computed by every tier (interpreter and
// native code): reduction by pi/2 followed by fixed polynomial kernels. Pages
// compare printed results against other browsers digit for digit, so these do
// not defer to the C library, whose results may differ in the last place.

namespace core_js::math_trig {

double sin(double x);
double cos(double x);
double tan(double x);

}  // namespace core_js::math_trig
