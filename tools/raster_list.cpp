// raster-list: renders a textual display-list fixture to a PNG file with the
// software rasteriser.
//
//   raster-list <fixture.list> <out.png>
//
// Fixture format: one item per line, '#' starts a comment. The first line
// that is not empty is "size W H"; an optional "background transparent"
// renders onto a transparent frame instead of opaque white. An item line is a
// kind followed by key=value fields (values with spaces in double quotes);
// a group line ends in "{" and its children follow until a line "}".
//
//   rect        rect=x,y,w,h color=#rrggbb[aa]
//   round_rect  rect= color= radius=r | radius=8 numbers
//   ring        rect= color= radius= inset=
//   shadow      rect= color= radius= blur= [inset=1] [knockout=x,y,w,h knockout_radius=]
//   linear      rect= angle= stops=pos:#c,pos:#c radius=
//   radial      rect= stops= radius= center=fx,fy extent=ex,ey
//   conic       rect= from= stops= radius= center=fx,fy
//   bg_image    rect= image= tile=w,h pos=x,y repeat=none|x|y|xy radius=
//   image       rect= image= radius=
//   polygon     points=x,y,x,y,... color=
//   border      rect= color= width=
//   text        rect= text="..." color= size=
//   backdrop    rect= ops= radius=
//   transform   m=a,b,c,d,e,f {          transform3d h=9 numbers {
//   filter      ops=op|op|... {          blend mode=multiply|screen|... {
//   clip        rect= radius= [contour=x,y,...] {
//   mask        rect= mask=linear:ANGLE|radial stops= {
// Images: image=checker:W:H:#c1:#c2 (a W x H checkerboard of single pixels).
// Filter ops: blur:R grayscale:A brightness:A contrast:A invert:A saturate:A
// sepia:A opacity:A hue_rotate:DEG drop_shadow:DX:DY:BLUR:#c.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core_paint/display_list.h"
#include "core_paint/png.h"
#include "core_paint/raster.h"

using namespace core_paint;

