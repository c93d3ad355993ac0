// CRC-32 (reflected 0xEDB88320) with a 256-entry table over 4 MiB, four times.
#include "kernels.h"
static u32 table[256];
static unsigned char data[1 << 22];
u32 run(void) {
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    table[i] = c;
  }
  for (u32 i = 0; i < sizeof data; ++i) data[i] = (unsigned char)(i * 31 + (i >> 8));
  u32 crc = 0xFFFFFFFFu;
  for (int rep = 0; rep < 4; ++rep)
    for (u32 i = 0; i < sizeof data; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}
