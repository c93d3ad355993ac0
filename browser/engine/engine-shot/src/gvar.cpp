// Glyph variation deltas and simple-glyph decoding.
#include "engine_shot/gvar.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace engine_shot::gvar {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Testing pos against the size first keeps the subtraction from wrapping, so a huge pos from a
// damaged table yields nothing instead of an out-of-range read.
std::optional<std::uint16_t> be16(Bytes d, std::size_t pos) {
  if (pos > d.size() || d.size() - pos < 2) return std::nullopt;
  return std::uint16_t((d[pos] << 8) | d[pos + 1]);
}

std::optional<std::int16_t> bei16(Bytes d, std::size_t pos) {
  auto v = be16(d, pos);
  if (!v) return std::nullopt;
  return std::int16_t(*v);
}

std::optional<std::uint8_t> byte_at(Bytes d, std::size_t pos) {
  if (pos >= d.size()) return std::nullopt;
  return d[pos];
}

// Reads `n` F2Dot14 values at `pos` of `d`.
std::optional<std::vector<float>> read_tuple(Bytes d, std::size_t pos, std::size_t n) {
  std::vector<float> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto v = bei16(d, pos + 2 * i);
    if (!v) return std::nullopt;
    // The 14 fraction bits make the divisor 16384: 0x4000 gives 1.0 and 0xE000 gives -0.5.
    out.push_back(float(*v) / 16384.0f);
  }
  return out;
}

// The scalar of one tuple at the coordinates.
float tuple_scalar(std::span<const float> coords, const std::vector<float>& peak,
                   const std::optional<std::pair<std::vector<float>, std::vector<float>>>& region) {
  float scalar = 1.0f;
  for (std::size_t i = 0; i < peak.size(); ++i) {
    const float p = peak[i];
    if (p == 0.0f) continue;
    const float c = i < coords.size() ? coords[i] : 0.0f;
    if (!region) {
      // Without a region the tuple acts between 0 and its peak: with peak 1.0 the coordinate 0.5
      // gives the factor 0.5, while -0.2 or 1.2 gives 0 and drops the whole tuple.
      if (c == 0.0f || c > std::fmax(p, 0.0f) || c < std::fmin(p, 0.0f)) return 0.0f;
      if (c == p) continue;
      scalar *= c / p;
    } else {
      const float s = i < region->first.size() ? region->first[i] : 0.0f;
      const float e = i < region->second.size() ? region->second[i] : 0.0f;
      // Comparing with the peak before the bounds gives a full factor even where the peak equals
      // its start or end, and it keeps both divisors below from being zero. With start 0.25, peak
      // 0.5 and end 1.0, the coordinate 0.75 gives (1.0 - 0.75) / (1.0 - 0.5) = 0.5.
      if (c == p) continue;
      if (c <= s || c >= e) return 0.0f;
      if (c < p)
        scalar *= (c - s) / (p - s);
      else
        scalar *= (e - c) / (e - p);
    }
    if (scalar == 0.0f) return 0.0f;
  }
  return scalar;
}

}  // namespace

std::optional<std::uint32_t> be32(Bytes data, std::size_t pos) {
  if (pos > data.size() || data.size() - pos < 4) return std::nullopt;
  return (std::uint32_t(data[pos]) << 24) | (std::uint32_t(data[pos + 1]) << 16) |
         (std::uint32_t(data[pos + 2]) << 8) | std::uint32_t(data[pos + 3]);
}

// Keeps a view of the table, not a copy, so the table's bytes must outlive the returned object.
// Only the header is checked here; deltas() bounds its later reads itself.
std::optional<Gvar> Gvar::parse(Bytes table) {
  // The fixed header takes 20 bytes, so the reads below lie inside the table and their results can
  // be dereferenced unchecked.
  if (table.size() < 20) return std::nullopt;
  if (*be16(table, 0) != 1) return std::nullopt;
  Gvar g;
  g.data = table;
  g.axis_count = *be16(table, 4);
  g.shared_tuple_count = *be16(table, 6);
  g.shared_tuples_offset = *be32(table, 8);
  g.glyph_count = *be16(table, 12);
  g.long_offsets = (*be16(table, 14) & 1) != 0;
  g.data_array_offset = *be32(table, 16);
  g.offsets_at = 20;
  return g;
}

