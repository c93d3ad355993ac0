/* libjpeg's error handling leaves through longjmp, so the whole decode runs in
 * C, with no C++ object alive across a jump; the C++ adapter sees only this. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint8_t* pixels;   /* malloc'd; width * height * components bytes, rows top-down */
  uint32_t width;    /* the decoded size; the declared size when the call fails; 0 without a frame header */
  uint32_t height;
  uint32_t declared_width; /* the frame header's size */
  uint32_t declared_height;
  int components;    /* 3 (RGB) or 4 (CMYK) */
  int adobe_inverted; /* CMYK stored inverted, as Adobe writes it */
  char error[200];   /* the decoder's description when the call fails */
} TolvarJpegResult;

/* Whether a decoded size is within the caller's pixel budget. */
typedef int (*TolvarJpegFits)(uint32_t width, uint32_t height);

typedef struct {
  uint32_t max_side;  /* declared sizes wider or taller are refused */
  int max_scans;      /* progressive files with more scans are refused */
  long max_memory;    /* bytes the decoder may take for its own buffers */
  TolvarJpegFits fits;
} TolvarJpegLimits;

/* Returns 1 on success; 0 with `error` set on failure (pixels is then NULL).
 * A picture whose declared size does not fit is decoded at the largest scale
 * of M/8 (M = 7 down to 1) that does; when none fits, the call fails. */
int tolvar_jpeg_decode(const uint8_t* data, size_t size, const TolvarJpegLimits* limits,
                       TolvarJpegResult* result);

#ifdef __cplusplus
}
#endif
