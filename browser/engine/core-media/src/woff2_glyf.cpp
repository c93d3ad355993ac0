// Reversal of the WOFF 2.0 glyf/loca transform (WOFF 2.0 section 5.1): the
// seven streams become TrueType glyph records and an index-to-location table.
#include <algorithm>
#include <array>
#include <limits>

#include "core_media/woff2.h"
#include "big_endian.h"

namespace core_media::woff2 {
namespace {

// A set low bit means positive. Callers pass the row for x and the row shifted right by one for y,
// so bits 0 and 1 carry the two signs.
std::int32_t with_sign(std::uint8_t flag, std::int32_t value) { return (flag & 1) ? value : -value; }

// The streams of a transformed glyf table, in header order.
struct Streams {
  Stream contours;
  Stream points;
  Stream flags;
  // Holds the coordinate bytes of each simple glyph followed by its instruction length, and also
  // the instruction lengths of composites, so it must be read strictly in glyph order.
  Stream glyphs;
  Stream composites;
  Stream boxes;  // the explicit boxes after the bitmap
  Stream instructions;
  // One bit per glyph, highest bit first, telling whether the glyph has an entry in boxes.
  std::span<const std::uint8_t> box_bitmap;
};

// Cuts the table into its seven streams using the sizes in the header, which takes 8 + 7 * 4 = 36
// bytes. The caller must already have checked that those 36 bytes are present.
std::expected<Streams, std::string> split_streams(std::span<const std::uint8_t> table, std::uint16_t option_flags,
                                                  std::uint16_t glyphs) {
  std::array<std::uint64_t, 7> sizes{};
  // Option bit 0 announces a further bitmap after the streams, one bit per glyph rounded up to
  // whole bytes (10 glyphs take 2). It is counted so that the size check below adds up.
  std::uint64_t sum = (option_flags & 1) ? (std::uint64_t{glyphs} + 7) / 8 : 0;
  for (std::size_t i = 0; i < 7; ++i) {
    sizes[i] = detail::read_be32(&table[8 + 4 * i]);
    sum += sizes[i];
  }
  if (36 + sum != table.size()) {
    return std::unexpected(
        "glyf streams do not account for the table: hdr=36 streams=" + std::to_string(sum) +
                           " len=" + std::to_string(table.size()));
  }
  std::array<std::span<const std::uint8_t>, 7> parts;
  std::uint64_t at = 36;
  for (std::size_t i = 0; i < 7; ++i) {
    if (sizes[i] > table.size() - at) return std::unexpected("glyf stream bounds");
    parts[i] = table.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(sizes[i]));
    at += sizes[i];
  }
  // The bitmap is padded to whole 32-bit words, so 33 glyphs take 8 bytes. Once the size check
  // below passes, every glyph index has its bit in range.
  const std::size_t bitmap = 4 * ((std::size_t{glyphs} + 31) / 32);
  if (parts[5].size() < bitmap) return std::unexpected("bbox bitmap out of range");
  return Streams{.contours = Stream(parts[0]),
                 .points = Stream(parts[1]),
                 .flags = Stream(parts[2]),
                 .glyphs = Stream(parts[3]),
                 .composites = Stream(parts[4]),
                 .boxes = Stream(parts[5].subspan(bitmap)),
                 .instructions = Stream(parts[6]),
                 .box_bitmap = parts[5].first(bitmap)};
}

// Gathers one glyph from five streams and appends to glyf only after every read has succeeded. The
// coordinates must be read before the instruction length, because both come from the same stream.
std::expected<void, std::string> simple_glyph(Streams& s, std::int16_t contours, bool has_box,
                                              std::vector<std::uint8_t>& glyf) {
  std::vector<std::uint16_t> end_points;
  end_points.reserve(static_cast<std::size_t>(contours));
  std::uint32_t total = 0;
  for (std::int16_t c = 0; c < contours; ++c) {
    auto n = s.points.n255();
    if (!n) return std::unexpected(n.error());
    // Contour sizes become running end indices: contours of 3 and 4 points give end points 2 and
    // 6. The check keeps total - 1 within 16 bits and rejects an empty first contour, for which it
    // would wrap.
    total += *n;
    if (total < 1 || total > 65535) return std::unexpected("bad point count");
    end_points.push_back(static_cast<std::uint16_t>(total - 1));
  }
  std::vector<Point> points(total);
  for (Point& p : points) {
    auto flag = s.flags.byte();
    if (!flag) return std::unexpected(flag.error());
    auto delta = decode_triplet(*flag, s.glyphs);
    if (!delta) return std::unexpected(delta.error());
    // The high bit is set for off-curve points, the opposite sense to the on-curve bit in TrueType
    // flags.
    p = Point{.dx = delta->first, .dy = delta->second, .on_curve = (*flag & 0x80) == 0};
  }
  auto length = s.glyphs.n255();
  if (!length) return std::unexpected(length.error());
  auto instructions = s.instructions.take(*length);
  if (!instructions) return std::unexpected(instructions.error());
  // Left empty when there is no explicit box, which makes emit_simple_glyph compute one from the
  // points.
  std::span<const std::uint8_t> box;
  if (has_box) {
    auto b = s.boxes.take(8);
    if (!b) return std::unexpected(b.error());
    box = *b;
  }
  emit_simple_glyph(glyf, end_points, points, *instructions, box);
  return {};
}

// Bytes of one component after its flags: glyph index, arguments, transform.
std::size_t component_size(std::uint16_t flags) {
  // The glyph index takes two bytes and the two arguments take two or four. At most one transform
  // size is added: flags 0x0041 give 2 + 4 + 4 = 10.
  std::size_t size = 2 + ((flags & 0x0001) ? 4 : 2);
  if (flags & 0x0008) {
    size += 2;
  } else if (flags & 0x0040) {
    size += 4;
  } else if (flags & 0x0080) {
    size += 8;
  }
  return size;
}

// Copies the component records through unchanged, using their flags only to find where each ends.
// The box must be explicit, since a composite has no points of its own here to compute it from. A
// failure can leave a partial record in glyf, which reconstruct_glyf discards with the rest.
std::expected<void, std::string> composite_glyph(Streams& s, std::int16_t contours, bool has_box,
                                                 std::vector<std::uint8_t>& glyf) {
  if (!has_box) return std::unexpected("composite glyph without bbox");
  auto box = s.boxes.take(8);
  if (!box) return std::unexpected(box.error());
  // The count is negative for a composite, and the cast keeps its two's complement form, so -1 is
  // written as FF FF.
  detail::append_be16(glyf, static_cast<std::uint16_t>(contours));
  glyf.insert(glyf.end(), box->begin(), box->end());
  bool has_instructions = false;
  std::uint16_t flags = 0;
  // Runs until a component lacks the 0x0020 flag that announces another. Each pass consumes at
  // least six bytes, so the loop ends at the latest when the stream does.
  do {
    auto f = s.composites.u16();
    if (!f) return std::unexpected(f.error());
    flags = *f;
    detail::append_be16(glyf, flags);
    auto rest = s.composites.take(component_size(flags));
    if (!rest) return std::unexpected(rest.error());
    glyf.insert(glyf.end(), rest->begin(), rest->end());
    // Any component may announce instructions, so the flag is remembered across the loop; the
    // instructions themselves follow the last component.
    if (flags & 0x0100) has_instructions = true;
  } while (flags & 0x0020);
  if (has_instructions) {
    auto length = s.glyphs.n255();
    if (!length) return std::unexpected(length.error());
    auto instructions = s.instructions.take(*length);
    if (!instructions) return std::unexpected(instructions.error());
    detail::append_be16(glyf, *length);
    glyf.insert(glyf.end(), instructions->begin(), instructions->end());
  }
  return {};
}

// Writes the offsets big-endian. The short format stores half of each, so 130 becomes 65, and it
// loses nothing because reconstruct_glyf pads glyphs to even sizes.
std::vector<std::uint8_t> build_loca(const std::vector<std::uint32_t>& offsets, bool long_format) {
  std::vector<std::uint8_t> loca;
  loca.reserve(offsets.size() * (long_format ? 4 : 2));
  for (std::uint32_t offset : offsets) {
    if (long_format) {
      detail::append_be16(loca, offset >> 16);
      detail::append_be16(loca, offset & 0xFFFF);
    } else {
      detail::append_be16(loca, (offset / 2) & 0xFFFF);
    }
  }
  return loca;
}

}  // namespace