// Adds up the scaled deltas of the tuples that apply at the coordinates, one sum per point. A
// failed read gives up the whole glyph rather than return a partial sum; a glyph without variation
// data (equal offsets) also yields nothing.
std::optional<std::vector<Delta>> Gvar::deltas(std::uint16_t glyph, std::span<const float> coords,
                                               const SimpleGlyph& outline) const {
  if (glyph >= glyph_count) return std::nullopt;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (long_offsets) {
    auto a = be32(data, offsets_at + 4 * std::size_t(glyph));
    auto b = be32(data, offsets_at + 4 * (std::size_t(glyph) + 1));
    if (!a || !b) return std::nullopt;
    start = *a;
    end = *b;
  } else {
    auto a = be16(data, offsets_at + 2 * std::size_t(glyph));
    auto b = be16(data, offsets_at + 2 * (std::size_t(glyph) + 1));
    if (!a || !b) return std::nullopt;
    // Short offsets are stored halved: a stored 50 means byte 100.
    start = std::uint64_t(*a) * 2;
    end = std::uint64_t(*b) * 2;
  }
  if (start >= end) return std::nullopt;
  // Widening to 64 bits keeps the sum of two 32-bit offsets from wrapping past the size test. The
  // minimum of 4 bytes covers the two words read next.
  const std::uint64_t abs_start = std::uint64_t(data_array_offset) + start;
  const std::uint64_t abs_end = std::uint64_t(data_array_offset) + end;
  if (abs_end > data.size() || abs_end - abs_start < 4) return std::nullopt;
  const Bytes gd = data.subspan(std::size_t(abs_start), std::size_t(abs_end - abs_start));

  const std::uint16_t tuple_word = *be16(gd, 0);
  const std::uint16_t data_offset = *be16(gd, 2);
  // The format gives each glyph four phantom points, numbered on from its outline points, so a
  // 10-point outline has 14 deltas.
  const std::size_t total = outline.points.size() + 4;

  std::size_t serialized = data_offset;
  std::optional<std::vector<std::uint16_t>> shared_points;
  if (tuple_word & 0x8000) {
    auto sp = packed_points(gd, data_offset, total);
    if (!sp) return std::nullopt;
    serialized = std::size_t(data_offset) + sp->second;
    shared_points = std::move(sp->first);
  }

  std::vector<Delta> result(total);
  const std::size_t tuple_count = tuple_word & 0x0FFF;
  std::size_t header = 4;
  std::vector<Delta> tuple_deltas;
  std::unique_ptr<bool[]> touched(new bool[total]);
  for (std::size_t t = 0; t < tuple_count; ++t) {
    auto size = be16(gd, header);
    auto index = be16(gd, header + 2);
    if (!size || !index) return std::nullopt;
    header += 4;
    std::vector<float> peak;
    if (*index & 0x8000) {
      auto p = read_tuple(gd, header, axis_count);
      if (!p) return std::nullopt;
      peak = std::move(*p);
      header += 2 * std::size_t(axis_count);
    } else {
      const std::size_t shared = *index & 0x0FFF;
      if (shared >= shared_tuple_count) return std::nullopt;
      auto p = read_tuple(data, std::size_t(shared_tuples_offset) + shared * axis_count * 2, axis_count);
      if (!p) return std::nullopt;
      peak = std::move(*p);
    }
    std::optional<std::pair<std::vector<float>, std::vector<float>>> region;
    if (*index & 0x4000) {
      auto s = read_tuple(gd, header, axis_count);
      auto e = read_tuple(gd, header + 2 * std::size_t(axis_count), axis_count);
      if (!s || !e) return std::nullopt;
      header += 4 * std::size_t(axis_count);
      region.emplace(std::move(*s), std::move(*e));
    }

    const float scalar = tuple_scalar(coords, peak, region);
    if (scalar != 0.0f) {
      std::size_t pos = serialized;
      std::vector<std::uint16_t> numbers;
      if (*index & 0x2000) {
        auto pp = packed_points(gd, pos, total);
        if (!pp) return std::nullopt;
        numbers = std::move(pp->first);
        pos += pp->second;
      } else if (shared_points) {
        numbers = *shared_points;
      } else {
        numbers.resize(total);
        for (std::size_t i = 0; i < total; ++i) numbers[i] = std::uint16_t(i);
      }
      auto xs = packed_deltas(gd, pos, numbers.size());
      if (!xs) return std::nullopt;
      pos += xs->second;
      auto ys = packed_deltas(gd, pos, numbers.size());
      if (!ys) return std::nullopt;

      // Cleared for each tuple because iup infers the missing deltas from the points this tuple
      // alone touched; summing the tuples before inferring would give wrong values.
      tuple_deltas.assign(total, Delta{});
      std::fill_n(touched.get(), total, false);
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t n = numbers[i];
        // A point number out of range is ignored, though its delta has been consumed. A repeated
        // number keeps its last delta.
        if (n >= total) continue;
        touched[n] = true;
        tuple_deltas[n] = Delta{float(xs->first[i]) * scalar, float(ys->first[i]) * scalar};
      }
      iup(outline, tuple_deltas, std::span<const bool>(touched.get(), total));
      for (std::size_t i = 0; i < total; ++i) {
        result[i].dx += tuple_deltas[i].dx;
        result[i].dy += tuple_deltas[i].dy;
      }
    }
    // Advancing by the declared size, not by the bytes decoded, keeps the next tuple aligned even
    // when this one was skipped for a zero scalar.
    serialized += *size;
  }
  return result;
}

