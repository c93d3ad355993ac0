/* JPEG decoding through libjpeg-turbo with a setjmp/longjmp error manager. */
#include "jpeg_shim.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

typedef struct {
  struct jpeg_error_mgr base;
  jmp_buf escape;
  TolvarJpegResult* result;
} ErrorManager;

typedef struct {
  struct jpeg_progress_mgr base;
  int max_scans;
} ScanLimit;

static void on_error(j_common_ptr cinfo) {
  ErrorManager* err = (ErrorManager*)cinfo->err;
  TolvarJpegResult* r = err->result;
  const int code = cinfo->err->msg_code;
  if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY) {
    /* The decoder's own buffers would pass max_memory_to_use: a progressive
     * picture keeps every coefficient of the declared size, whatever the scale. */
    snprintf(r->error, sizeof r->error, "%ux%u picture needs more than %ld bytes of decoder memory",
             (unsigned)r->declared_width, (unsigned)r->declared_height, cinfo->mem->max_memory_to_use);
  } else {
    (*cinfo->err->format_message)(cinfo, r->error);
  }
  longjmp(err->escape, 1);
}

/* Warnings (a truncated file, for one) are not printed; the decode goes on. */
static void on_message(j_common_ptr cinfo, int level) {
  (void)cinfo;
  (void)level;
}

/* libjpeg-turbo 2.1 has no scan-limit option: a progress monitor counts scans. */
static void on_progress(j_common_ptr cinfo) {
  j_decompress_ptr d = (j_decompress_ptr)cinfo;
  ScanLimit* limit = (ScanLimit*)cinfo->progress;
  if (d->progressive_mode && d->input_scan_number > limit->max_scans) {
    ErrorManager* err = (ErrorManager*)cinfo->err;
    snprintf(err->result->error, sizeof err->result->error, "more than %d scans", limit->max_scans);
    longjmp(err->escape, 1);
  }
}

static void set_too_large(TolvarJpegResult* r, uint32_t max_side) {
  snprintf(r->error, sizeof r->error, "%ux%u picture exceeds %u pixels a side", (unsigned)r->declared_width,
           (unsigned)r->declared_height, (unsigned)max_side);
}

int tolvar_jpeg_decode(const uint8_t* data, size_t size, const TolvarJpegLimits* limits,
                       TolvarJpegResult* result) {
  struct jpeg_decompress_struct cinfo;
  ErrorManager err;
  ScanLimit progress;
  /* Written before the jump target and read after it: volatile keeps it valid. */
  uint8_t* volatile pixels = NULL;
  memset(result, 0, sizeof *result);
  memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_error;
  err.base.emit_message = on_message;
  err.result = result;
  if (setjmp(err.escape)) {
    jpeg_destroy_decompress(&cinfo);
    free(pixels);
    result->pixels = NULL;
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = limits->max_memory;
  progress.base.progress_monitor = on_progress;
  progress.max_scans = limits->max_scans;
  cinfo.progress = &progress.base;
  jpeg_mem_src(&cinfo, data, (unsigned long)size);
  jpeg_read_header(&cinfo, TRUE);
  result->width = result->declared_width = cinfo.image_width;
  result->height = result->declared_height = cinfo.image_height;
  if (cinfo.image_width > limits->max_side || cinfo.image_height > limits->max_side) {
    set_too_large(result, limits->max_side);
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  /* CMYK and YCCK come out as CMYK; the caller converts them to RGB. */
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
    result->adobe_inverted = cinfo.saw_Adobe_marker;
  } else {
    cinfo.out_color_space = JCS_RGB;
  }
  /* Past the pixel budget the scaled inverse DCT gives M/8 of each side. */
  if (!limits->fits(cinfo.image_width, cinfo.image_height)) {
    int eighths = 7;
    for (; eighths >= 1; --eighths) {
      cinfo.scale_num = (unsigned)eighths;
      cinfo.scale_denom = 8;
      jpeg_calc_output_dimensions(&cinfo);
      if (limits->fits(cinfo.output_width, cinfo.output_height)) break;
    }
    if (eighths == 0) {
      snprintf(result->error, sizeof result->error, "%ux%u picture exceeds the pixel budget even at 1/8 scale",
               (unsigned)cinfo.image_width, (unsigned)cinfo.image_height);
      jpeg_destroy_decompress(&cinfo);
      return 0;
    }
  }
  jpeg_start_decompress(&cinfo);
  result->components = cinfo.output_components;
  const size_t stride = (size_t)cinfo.output_width * (size_t)cinfo.output_components;
  pixels = malloc(stride * cinfo.output_height + 1);
  if (!pixels) {
    snprintf(result->error, sizeof result->error, "out of memory");
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  result->width = cinfo.output_width;
  result->height = cinfo.output_height;
  jpeg_destroy_decompress(&cinfo);
  result->pixels = pixels;
  return 1;
}
