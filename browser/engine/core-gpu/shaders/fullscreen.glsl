// The vertex stage of the modules that shade the whole target.
layout(set = 0, binding = 0) uniform VP { vec4 dims; } vp;

const vec2 QUAD[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                             vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

vec2 cover_target() {
  vec2 q = QUAD[gl_VertexIndex];
  vec2 w = mix(vec2(0.0, 0.0), vp.dims.xy, q);
  gl_Position = vec4(w.x / vp.dims.x * 2.0 - 1.0, 1.0 - w.y / vp.dims.y * 2.0, 0.0, 1.0);
  return w;
}