namespace {

// Carries every error found in the fixture. Helpers throw it with a bare message, parse rethrows
// it with the line number in front, and main prints it with the fixture path. It does not derive
// from std::exception, so it needs a catch clause of its own.
struct Failure {
  std::string message;
};

// Being [[noreturn]] lets leaf, group and similar functions end in a call to it without a return
// value.
[[noreturn]] void fail(const std::string& msg) { throw Failure{msg}; }

// Keeps empty pieces: "a,,b" gives three strings and "" gives one empty string. The result
// therefore has at least one element, so callers may read element 0 without a size check.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// The whole string has to be consumed, so "12px" fails at the 'p'. The empty string needs its own
// test because strtof then leaves end on the terminating zero, which would otherwise pass.
float number(const std::string& s) {
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  if (s.empty() || !end || *end != '\0') fail("not a number: '" + s + "'");
  return v;
}

// An empty piece is an error and not a zero, so "1,,2" and a trailing comma both fail in number.
std::vector<float> numbers(const std::string& s) {
  std::vector<float> out;
  for (const std::string& part : split(s, ',')) out.push_back(number(part));
  return out;
}

Color color(const std::string& s) {
  // The length is tested first, so s[0] and the offsets read below are inside the string.
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') fail("bad colour: '" + s + "'");
  auto byte = [&](std::size_t at) {
    // When no hex digit can be read, std::stoul throws a standard exception and not a Failure;
    // parse turns it into one.
    return std::uint8_t(std::stoul(s.substr(at, 2), nullptr, 16));
  };
  // "#ff800040" gives 255, 128, 0 and alpha 64; the seven-character form gets alpha 255.
  return Color{byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : std::uint8_t(255)};
}

// Typed access to the key=value pairs of one item line. Values stay strings until a getter
// converts them, so a malformed value is reported only if the item kind reads that key, and keys
// that the kind does not read have no effect.
class Fields {
 public:
  explicit Fields(std::map<std::string, std::string> m) : m_(std::move(m)) {}
  bool has(const std::string& k) const { return m_.count(k) != 0; }
  // For required fields: absence is an error. The reference points into the map and lives no
  // longer than this object.
  const std::string& get(const std::string& k) const {
    auto it = m_.find(k);
    if (it == m_.end()) fail("missing field '" + k + "'");
    return it->second;
  }
  // The default stands in only for an absent key; a key that is present but malformed still fails.
  float num(const std::string& k, float def) const { return has(k) ? number(get(k)) : def; }
  Rect rect(const std::string& k = "rect") const {
    const auto v = numbers(get(k));
    if (v.size() != 4) fail("'" + k + "' needs x,y,w,h");
    return Rect{v[0], v[1], v[2], v[3]};
  }
  Point point(const std::string& k, Point def) const {
    if (!has(k)) return def;
    const auto v = numbers(get(k));
    if (v.size() != 2) fail("'" + k + "' needs two numbers");
    return Point{v[0], v[1]};
  }
  Color col(const std::string& k = "color") const { return color(get(k)); }
  // One number rounds all corners alike. Eight are taken as x,y pairs, one per corner: the first
  // two fill c[0], the next two c[1], and so on. An absent key gives default Radii.
  Radii radii(const std::string& k = "radius") const {
    if (!has(k)) return Radii{};
    const auto v = numbers(get(k));
    if (v.size() == 1) return Radii::all(v[0]);
    if (v.size() != 8) fail("'" + k + "' needs 1 or 8 numbers");
    Radii r;
    for (int i = 0; i < 4; ++i) r.c[i] = Point{v[2 * i], v[2 * i + 1]};
    return r;
  }
  // Commas part the stops and a colon parts position from colour, so "0:#ff0000,1:#0000ff" gives
  // two stops. Stops are kept in the written order, without sorting or a range check.
  Stops stops() const {
    Stops out;
    for (const std::string& s : split(get("stops"), ',')) {
      const auto kv = split(s, ':');
      if (kv.size() != 2) fail("stop needs pos:#colour: '" + s + "'");
      out.push_back(GradientStop{number(kv[0]), color(kv[1])});
    }
    return out;
  }
  std::vector<Point> points(const std::string& k) const {
    const auto v = numbers(get(k));
    if (v.size() % 2) fail("'" + k + "' needs pairs");
    std::vector<Point> out;
    for (std::size_t i = 0; i < v.size(); i += 2) out.push_back(Point{v[i], v[i + 1]});
    return out;
  }
  // Operations are applied to the list in written order. They are separated by '|' because ':'
  // already separates an operation from its arguments.
  std::vector<FilterOp> ops() const {
    static const std::map<std::string, FilterOp::Kind> kinds = {
        {"blur", FilterOp::Kind::Blur},         {"grayscale", FilterOp::Kind::Grayscale},
        {"brightness", FilterOp::Kind::Brightness}, {"contrast", FilterOp::Kind::Contrast},
        {"invert", FilterOp::Kind::Invert},     {"saturate", FilterOp::Kind::Saturate},
        {"sepia", FilterOp::Kind::Sepia},       {"opacity", FilterOp::Kind::Opacity},
        {"hue_rotate", FilterOp::Kind::HueRotate}};
    std::vector<FilterOp> out;
    for (const std::string& op : split(get("ops"), '|')) {
      const auto parts = split(op, ':');
      // Handled ahead of the table because it takes four arguments, the last a colour, while each
      // kind in the table takes exactly one number. The count of 5 includes the name.
      if (parts[0] == "drop_shadow") {
        if (parts.size() != 5) fail("drop_shadow:DX:DY:BLUR:#colour");
        out.push_back(FilterOp::drop_shadow(number(parts[1]), number(parts[2]), number(parts[3]),
                                            color(parts[4])));
        continue;
      }
      auto it = kinds.find(parts[0]);
      if (it == kinds.end() || parts.size() != 2) fail("bad filter op: '" + op + "'");
      out.push_back(FilterOp::of(it->second, number(parts[1])));
    }
    return out;
  }
  // image=checker:W:H:#c1:#c2
  void image(std::uint32_t& w, std::uint32_t& h, ImagePixels& px) const {
    const auto parts = split(get("image"), ':');
    if (parts.size() != 5 || parts[0] != "checker") fail("image=checker:W:H:#c1:#c2");
    // The conversion drops the fraction, so 2.9 becomes 2 and 0.5 becomes 0, which the range check
    // below rejects.
    w = std::uint32_t(number(parts[1]));
    h = std::uint32_t(number(parts[2]));
    // Checked before anything is allocated; the largest accepted image takes 4096 * 4096 * 4 =
    // 67108864 bytes.
    if (w == 0 || h == 0 || w > 4096 || h > 4096) fail("image size out of range");
    const Color a = color(parts[3]);
    const Color b = color(parts[4]);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        // The parity of x + y picks the colour: (0,0) is the first, (1,0) and (0,1) the second,
        // (1,1) the first again.
        const Color c = ((x + y) & 1) ? b : a;
        bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
      }
    }
    px = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  }

 private:
  std::map<std::string, std::string> m_;
};