// Turns a flag and one to four bytes into a signed (dx, dy) step. The high bit is the on-curve
// marker and is masked off; the remaining row number fixes how many bytes follow and how they are
// divided between the axes.
std::expected<std::pair<std::int32_t, std::int32_t>, std::string> decode_triplet(std::uint8_t flag, Stream& glyphs) {
  const std::uint8_t row = flag & 0x7F;
  const std::size_t count = row < 84 ? 1 : row < 120 ? 2 : row < 124 ? 3 : 4;
  auto bytes = glyphs.take(count);
  if (!bytes) return std::unexpected(bytes.error());
  const std::uint8_t* b = bytes->data();
  // The first ten rows move only vertically. Row 3 with byte 5 gives 256 + 5 = 261, positive
  // because the row is odd. The next ten do the same horizontally.
  if (row < 10) return std::pair{0, with_sign(row, ((row & 14) << 7) + b[0])};
  if (row < 20) return std::pair{with_sign(row, (((row - 10) & 14) << 7) + b[0]), 0};
  if (row < 84) {
    // One byte holds four bits for each axis, and the row adds a base of 0, 16, 32 or 48. Row 41
    // with byte 0x23 gives b0 = 21, dx = 1 + 16 + 2 = 19 and dy = -(1 + 16 + 3) = -20.
    const int b0 = row - 20;
    return std::pair{with_sign(row, 1 + (b0 & 0x30) + (b[0] >> 4)),
                     with_sign(row >> 1, 1 + ((b0 & 0x0C) << 2) + (b[0] & 0x0F))};
  }
  if (row < 120) {
    // One byte per axis plus a base of 0, 256 or 512. Row 101 with bytes 10 and 20 gives b0 = 17,
    // dx = 1 + 256 + 10 = 267 and dy = -(1 + 256 + 20) = -277.
    const int b0 = row - 84;
    return std::pair{with_sign(row, 1 + ((b0 / 12) << 8) + b[0]),
                     with_sign(row >> 1, 1 + (((b0 % 12) >> 2) << 8) + b[1])};
  }
  if (row < 124) {
    // Three bytes split into two 12-bit magnitudes: 12 34 56 in hex gives 0x123 and 0x456.
    return std::pair{with_sign(row, (b[0] << 4) + (b[1] >> 4)), with_sign(row >> 1, ((b[1] & 0x0F) << 8) + b[2])};
  }
  return std::pair{with_sign(row, (b[0] << 8) + b[1]), with_sign(row >> 1, (b[2] << 8) + b[3])};
}

