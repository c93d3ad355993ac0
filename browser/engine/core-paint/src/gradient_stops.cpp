// Colour hints, the stop reader of the repeating gradients and the resolver
// that repeats a stop list over the gradient line.
#include <cmath>

#include "builder_text.h"
#include "core_paint/color.h"
#include "core_paint/gradient.h"

namespace core_paint {

using detail::num;
using detail::trim;

namespace {

// The word without its trailing ASCII letters and "%" characters, trimmed.
std::string_view numeric_part(std::string_view w) {
  // "45deg" becomes "45" and "50%" becomes "50"; a plain word such as "red" is used up entirely.
  while (!w.empty() && (core_base::is_ascii_alpha(static_cast<unsigned char>(w.back())) || w.back() == '%'))
    w.remove_suffix(1);
  return trim(w);
}

// Needs both a known unit and a readable number, so a bare "0" is not a position word here.
bool position_word(std::string_view w) {
  return (w.ends_with('%') || w.ends_with("px") || w.ends_with("deg")) && num(numeric_part(w)).has_value();
}

// A single position with no colour. "90deg" passes as well, so a linear gradient's angle is marked
// as a hint; expand_color_hints lets it through because no colour precedes it.
bool is_hint(std::string_view text) {
  const auto w = detail::words(trim(text));
  return w.size() == 1 && position_word(w[0]) && !parse_color(trim(text));
}

std::optional<Color> stop_color(std::string_view text) {
  // Trailing positions are removed but one word is kept: "red 10% 20%" is read as "red".
  auto w = detail::words(text);
  while (w.size() > 1 && position_word(w.back())) w.pop_back();
  std::string joined;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i) joined += ' ';
    joined += w[i];
  }
  return parse_color(joined);
}

// Looks at the last word only: "red 10% 20%" gives 0.2 and "red 10px" gives nothing.
std::optional<float> stop_percentage(std::string_view text) {
  const auto w = detail::words(text);
  if (w.empty() || !w.back().ends_with('%')) return std::nullopt;
  if (auto n = num(detail::strip_all_suffix(w.back(), "%"))) return *n / 100.0f;
  return std::nullopt;
}

// Fills missing values: the first 0, the last 1 (when missing), and runs in
// between linearly by index.
void fill_missing(std::vector<std::optional<float>>& p) {
  // Afterwards each entry holds a value, which lets the callers dereference them without a test.
  // {none, none, 0.6, none} becomes {0, 0.3, 0.6, 1}.
  if (p.empty()) return;
  if (!p.front()) p.front() = 0.0f;
  if (!p.back()) p.back() = 1.0f;
  // `a` is the last index known to hold a value and `b` looks for the next one; the gap between
  // them is filled when it is found.
  std::size_t a = 0;
  for (std::size_t b = 1; b < p.size(); ++b) {
    if (!p[b]) continue;
    for (std::size_t k = a + 1; k < b; ++k) {
      p[k] = *p[a] + static_cast<float>(k - a) * (*p[b] - *p[a]) / static_cast<float>(b - a);
    }
    a = b;
  }
}

int rgb_int(float v) {
  const float r = std::round(v);
  // Written as a negated comparison so that NaN also gives 0. The limits come before the cast
  // because converting an out-of-range float to int is undefined.
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<int>(r);
}

}  // namespace