// Splits at spaces and tabs outside quotes. Quote characters are dropped and only switch the mode,
// so text="a b" becomes the single token text=a b. There is no escape, so a value cannot contain a
// double quote.
std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  // Tells a token that is empty but quoted from no token at all, so runs of blanks add nothing
  // while "" yields an empty string.
  bool any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (quoted) fail("unclosed quote");
  if (any) out.push_back(cur);
  return out;
}

BlendMode blend_mode(const std::string& s) {
  static const std::map<std::string, BlendMode> modes = {
      {"multiply", BlendMode::Multiply},     {"screen", BlendMode::Screen},
      {"overlay", BlendMode::Overlay},       {"darken", BlendMode::Darken},
      {"lighten", BlendMode::Lighten},       {"color_dodge", BlendMode::ColorDodge},
      {"color_burn", BlendMode::ColorBurn},  {"hard_light", BlendMode::HardLight},
      {"soft_light", BlendMode::SoftLight},  {"difference", BlendMode::Difference},
      {"exclusion", BlendMode::Exclusion}};
  auto it = modes.find(s);
  if (it == modes.end()) fail("unknown blend mode '" + s + "'");
  return it->second;
}

// Builds one childless item from its line. The braced initialisers are positional, so their order
// must follow the member order of the core_paint types. Fields read through get, rect or col are
// required, the others fall back to the defaults given here.
DisplayItem leaf(const std::string& kind, const Fields& f) {
  if (kind == "rect") return SolidRect{f.rect(), f.col()};
  if (kind == "round_rect") return RoundRect{f.rect(), f.col(), f.radii()};
  if (kind == "ring") return RoundRing{f.rect(), f.radii(), f.num("inset", 1), f.col()};
  if (kind == "shadow") {
    // Any nonzero inset value turns the flag on.
    BoxShadow s{f.rect(), f.col(), f.radii(), f.num("blur", 0), f.num("inset", 0) != 0, std::nullopt};
    if (f.has("knockout")) s.knockout = Knockout{f.rect("knockout"), f.radii("knockout_radius")};
    return s;
  }
  if (kind == "linear") return LinearGradient{f.rect(), f.num("angle", 180), f.stops(), f.radii()};
  if (kind == "radial")
    return RadialGradient{f.rect(), f.stops(), f.radii(), f.point("center", {0.5f, 0.5f}),
                          f.point("extent", {0.5f, 0.5f})};
  if (kind == "conic")
    return ConicGradient{f.rect(), f.num("from", 0), f.stops(), f.radii(), f.point("center", {0.5f, 0.5f})};
  if (kind == "bg_image") {
    BgImage b;
    b.rect = f.rect();
    // Has to come before the tile default, which is the image's own size as set here.
    f.image(b.width, b.height, b.rgba);
    const Point tile = f.point("tile", {float(b.width), float(b.height)});
    const Point pos = f.point("pos", {0, 0});
    b.tile_w = tile.x;
    b.tile_h = tile.y;
    b.pos_x = pos.x;
    b.pos_y = pos.y;
    const std::string rep = f.has("repeat") ? f.get("repeat") : "xy";
    // Only the letters x and y are looked for, so "none" switches both axes off and "xy", the
    // default, switches both on.
    b.rep_x = rep.find('x') != std::string::npos;
    b.rep_y = rep.find('y') != std::string::npos;
    b.radius = f.radii();
    return b;
  }
  if (kind == "image") {
    Image im;
    im.rect = f.rect();
    f.image(im.width, im.height, im.rgba);
    im.radius = f.radii();
    return im;
  }
  if (kind == "polygon") return Polygon{f.points("points"), f.col()};
  if (kind == "border") return Border{f.rect(), f.col(), f.num("width", 1)};
  if (kind == "text") {
    Text t;
    t.rect = f.rect();
    t.text = f.has("text") ? f.get("text") : "";
    t.color = f.col();
    t.size = f.num("size", 16);
    return t;
  }
  if (kind == "backdrop") return BackdropFilter{f.rect(), f.ops(), f.radii()};
  fail("unknown item kind '" + kind + "'");
}