// Returns the point numbers and how many bytes they took. The bytes 3, 2, 4, 1, 3 mean three
// points in one run of three single-byte steps: points 4, 5 and 8, with 5 bytes used.
std::optional<std::pair<std::vector<std::uint16_t>, std::size_t>> packed_points(Bytes data, std::size_t pos,
                                                                                std::size_t total) {
  std::size_t at = pos;
  auto first = byte_at(data, at++);
  if (!first) return std::nullopt;
  std::size_t count = *first;
  if (count & 0x80) {
    auto second = byte_at(data, at++);
    if (!second) return std::nullopt;
    count = ((count & 0x7F) << 8) | *second;
  }
  std::vector<std::uint16_t> out;
  // A zero count stands for all points, so the caller gets each number from 0 to total - 1.
  if (count == 0) {
    out.resize(total);
    for (std::size_t i = 0; i < total; ++i) out[i] = std::uint16_t(i);
    return std::make_pair(std::move(out), at - pos);
  }
  out.reserve(count);
  // Each stored value is a step from the point before, so prev has to survive from one run to the
  // next.
  std::uint16_t prev = 0;
  while (out.size() < count) {
    auto control = byte_at(data, at++);
    if (!control) return std::nullopt;
    const std::size_t run = (*control & 0x7F) + 1;
    const bool words = (*control & 0x80) != 0;
    for (std::size_t i = 0; i < run && out.size() < count; ++i) {
      std::uint16_t diff = 0;
      if (words) {
        auto v = be16(data, at);
        if (!v) return std::nullopt;
        diff = *v;
        at += 2;
      } else {
        auto v = byte_at(data, at);
        if (!v) return std::nullopt;
        diff = *v;
        at += 1;
      }
      prev = std::uint16_t(prev + diff);
      out.push_back(prev);
    }
  }
  return std::make_pair(std::move(out), at - pos);
}

// Returns exactly `count` values and the bytes used, or nothing if the data ends early. The
// control byte 0x02 followed by 10, 246 and 5 gives 10, -10 and 5, while 0x83 alone gives four
// zeros.
std::optional<std::pair<std::vector<std::int32_t>, std::size_t>> packed_deltas(Bytes data, std::size_t pos,
                                                                               std::size_t count) {
  std::vector<std::int32_t> out;
  out.reserve(count);
  std::size_t at = pos;
  while (out.size() < count) {
    auto control = byte_at(data, at++);
    if (!control) return std::nullopt;
    const std::size_t run = (*control & 0x3F) + 1;
    for (std::size_t i = 0; i < run && out.size() < count; ++i) {
      if (*control & 0x80) {
        out.push_back(0);
      } else if (*control & 0x40) {
        auto v = bei16(data, at);
        if (!v) return std::nullopt;
        out.push_back(*v);
        at += 2;
      } else {
        auto v = byte_at(data, at);
        if (!v) return std::nullopt;
        out.push_back(std::int8_t(*v));
        at += 1;
      }
    }
  }
  return std::make_pair(std::move(out), at - pos);
}

// Works on one axis at a time. With references at 100 and 200 moved by 10 and 20, a target at 150
// moves by 15, one at 50 by 10 and one at 250 by 20: outside the references the nearer one's delta
// applies unchanged.
float interp(const SimpleGlyph& outline, std::span<const Delta> deltas, std::size_t ref_a, std::size_t ref_b,
             std::size_t target, bool axis_y) {
  auto coord = [&](std::size_t i) {
    return axis_y ? float(outline.points[i].y) : float(outline.points[i].x);
  };
  auto delta = [&](std::size_t i) { return axis_y ? deltas[i].dy : deltas[i].dx; };
  std::size_t low = ref_a;
  std::size_t high = ref_b;
  if (coord(ref_b) < coord(ref_a)) std::swap(low, high);
  const float lo = coord(low);
  const float hi = coord(high);
  const float t = coord(target);
  if (t <= lo) return delta(low);
  if (t >= hi) return delta(high);
  if (hi - lo < 1.1920929e-7f) return delta(low);
  return delta(low) + (t - lo) / (hi - lo) * (delta(high) - delta(low));
}