// Replaces each hint between two colours by real stops and copies the other entries in order. The
// first entry stays at index 0, which the callers rely on when they skip a direction.
std::vector<std::string> expand_color_hints(std::span<const std::string> list) {
  std::vector<bool> hint(list.size());
  bool any = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    hint[i] = is_hint(list[i]);
    any = any || hint[i];
  }
  std::vector<std::string> copy(list.begin(), list.end());
  if (!any) return copy;

  // Set when a colour stop is placed in px or degrees. The percentages then do not describe the
  // spacing, so the curve below is not used.
  bool absolute = false;
  std::vector<std::size_t> color_idx;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (hint[i]) continue;
    color_idx.push_back(i);
    const auto w = detail::words(list[i]);
    for (std::size_t k = 1; k < w.size(); ++k) {
      if ((w[k].ends_with("px") || w[k].ends_with("deg")) && num(numeric_part(w[k]))) absolute = true;
    }
  }
  if (color_idx.empty()) return copy;
  std::vector<std::optional<float>> pct;
  // `pct` runs parallel to `color_idx`, not to `list`.
  for (std::size_t i : color_idx) pct.push_back(stop_percentage(list[i]));
  fill_missing(pct);

  std::vector<std::string> out;
  std::size_t c = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!hint[i]) {
      out.push_back(list[i]);
      ++c;
      continue;
    }
    // `c` counts the non-hint entries passed so far, so a hint's neighbours are c - 1 and c.
    // Before the first or after the last there is no pair to mix, and the entry is kept as
    // written.
    if (c == 0 || c == color_idx.size()) {
      out.push_back(list[i]);
      continue;
    }
    const auto c1 = stop_color(list[color_idx[c - 1]]);
    const auto c2 = stop_color(list[color_idx[c]]);
    if (!c1 || !c2) {
      out.push_back(list[i]);
      continue;
    }
    const float p1 = *pct[c - 1];
    const float p2 = *pct[c];
    const float d = p2 - p1;
    // A hint in px or degrees has no percentage and is taken as halfway.
    const float h = stop_percentage(list[i]).value_or((p1 + p2) / 2.0f);
    // The hint's place between its neighbours: 0.3 between 0.2 and 0.6 gives 0.25. The limits keep
    // the logarithm below finite and away from zero, as it is used as a divisor.
    const float big_h = d > 0.000001f ? detail::clampf((h - p1) / d, 0.001f, 0.999f) : 0.5f;
    // With a hint at the middle the curve is a straight line, so one stop of the average colour at
    // the hint's own position is enough. The same stop is used when the gap is empty or the
    // positions are absolute.
    if (d <= 0.000001f || absolute || std::fabs(big_h - 0.5f) < 0.001f) {
      std::string s = "rgb(" + std::to_string((c1->r + c2->r) / 2) + ", " + std::to_string((c1->g + c2->g) / 2) +
                      ", " + std::to_string((c1->b + c2->b) / 2) + ") ";
      s += trim(list[i]);
      out.push_back(std::move(s));
      continue;
    }
    // This is ln(0.5) / ln(big_h), chosen so that big_h raised to e is 0.5, an even mix exactly at
    // the hint. For big_h = 0.25, e is 0.5.
    const float e = -0.6931472f / std::log(big_h);
    // Fifteen points at sixteenths approximate the curve; the neighbouring stops supply both ends.
    for (int k = 1; k <= 15; ++k) {
      const float t = static_cast<float>(k) * 0.0625f;
      const float w = std::pow(t, e);
      auto ch = [&](std::uint8_t a, std::uint8_t b) {
        return rgb_int(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * w);
      };
      // Back to a percentage of the whole line: t = 0.5 between 0.2 and 0.6 gives 40.
      const float p = (t * d + p1) * 100.0f;
      out.push_back("rgb(" + std::to_string(ch(c1->r, c2->r)) + ", " + std::to_string(ch(c1->g, c2->g)) + ", " +
                    std::to_string(ch(c1->b, c2->b)) + ") " + detail::float_str(p) + "%");
    }
  }
  return out;
}