// Builds a group from its opening line, without children; parse adds those as it reads the lines
// up to the matching "}".
DisplayItem group(const std::string& kind, const Fields& f) {
  if (kind == "transform") {
    const auto v = numbers(f.get("m"));
    // std::copy does not check the destination, so the exact count has to be settled before it
    // runs. The same holds for the nine numbers of transform3d.
    if (v.size() != 6) fail("m needs six numbers");
    Transformed t;
    std::copy(v.begin(), v.end(), t.m.begin());
    return t;
  }
  if (kind == "transform3d") {
    const auto v = numbers(f.get("h"));
    if (v.size() != 9) fail("h needs nine numbers");
    Transformed3D t;
    std::copy(v.begin(), v.end(), t.h.begin());
    return t;
  }
  if (kind == "filter") return Filtered{{}, f.ops()};
  if (kind == "blend") return Blended{{}, blend_mode(f.get("mode"))};
  if (kind == "clip") {
    Clipped c{{}, f.rect(), f.radii(), std::nullopt};
    // The contour is an addition: rect stays required even when one is given.
    if (f.has("contour")) c.contour = f.points("contour");
    return c;
  }
  if (kind == "mask") {
    const std::string m = f.get("mask");
    Masked k;
    k.rect = f.rect();
    if (m == "radial") {
      k.mask = MaskGradient{MaskGradient::Radial{f.stops()}};
    } else if (m.rfind("linear:", 0) == 0) {
      k.mask = MaskGradient{MaskGradient::Linear{number(m.substr(7)), f.stops()}};
    } else {
      fail("mask=linear:ANGLE or mask=radial");
    }
    return k;
  }
  fail("unknown group kind '" + kind + "'");
}

// The result of parse. On a successful return both sides lie in 1 to 8192 and items holds the
// top-level items in file order, with nested ones inside their groups.
struct Fixture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool transparent = false;
  ItemList items;
};

