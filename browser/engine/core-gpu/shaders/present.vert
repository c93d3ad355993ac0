#version 450
// Module "present", vertex entry point: vs
// One triangle larger than the viewport: (-1, -1), (3, -1), (-1, 3).
void main() {
  int i = gl_VertexIndex;
  float x = float((i << 1) & 2) * 2.0 - 1.0;
  float y = float(i & 2) * 2.0 - 1.0;
  gl_Position = vec4(x, y, 0.0, 1.0);
}
