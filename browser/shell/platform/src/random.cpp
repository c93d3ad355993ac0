/*
 * Fills the caller's buffer from the kernel's getrandom, looping over short reads, and ends the
 * process rather than return with any byte unfilled.
 */
#include "browser_lib/platform/random.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace browser_lib::platform::random {

void fill(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    // A signal arrived before any bytes did; nothing was written, so try again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      std::fprintf(stderr, "browser_lib: secure random source failed: %s\n", std::strerror(errno));
      std::abort();
    }
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace browser_lib::platform::random
