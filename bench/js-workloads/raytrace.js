// A small ray tracer: spheres and a checkered plane lit by two point lights,
// with shadows, diffuse and specular shading and one level of reflection.
// Prints a checksum of the rendered pixels.
var out = typeof print === "function" ? print : console.log;

function Vec(x, y, z) { this.x = x; this.y = y; this.z = z; }
Vec.prototype.add = function (v) { return new Vec(this.x + v.x, this.y + v.y, this.z + v.z); };
Vec.prototype.sub = function (v) { return new Vec(this.x - v.x, this.y - v.y, this.z - v.z); };
Vec.prototype.scale = function (k) { return new Vec(this.x * k, this.y * k, this.z * k); };
Vec.prototype.dot = function (v) { return this.x * v.x + this.y * v.y + this.z * v.z; };
Vec.prototype.length = function () { return Math.sqrt(this.dot(this)); };
Vec.prototype.norm = function () { return this.scale(1 / this.length()); };
Vec.prototype.cross = function (v) {
  return new Vec(this.y * v.z - this.z * v.y, this.z * v.x - this.x * v.z, this.x * v.y - this.y * v.x);
};

function Color(r, g, b) { this.r = r; this.g = g; this.b = b; }
Color.prototype.add = function (c) { return new Color(this.r + c.r, this.g + c.g, this.b + c.b); };
Color.prototype.scale = function (k) { return new Color(this.r * k, this.g * k, this.b * k); };
Color.prototype.mul = function (c) { return new Color(this.r * c.r, this.g * c.g, this.b * c.b); };
var BLACK = new Color(0, 0, 0), WHITE = new Color(1, 1, 1), BACKGROUND = new Color(0.1, 0.1, 0.2);

function Ray(origin, dir) { this.origin = origin; this.dir = dir; }

function Sphere(center, radius, surface) {
  this.center = center;
  this.radius2 = radius * radius;
  this.surface = surface;
}
Sphere.prototype.intersect = function (ray) {
  var eo = this.center.sub(ray.origin);
  var v = eo.dot(ray.dir);
  if (v < 0) return -1;
  var disc = this.radius2 - (eo.dot(eo) - v * v);
  if (disc < 0) return -1;
  return v - Math.sqrt(disc);
};
Sphere.prototype.normal = function (pos) { return pos.sub(this.center).norm(); };

function Plane(normal, offset, surface) { this.n = normal; this.offset = offset; this.surface = surface; }
Plane.prototype.intersect = function (ray) {
  var denom = this.n.dot(ray.dir);
  if (denom > 0) return -1;
  return (this.n.dot(ray.origin) + this.offset) / -denom;
};
Plane.prototype.normal = function () { return this.n; };

var shiny = {
  diffuse: function () { return WHITE; },
  specular: function () { return new Color(0.5, 0.5, 0.5); },
  reflect: function () { return 0.6; },
  roughness: 50
};
var matte = {
  diffuse: function () { return new Color(0.8, 0.4, 0.2); },
  specular: function () { return new Color(0.2, 0.2, 0.2); },
  reflect: function () { return 0.1; },
  roughness: 10
};
var checker = {
  diffuse: function (p) { return (Math.floor(p.z) + Math.floor(p.x)) % 2 !== 0 ? WHITE : BLACK; },
  specular: function () { return WHITE; },
  reflect: function (p) { return (Math.floor(p.z) + Math.floor(p.x)) % 2 !== 0 ? 0.1 : 0.7; },
  roughness: 150
};

function Scene() {
  this.things = [
    new Plane(new Vec(0, 1, 0), 0, checker),
    new Sphere(new Vec(0, 1, -0.25), 1, shiny),
    new Sphere(new Vec(-1, 0.5, 1.5), 0.5, matte),
    new Sphere(new Vec(1.5, 0.6, 0.5), 0.6, shiny)
  ];
  this.lights = [
    { pos: new Vec(-2, 2.5, 0), color: new Color(0.49, 0.07, 0.07) },
    { pos: new Vec(1.5, 2.5, 1.5), color: new Color(0.07, 0.07, 0.49) },
    { pos: new Vec(0, 3.5, 0), color: new Color(0.21, 0.21, 0.35) }
  ];
  var pos = new Vec(3, 2, 4), lookAt = new Vec(-1, 0.5, 0);
  this.eye = pos;
  this.forward = lookAt.sub(pos).norm();
  this.right = this.forward.cross(new Vec(0, -1, 0)).norm().scale(1.5);
  this.up = this.forward.cross(this.right).norm().scale(1.5);
}

function nearest(scene, ray) {
  var best = Infinity, hit = null;
  for (var i = 0; i < scene.things.length; i++) {
    var t = scene.things[i].intersect(ray);
    if (t > 0 && t < best) { best = t; hit = scene.things[i]; }
  }
  return hit === null ? null : { thing: hit, dist: best };
}

function trace(scene, ray, depth) {
  var isect = nearest(scene, ray);
  if (isect === null) return BACKGROUND;
  var pos = ray.origin.add(ray.dir.scale(isect.dist));
  var normal = isect.thing.normal(pos);
  var reflectDir = ray.dir.sub(normal.scale(2 * normal.dot(ray.dir)));
  var surface = isect.thing.surface;
  var color = BLACK;
  for (var i = 0; i < scene.lights.length; i++) {
    var light = scene.lights[i];
    var ldis = light.pos.sub(pos);
    var livec = ldis.norm();
    var blocker = nearest(scene, new Ray(pos, livec));
    if (blocker !== null && blocker.dist <= ldis.length()) continue;
    var illum = livec.dot(normal);
    if (illum > 0) color = color.add(light.color.scale(illum).mul(surface.diffuse(pos)));
    var shine = livec.dot(reflectDir.norm());
    if (shine > 0) color = color.add(light.color.scale(Math.pow(shine, surface.roughness)).mul(surface.specular(pos)));
  }
  if (depth < 2) {
    var reflected = trace(scene, new Ray(pos.add(reflectDir.scale(0.001)), reflectDir), depth + 1);
    color = color.add(reflected.scale(surface.reflect(pos)));
  }
  return color;
}

function clamp(x) { return x > 1 ? 255 : Math.floor(x * 255); }

function render(width, height) {
  var scene = new Scene();
  var sum = 0;
  for (var y = 0; y < height; y++) {
    for (var x = 0; x < width; x++) {
      var rx = (x - width / 2) / 2 / width, ry = -(y - height / 2) / 2 / height;
      var dir = scene.forward.add(scene.right.scale(rx).add(scene.up.scale(ry))).norm();
      var c = trace(scene, new Ray(scene.eye, dir), 0);
      sum = (sum * 31 + clamp(c.r) * 65536 + clamp(c.g) * 256 + clamp(c.b)) % 1000000007;
    }
  }
  return sum;
}

out("raytrace " + render(64, 48));
