// Shared by the shape modules: the signed distance to a rounded box (negative
// inside) with the corner radius of p's quadrant, and the one-pixel coverage
// ramp of the software rasteriser.
float sd_round(vec2 p, vec2 b, vec4 radius) {
  float rc;
  if (p.x > 0.0) {
    rc = (p.y > 0.0) ? radius.z : radius.y;
  } else {
    rc = (p.y > 0.0) ? radius.w : radius.x;
  }
  float r = min(rc, min(b.x, b.y));
  vec2 q = abs(p) - b + vec2(r, r);
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0, 0.0))) - r;
}

float coverage(float d) {
  return clamp(0.5 - d, 0.0, 1.0);
}