// Appends a TrueType record: contour count, box, end points, instructions, flags, then all x steps
// and all y steps. Points hold steps from the previous point, which is also how TrueType stores
// them.
void emit_simple_glyph(std::vector<std::uint8_t>& glyf, const std::vector<std::uint16_t>& end_points,
                       const std::vector<Point>& points, std::span<const std::uint8_t> instructions,
                       std::span<const std::uint8_t> bbox) {
  detail::append_be16(glyf, static_cast<std::uint32_t>(end_points.size()));
  if (bbox.size() == 8) {
    glyf.insert(glyf.end(), bbox.begin(), bbox.end());
  } else {
    // Running sums turn the steps into absolute positions. Steps (10, 5) and (-3, 20) visit (10,
    // 5) and (7, 25), giving the box 7, 5, 10, 25.
    std::int32_t x = 0, y = 0;
    std::int32_t x_min = std::numeric_limits<std::int32_t>::max(), y_min = x_min;
    std::int32_t x_max = std::numeric_limits<std::int32_t>::min(), y_max = x_max;
    for (const Point& p : points) {
      x += p.dx;
      y += p.dy;
      x_min = std::min(x_min, x);
      x_max = std::max(x_max, x);
      y_min = std::min(y_min, y);
      y_max = std::max(y_max, y);
    }
    for (std::int32_t v : {x_min, y_min, x_max, y_max}) {
      detail::append_be16(glyf, static_cast<std::uint32_t>(v) & 0xFFFF);
    }
  }
  for (std::uint16_t e : end_points) detail::append_be16(glyf, e);
  detail::append_be16(glyf, static_cast<std::uint32_t>(instructions.size()));
  glyf.insert(glyf.end(), instructions.begin(), instructions.end());
  // TrueType 'glyf' flags: 1 on-curve, 2/4 short x/y, 16/32 same-or-positive x/y.
  for (const Point& p : points) {
    // The repeat flag is not used, so each point has its own flag byte.
    std::uint8_t f = p.on_curve ? 0x01 : 0x00;
    // Bit 0x10 means "unchanged" on its own and "positive" next to the short bit 0x02. So 40 gets
    // 0x12, -40 gets 0x02, and 300 gets neither and is stored as a word. The y bits work alike.
    if (p.dx == 0) {
      f |= 0x10;
    } else if (p.dx >= -255 && p.dx <= 255) {
      f |= 0x02 | (p.dx > 0 ? 0x10 : 0);
    }
    if (p.dy == 0) {
      f |= 0x20;
    } else if (p.dy >= -255 && p.dy <= 255) {
      f |= 0x04 | (p.dy > 0 ? 0x20 : 0);
    }
    glyf.push_back(f);
  }
  // The ranges here must match those in the flag loop, since a reader works out the size of each
  // coordinate from the flags. A zero step writes nothing.
  auto put_coordinates = [&glyf, &points](auto delta) {
    for (const Point& p : points) {
      const std::int32_t d = delta(p);
      if (d == 0) continue;
      if (d >= -255 && d <= 255) {
        glyf.push_back(static_cast<std::uint8_t>(d < 0 ? -d : d));
      } else {
        detail::append_be16(glyf, static_cast<std::uint32_t>(d) & 0xFFFF);
      }
    }
  };
  put_coordinates([](const Point& p) { return p.dx; });
  put_coordinates([](const Point& p) { return p.dy; });
}

