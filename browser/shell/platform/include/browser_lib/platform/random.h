#pragma once
// The operating system's secure random source (getrandom). A failure stops the
// process: no weaker source is ever used.
#include <cstddef>
#include <span>

namespace browser_lib::platform::random {

void fill(std::span<unsigned char> out);

}  // namespace browser_lib::platform::random
