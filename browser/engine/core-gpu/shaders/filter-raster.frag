#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Module "filter-raster", fragment entry point: fs
// One colour filter per draw: grayscale 0, brightness 1, contrast 2, invert 3,
// saturate 4, sepia 5, hue-rotate 6, opacity 7.
layout(set = 0, binding = 1) uniform utexture2D layer;

layout(location = 0) in vec2 world;
layout(location = 1) flat in vec4 op;
layout(location = 0) out vec4 out_color;

uint to_u32(float v) { return v > 0.0 ? uint(min(v, 4294967040.0)) : 0u; }

void main() {
  ivec2 size = textureSize(layer, 0);
  ivec2 at = clamp(ivec2(floor(world)), ivec2(0, 0), size - ivec2(1, 1));
  vec4 t = vec4(texelFetch(layer, at, 0));
  float r = t.r;
  float g = t.g;
  float b = t.b;
  float a = t.a;
  uint kind = to_u32(op.x);
  float p = op.y;
  float l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  if (kind == 0u) {
    r += (l - r) * p;
    g += (l - g) * p;
    b += (l - b) * p;
  } else if (kind == 1u) {
    r *= p;
    g *= p;
    b *= p;
  } else if (kind == 2u) {
    r = (r - 128.0) * p + 128.0;
    g = (g - 128.0) * p + 128.0;
    b = (b - 128.0) * p + 128.0;
  } else if (kind == 3u) {
    r += (255.0 - 2.0 * r) * p;
    g += (255.0 - 2.0 * g) * p;
    b += (255.0 - 2.0 * b) * p;
  } else if (kind == 4u) {
    r = l + (r - l) * p;
    g = l + (g - l) * p;
    b = l + (b - l) * p;
  } else if (kind == 5u) {
    float sr = 0.393 * r + 0.769 * g + 0.189 * b;
    float sg = 0.349 * r + 0.686 * g + 0.168 * b;
    float sb = 0.272 * r + 0.534 * g + 0.131 * b;
    r += (sr - r) * p;
    g += (sg - g) * p;
    b += (sb - b) * p;
  } else if (kind == 6u) {
    float rad = radians(p);
    float s = sin(rad);
    float k = cos(rad);
    float nr = (0.213 + 0.787 * k - 0.213 * s) * r + (0.715 - 0.715 * k - 0.715 * s) * g +
               (0.072 - 0.072 * k + 0.928 * s) * b;
    float ng = (0.213 - 0.213 * k + 0.143 * s) * r + (0.715 + 0.285 * k + 0.140 * s) * g +
               (0.072 - 0.072 * k - 0.283 * s) * b;
    float nb = (0.213 - 0.213 * k - 0.787 * s) * r + (0.715 - 0.715 * k + 0.715 * s) * g +
               (0.072 + 0.928 * k + 0.072 * s) * b;
    r = nr;
    g = ng;
    b = nb;
  } else if (kind == 7u) {
    a *= p;
  }
  r = clamp(r, 0.0, 255.0);
  g = clamp(g, 0.0, 255.0);
  b = clamp(b, 0.0, 255.0);
  if (!(a > 0.0)) discard;
  out_color = vec4(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}