// Rebuilds the glyphs one after another and notes where each starts. The streams have no per-glyph
// index, so every glyph must be consumed in full before the next can be read.
std::expected<GlyfLoca, std::string> reconstruct_glyf(std::span<const std::uint8_t> table, std::size_t max_glyf) {
  if (table.size() < 36) return std::unexpected("glyf hdr");
  const std::uint16_t option_flags = static_cast<std::uint16_t>((table[2] << 8) | table[3]);
  const std::uint16_t glyph_count = static_cast<std::uint16_t>((table[4] << 8) | table[5]);
  const std::uint16_t index_format = static_cast<std::uint16_t>((table[6] << 8) | table[7]);
  auto streams = split_streams(table, option_flags, glyph_count);
  if (!streams) return std::unexpected(streams.error());
  Streams& s = *streams;
  GlyfLoca out;
  std::vector<std::uint32_t> offsets;
  offsets.reserve(std::size_t{glyph_count} + 1);
  for (std::uint32_t i = 0; i < glyph_count; ++i) {
    // Recorded before the glyph is written, so an empty glyph has the same offset as its
    // successor, which is how loca expresses zero length.
    offsets.push_back(static_cast<std::uint32_t>(out.glyf.size()));
    auto count = s.contours.u16();
    if (!count) return std::unexpected(count.error());
    const std::int16_t contours = static_cast<std::int16_t>(*count);
    // Bits run from the highest down: glyph 10 is tested in byte 1 with mask 0x20.
    const bool has_box = (s.box_bitmap[i >> 3] & (0x80 >> (i & 7))) != 0;
    if (contours == 0) {
      if (has_box) return std::unexpected("empty glyph with explicit bbox");
      continue;
    }
    auto done = contours > 0 ? simple_glyph(s, contours, has_box, out.glyf)
                             : composite_glyph(s, contours, has_box, out.glyf);
    if (!done) return std::unexpected(done.error());
    if (out.glyf.size() % 2 != 0) out.glyf.push_back(0);
    // Checked after each glyph, so the output can pass the limit by one glyph at most before the
    // rebuild stops.
    if (out.glyf.size() > max_glyf) return std::unexpected("rebuilt glyf exceeds its declared length");
  }
  // The extra entry marks the end of the last glyph, so loca has one more offset than there are
  // glyphs.
  offsets.push_back(static_cast<std::uint32_t>(out.glyf.size()));
  out.loca = build_loca(offsets, index_format != 0);
  return out;
}

}  // namespace core_media::woff2
