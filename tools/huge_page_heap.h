// Restarts a tool once with glibc's malloc asked to back its heap with
// transparent huge pages (glibc.malloc.hugetlb=1, read only at start-up), to
// serve blocks of up to 32 MiB from that heap (glibc.malloc.mmap_threshold)
// and to keep what is freed at its top (glibc.malloc.trim_threshold).
//
// Heavy pages allocate hundreds of megabytes (DOM, styles, boxes, display
// items, the frame) that are each touched once. With 4 KiB pages every first
// touch is a page fault; on virtual machines a fault costs microseconds, and a
// 50 MB text page took ~200,000 of them, about 40% of its time. With huge pages
// the same run takes a few thousand. A huge page is zeroed whole when first
// touched, so memory handed back and taken again costs 2 MB of zeroing each
// time: blocks above 128 KiB (the growing vectors and buffers of large pages)
// came from mmap and went back to the kernel when freed, and a page of
// 100,000 floats spent about a third of its time in the kernel zeroing pages
// (2,900 faults; 700 with the heap kept). From the kept heap they are reused.
//
// Nothing is restarted when the setting is already there (so the restarted
// process goes on), under sanitizers (their allocator ignores it) or under
// valgrind (which would measure only the first process). When exec fails the
// tool simply goes on with the ordinary heap.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tolvar_tools {

inline void restart_with_huge_page_heap(char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)argv;
#else
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables && std::string(tunables).find("glibc.malloc.hugetlb") != std::string::npos) return;
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::string(preload).find("vgpreload") != std::string::npos) return;
  std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
  value += "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967295";
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // exec failed: go on in this process; the setting only matters at start-up.
  if (tunables) setenv("GLIBC_TUNABLES", tunables, 1); else unsetenv("GLIBC_TUNABLES");
#endif
}

}  // namespace tolvar_tools