// Reads line by line, with a stack of open groups in place of recursion. An item goes to the
// innermost open group, or to fx.items if there is none. For a clip holding a rect, the clip is
// pushed on the stack, the rect is added to its children, and "}" moves the finished clip to
// fx.items.
Fixture parse(std::istream& in) {
  Fixture fx;
  std::vector<DisplayItem> open;  // groups being filled
  std::string line;
  int number_of_line = 0;
  bool have_size = false;
  try {
    while (std::getline(in, line)) {
      ++number_of_line;
      // A '#' starts a comment unless it begins a colour value.
      for (std::size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#', hash + 1)) {
        // In "color=#ff0000 # red" the first '#' follows '=' and is kept, while the second follows
        // a space and cuts the line there. The test hash > 0 guards the look at the character
        // before it.
        const bool colour = hash > 0 && (line[hash - 1] == '=' || line[hash - 1] == ':' ||
                                         line[hash - 1] == ',');
        if (!colour) {
          line.erase(hash);
          break;
        }
      }
      std::vector<std::string> tok = tokens(line);
      // Blank and comment-only lines are skipped, yet they have been counted, so reported numbers
      // match the file.
      if (tok.empty()) continue;
      if (!have_size) {
        if (tok.size() != 3 || tok[0] != "size") fail("the first line must be 'size W H'");
        fx.width = std::uint32_t(number(tok[1]));
        fx.height = std::uint32_t(number(tok[2]));
        if (fx.width == 0 || fx.height == 0 || fx.width > 8192 || fx.height > 8192)
          fail("size out of range");
        have_size = true;
        continue;
      }
      if (tok.size() == 2 && tok[0] == "background") {
        // Accepted anywhere after the size line, even inside a group. Any word other than
        // "transparent" means opaque, and the last such line wins.
        fx.transparent = tok[1] == "transparent";
        continue;
      }
      if (tok.size() == 1 && tok[0] == "}") {
        if (open.empty()) fail("'}' without an open group");
        // The group is moved out before the pop, after which open.back() is its parent. Adding it
        // to the parent only now, when complete, still keeps file order, since later siblings
        // cannot appear before this "}".
        DisplayItem done = std::move(open.back());
        open.pop_back();
        (open.empty() ? fx.items : *open.back().children()).push_back(std::move(done));
        continue;
      }
      // The brace must be a token of its own, so a blank has to stand before it.
      const bool opens = tok.back() == "{";
      if (opens) tok.pop_back();
      std::map<std::string, std::string> kv;
      for (std::size_t i = 1; i < tok.size(); ++i) {
        const auto eq = tok[i].find('=');
        if (eq == std::string::npos) fail("expected key=value, got '" + tok[i] + "'");
        // Only the first '=' separates, so a value may contain more of them. A repeated key keeps
        // its last value.
        kv[tok[i].substr(0, eq)] = tok[i].substr(eq + 1);
      }
      const Fields f(std::move(kv));
      if (opens) {
        open.push_back(group(tok[0], f));
      } else {
        DisplayItem item = leaf(tok[0], f);
        (open.empty() ? fx.items : *open.back().children()).push_back(std::move(item));
      }
    }
    if (!have_size) fail("empty fixture");
    if (!open.empty()) fail("unclosed group at end of file");
  } catch (const Failure& e) {
    throw Failure{"line " + std::to_string(number_of_line) + ": " + e.message};
  } catch (const std::exception& e) {
    throw Failure{"line " + std::to_string(number_of_line) + ": " + e.what()};
  }
  return fx;
}

}  // namespace

// Exits with 2 for wrong usage, 1 for a failure in reading, encoding or writing, and 0 otherwise.
// The output file is opened only once the frame is encoded, so a bad fixture leaves an existing
// PNG untouched.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: raster-list <fixture.list> <out.png>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "raster-list: cannot read %s\n", argv[1]);
    return 1;
  }
  Fixture fx;
  try {
    fx = parse(in);
  } catch (const Failure& e) {
    std::fprintf(stderr, "raster-list: %s: %s\n", argv[1], e.message.c_str());
    return 1;
  }
  const raster::Framebuffer frame =
      fx.transparent ? raster::rasterize_transparent(fx.items, fx.width, fx.height, {})
                     : raster::rasterize_with_fonts(fx.items, fx.width, fx.height, {});
  const auto file = png::encode_rgba(frame.width, frame.height, frame.pixels);
  if (!file) {
    std::fprintf(stderr, "raster-list: cannot encode the frame\n");
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  // Writing to a stream that failed to open does nothing and leaves it failed, so the single check
  // below also reports a path that cannot be opened.
  out.write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
  if (!out) {
    std::fprintf(stderr, "raster-list: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