// Fills in the deltas of untouched points, contour by contour. A contour without a touched point
// keeps the deltas it came with, which deltas() has set to zero; points outside the contours, such
// as the phantom ones, are not changed.
void iup(const SimpleGlyph& outline, std::span<Delta> deltas, std::span<const bool> touched) {
  const std::size_t n = outline.points.size();
  if (deltas.size() < n || touched.size() < n) return;
  std::size_t start = 0;
  std::vector<std::size_t> marks;
  for (const std::uint16_t end_index : outline.end_points) {
    const std::size_t end = end_index;
    if (end >= n || end < start) break;
    marks.clear();
    for (std::size_t i = start; i <= end; ++i)
      if (touched[i]) marks.push_back(i);
    if (marks.size() == 1) {
      const Delta d = deltas[marks[0]];
      for (std::size_t i = start; i <= end; ++i) deltas[i] = d;
    } else if (marks.size() > 1) {
      const std::size_t len = end - start + 1;
      for (std::size_t k = 0; k < marks.size(); ++k) {
        const std::size_t a = marks[k];
        const std::size_t b = marks[(k + 1) % marks.size()];
        // Untouched points strictly between a and b, walking forward and
        // wrapping at the contour's end.
        std::size_t i = a;
        while (true) {
          // For a contour of points 4 to 9 with 5 and 8 touched, the first pair fills 6 and 7, and
          // the second fills 9 and then 4. Only untouched points are written, so the references
          // stay intact.
          i = start + (i - start + 1) % len;
          if (i == b) break;
          deltas[i].dx = interp(outline, deltas, a, b, i, false);
          deltas[i].dy = interp(outline, deltas, a, b, i, true);
        }
      }
    }
    start = end + 1;
  }
}

// Returns nothing for zero contours, for a composite glyph, whose contour count is negative, and
// for data that ends early.
std::optional<SimpleGlyph> parse_simple(Bytes glyph) {
  auto contours = bei16(glyph, 0);
  if (!contours || *contours <= 0) return std::nullopt;
  SimpleGlyph g;
  const std::size_t nc = std::size_t(*contours);
  g.end_points.reserve(nc);
  for (std::size_t i = 0; i < nc; ++i) {
    auto e = be16(glyph, 10 + 2 * i);
    if (!e) return std::nullopt;
    g.end_points.push_back(*e);
  }
  const std::size_t count = std::size_t(g.end_points.back()) + 1;
  std::size_t at = 10 + 2 * nc;
  auto ins_len = be16(glyph, at);
  if (!ins_len) return std::nullopt;
  at += 2 + *ins_len;
  if (at > glyph.size()) return std::nullopt;

  std::vector<std::uint8_t> flags;
  flags.reserve(count);
  while (flags.size() < count) {
    auto f = byte_at(glyph, at++);
    if (!f) return std::nullopt;
    flags.push_back(*f);
    if (*f & 0x08) {
      auto r = byte_at(glyph, at++);
      if (!r) return std::nullopt;
      // The repeat byte counts further copies: 0x09 followed by 3 gives four flags. Copies beyond
      // the point count are dropped.
      for (std::size_t i = 0; i < *r && flags.size() < count; ++i) flags.push_back(*f);
    }
  }

  g.points.resize(count);
  // Coordinates accumulate with 32-bit wrap-around.
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t f = flags[i];
    // For a one-byte step, bit 0x10 is the sign: the byte 5 adds 5 when it is set and subtracts 5
    // when it is clear. With 0x02 clear, a set 0x10 means instead that x repeats and takes no
    // bytes.
    if (f & 0x02) {
      auto v = byte_at(glyph, at++);
      if (!v) return std::nullopt;
      acc += (f & 0x10) ? std::uint32_t(*v) : std::uint32_t(-std::int32_t(*v));
    } else if (!(f & 0x10)) {
      auto v = bei16(glyph, at);
      if (!v) return std::nullopt;
      at += 2;
      acc += std::uint32_t(std::int32_t(*v));
    }
    g.points[i].x = std::int32_t(acc);
    g.points[i].on_curve = (f & 0x01) != 0;
  }
  // The y values follow the last x value, so `at` carries on while the sum restarts at 0. Bits
  // 0x04 and 0x20 act for y as 0x02 and 0x10 do for x.
  acc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t f = flags[i];
    if (f & 0x04) {
      auto v = byte_at(glyph, at++);
      if (!v) return std::nullopt;
      acc += (f & 0x20) ? std::uint32_t(*v) : std::uint32_t(-std::int32_t(*v));
    } else if (!(f & 0x20)) {
      auto v = bei16(glyph, at);
      if (!v) return std::nullopt;
      at += 2;
      acc += std::uint32_t(std::int32_t(*v));
    }
    g.points[i].y = std::int32_t(acc);
  }
  return g;
}

}  // namespace engine_shot::gvar