// Takes positions off the end of each entry and reads what is left as the colour. Blank entries
// are skipped, but one unreadable colour or fewer than two stops gives no result.
std::optional<std::vector<ColorStop>> parse_color_stops(std::span<const std::string> stops, bool conic) {
  std::vector<ColorStop> out;
  for (const std::string& text : stops) {
    const auto w = detail::words(text);
    if (w.empty()) continue;
    std::vector<StopPosition> pos;
    std::size_t keep = w.size();
    while (keep > 0) {
      const std::string_view word = trim(w[keep - 1]);
      std::optional<StopPosition> p;
      if (word.ends_with('%')) {
        if (auto n = num(trim(word.substr(0, word.size() - 1)))) p = StopPosition{StopPosition::Kind::Fraction, *n / 100.0f};
      } else if (!conic) {
        if (auto px = values::number_before_unit(word, "px")) {
          // Kept in px because the line length is not known here; resolve_stops converts it.
          p = StopPosition{StopPosition::Kind::Px, *px};
        } else if (auto n = num(word); n && *n == 0.0f) {
          p = StopPosition{StopPosition::Kind::Px, 0.0f};
        }
      } else {
        if (word.size() >= 3 && word.ends_with("deg")) {
          if (auto n = num(trim(word.substr(0, word.size() - 3)))) p = StopPosition{StopPosition::Kind::Fraction, *n / 360.0f};
        } else if (auto n = num(word)) {
          p = StopPosition{StopPosition::Kind::Fraction, *n / 360.0f};
        }
      }
      if (!p) break;
      // Words are read from the right, so inserting at the front keeps the written order.
      pos.insert(pos.begin(), *p);
      --keep;
    }
    std::string color;
    for (std::size_t k = 0; k < keep; ++k) {
      if (k) color += ' ';
      color += w[k];
    }
    auto c = parse_color(color);
    if (!c) return std::nullopt;
    if (pos.empty()) pos.push_back(StopPosition{StopPosition::Kind::Auto, 0.0f});
    // One stop per position, all of the same colour: "red 10% 30%" gives red at 0.1 and at 0.3.
    for (const StopPosition& p : pos) out.push_back(ColorStop{p, *c});
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

namespace {

// Stable sort by position; a NaN position compares as neither less nor
// greater. Insertion sort for short lists, bottom-up merge sort otherwise.
void sort_stops(Stops& v) {
  // Stability matters because two stops at one position form a hard edge, and swapping them would
  // swap the colours on its sides. The strict comparison leaves equal stops in place.
  auto less = [](const GradientStop& a, const GradientStop& b) { return a.pos < b.pos; };
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      GradientStop x = v[i];
      std::size_t j = i;
      while (j > 0 && less(x, v[j - 1])) {
        v[j] = v[j - 1];
        --j;
      }
      v[j] = x;
    }
    return;
  }
  Stops tmp(v.size());
  for (std::size_t width = 1; width < v.size(); width *= 2) {
    for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
      // Both bounds are cut to the list size, so a last run without a partner is simply copied.
      const std::size_t mid = std::min(lo + width, v.size());
      const std::size_t hi = std::min(lo + 2 * width, v.size());
      // On a tie the left run goes first, which keeps the merge stable.
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    v.swap(tmp);
  }
}

}  // namespace

// Converts positions to fractions, fills the automatic ones and repeats the list until it covers 0
// to 1. Stops at 0 and 0.25 have period 0.25 and k from -1 to 5, so 14 stops run from -0.25 to
// 1.5.
Stops resolve_stops(std::span<const ColorStop> entries, float line_len) {
  if (entries.empty()) return {};
  std::vector<std::optional<float>> p;
  p.reserve(entries.size());
  for (const ColorStop& e : entries) {
    switch (e.pos.kind) {
      case StopPosition::Kind::Px:
        // A line shorter than 1 is treated as 1, which avoids dividing by zero for an empty box.
        p.push_back(e.pos.value / std::fmax(line_len, 1.0f));
        break;
      case StopPosition::Kind::Fraction:
        p.push_back(e.pos.value);
        break;
      case StopPosition::Kind::Auto:
        p.push_back(std::nullopt);
        break;
    }
  }
  fill_missing(p);
  const float f = *p.front();
  // The floor keeps the period above zero when the last stop is at or before the first.
  const float period = std::fmax(*p.back() - f, 0.0001f);
  const float q1 = std::floor(-f / period);
  const float q2 = std::ceil((1.0f - f) / period);
  // Rejects values outside the 32-bit range, infinities included, while NaN is passed on to
  // sat_i32.
  auto in_range = [](float q) { return std::isnan(q) || (q >= -2147483648.0f && q < 2147483648.0f); };
  if (!in_range(q1) || !in_range(q2)) return {};
  // One extra period on each side carries the stops past both ends of the line. The 64-bit type
  // leaves room for this at the 32-bit limits.
  const std::int64_t kmin = static_cast<std::int64_t>(detail::sat_i32(q1)) - 1;
  const std::int64_t kmax = static_cast<std::int64_t>(detail::sat_i32(q2)) + 1;
  // A hostile stop list with a tiny period would repeat into hundreds of
  // millions of stops; such a list paints nothing instead.
  if (kmax >= kmin && static_cast<std::uint64_t>(kmax - kmin + 1) * entries.size() > MAX_RESOLVED_STOPS) return {};
  Stops out;
  if (kmax >= kmin) out.reserve(static_cast<std::size_t>(kmax - kmin + 1) * entries.size());
  for (std::int64_t k = kmin; k <= kmax; ++k) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out.push_back(GradientStop{*p[i] + static_cast<float>(k) * period, entries[i].color});
    }
  }
  // Needed because the repeats can overlap: with positions 0, 0.9 and 0.5, the 0.9 of one repeat
  // lies beyond the start of the next.
  sort_stops(out);
  return out;
}

}  // namespace core_paint
