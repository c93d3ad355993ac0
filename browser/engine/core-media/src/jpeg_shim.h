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
  uint32_t width;    /* 0 when no frame header was decoded */
  uint32_t height;
  int components;    /* 3 (RGB) or 4 (CMYK) */
  int adobe_inverted; /* CMYK stored inverted, as Adobe writes it */
  char error[200];   /* the decoder's description when the call fails */
} TolvarJpegResult;

/* Returns 1 on success; 0 with `error` set on failure (pixels is then NULL). */
int tolvar_jpeg_decode(const uint8_t* data, size_t size, uint32_t max_side, int max_scans,
                       TolvarJpegResult* result);

#ifdef __cplusplus
}
#endif
