// Grid track lists and track sizing: track and repeat() parsing, track
// counting, sizing one axis, the closing snap and the columns of a grid
// container (gaps, line names, hints, the [grid] trace).
#include <cmath>
#include <cstdio>
#include <string>

#include "core_base/env.h"
#include "core_base/float_text.h"
#include "core_layout/content_dist.h"
#include "core_layout/grid.h"
#include "core_layout/length.h"
#include "flex_grid_util.h"
#include "layout_internal.h"

namespace core_layout::grid {


namespace {

using modes::num;
using modes::trim;

// Nesting of repeat() inside repeat() followed at most this deep; a deeper
// repeat() adds nothing (a page cannot exhaust the stack with nesting).
constexpr int MAX_REPEAT_DEPTH = 32;

// Tests only the opening name. Whether the function closes and evaluates is left to eval_calc, and
// parse_track turns a failure there into auto.
bool starts_fn(std::string_view t) {
  return t.starts_with("calc(") || t.starts_with("min(") || t.starts_with("max(") || t.starts_with("clamp(");
}

// Number before a unit suffix of `unit_len` bytes.
std::optional<float> num_before(std::string_view t, std::size_t unit_len) {
  // Callers check the suffix with ends_with first, so the text is at least unit_len bytes long and
  // the subtraction cannot wrap.
  return num(t.substr(0, t.size() - unit_len));
}

// The index of the ")" matching the "(" that ends the "repeat(" prefix, or npos.
std::size_t matching_paren(std::string_view s, std::size_t open) {
  // With open on the "(" itself the first step raises depth to 1, so the zero test fires only at
  // its partner. For "repeat(2, minmax(0, 1fr)) 10px" the inner ")" at 23 drops depth to 1 and the
  // result is 24.
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

// Explicit repeat() count: empty or a lone sign gives 1; an unsigned decimal
// with an optional "+"; unreadable or overflowing gives 1. Counts above
// MAX_TRACKS are held there.
std::size_t explicit_count(std::string_view c) {
  // A plain "0" is not special here: it reads as zero and the repeat() then adds no tracks.
  if (c.empty() || c == "+" || c == "-") return 1;
  std::string_view d = c;
  if (d.front() == '+') d.remove_prefix(1);
  if (d.empty()) return 1;
  std::uint64_t v = 0;
  for (char ch : d) {
    if (ch < '0' || ch > '9') return 1;
    // Keeping v at or below this bound leaves room for the multiplication by ten plus a digit of
    // 9, so the next line cannot wrap.
    if (v > (UINT64_MAX - 9) / 10) return 1;  // overflow
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return v > MAX_TRACKS ? MAX_TRACKS : static_cast<std::size_t>(v);
}

// Share of one track in the width of an auto-fill or auto-fit repetition. For minmax() tracks b is
// the lower bound, so minmax(200px, 1fr) counts as 200; plain fr and content-sized tracks count as
// 0.
float fixed_part(const GridTrack& t) {
  switch (t.kind) {
    case TrackKind::Fixed: return t.a;
    case TrackKind::MinMaxFixed:
    case TrackKind::MinMaxFr: return t.b;
    default: return 0.0f;
  }
}

// Appends to out and calls itself for the body of a repeat(). The MAX_TRACKS limit is tested in
// the outer loop and again while repetitions are copied, so out cannot grow past it, however large
// the counts are.
void parse_tracks_into(std::string_view text, float pb, float em, float gap, std::vector<GridTrack>& out,
                       int depth) {
  std::string_view rest = trim(text);
  while (!rest.empty() && out.size() < MAX_TRACKS) {
    std::size_t close = std::string_view::npos;
    // An unclosed "repeat(" leaves close at npos and goes to the token branch, where the open
    // parenthesis makes the remaining text one single token.
    if (rest.starts_with("repeat(")) close = matching_paren(rest, 6);
    if (close != std::string_view::npos) {
      std::string_view inner = rest.substr(7, close - 7);
      rest = rest.substr(close + 1);
      // The view has already moved past the ")", so a repeat() without a comma, or one nested too
      // deep, is skipped and parsing goes on behind it.
      if (auto parts = split_top_comma(inner); parts && depth < MAX_REPEAT_DEPTH) {
        std::string_view count_text = trim(parts->first);
        std::vector<GridTrack> list;
        parse_tracks_into(parts->second, pb, em, gap, list, depth + 1);
        std::size_t count;
        if (count_text == "auto-fill" || count_text == "auto-fit") {
          float w = 0.0f;
          for (const auto& t : list) w += fixed_part(t);
          // Width of one repetition including the gaps inside it: 100px 50px with a gap of 10
          // gives 160.
          float g = (static_cast<float>(list.size()) - 1.0f) * gap + w;
          count = 1;
          // A divisor that is not positive (negative gaps) keeps one repetition.
          if (g > 0.0f && g + gap > 0.0f) {
            // Adding one gap to both sides accounts for the last repetition having no gap after
            // it. For repeat(auto-fill, 100px) with pb 350 and gap 10 this is 360 / 110 = 3.27, so
            // 3 repetitions. The limits are applied before the cast, because converting NaN or an
            // oversized double to an integer is undefined.
            double c = std::floor(static_cast<double>((pb + gap) / (g + gap)));
            if (std::isnan(c) || c < 1.0) c = 1.0;
            count = c >= static_cast<double>(MAX_TRACKS) ? MAX_TRACKS : static_cast<std::size_t>(c);
          }
        } else {
          count = explicit_count(count_text);
        }
        // An empty list would add nothing on each pass, so it ends the loop at once instead of
        // spinning through the whole count.
        for (std::size_t k = 0; k < count && out.size() < MAX_TRACKS && !list.empty(); ++k) {
          for (const auto& t : list) {
            if (out.size() >= MAX_TRACKS) break;
            out.push_back(t);
          }
        }
      }
    } else {
      std::size_t end = top_token_end(rest);
      out.push_back(parse_track(rest.substr(0, end), pb, em));
      rest = rest.substr(end);
    }
    // Needed for progress: top_token_end returns 0 when the text begins with white space, and the
    // loop would then take empty tokens without moving on.
    rest = core_base::trim_white_space_start(rest);
  }
}

// Walks the text as parse_tracks_into does but resolves no lengths, so it needs neither a
// container width nor a gap. Without them auto-fill and auto-fit cannot be worked out and count as
// one repetition. grid_columns uses the result to number grid lines.
std::size_t count_tracks_at(std::string_view text, int depth) {
  std::size_t total = 0;
  // Saturating add: total stops at MAX_TRACKS, which also ends the loop.
  auto add = [&](std::size_t n) { total = total + n > MAX_TRACKS ? MAX_TRACKS : total + n; };
  std::string_view rest = trim(text);
  while (!rest.empty() && total < MAX_TRACKS) {
    std::size_t close = std::string_view::npos;
    if (rest.starts_with("repeat(")) close = matching_paren(rest, 6);
    if (close != std::string_view::npos) {
      std::string_view inner = rest.substr(7, close - 7);
      rest = rest.substr(close + 1);
      if (auto parts = split_top_comma(inner); parts && depth < MAX_REPEAT_DEPTH) {
        std::string_view c = trim(parts->first);
        // Here only an unsigned decimal is a count; anything else counts once.
        std::size_t count = 1;
        std::string_view d = c;
        if (!d.empty() && d.front() == '+') d.remove_prefix(1);
        bool digits = !d.empty();
        for (char ch : d) digits = digits && ch >= '0' && ch <= '9';
        if (digits) count = explicit_count(c);
        std::size_t inner_count = count_tracks_at(parts->second, depth + 1);
        // Compares by division so that the product is formed only when it fits under MAX_TRACKS.
        // The zero test comes first because repeat(0, ...) would otherwise divide by zero.
        if (count != 0 && inner_count > MAX_TRACKS / count) {
          add(MAX_TRACKS);
        } else {
          add(count * inner_count);
        }
      }
    } else {
      rest = rest.substr(top_token_end(rest));
      add(1);
    }
    rest = core_base::trim_white_space_start(rest);
  }
  return total;
}

std::string fixed0(float v) {
  // The largest float printed with %.0f has 39 digits, so 64 bytes hold it with sign and
  // terminator.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
  return buf;
}

// Shortest decimal with at least one decimal place: 0.0, 12.5.
std::string list_float(float v) {
  std::string s = core_base::float_text(v);
  // Infinity and NaN have no decimal point either; the isfinite test keeps ".0" off them.
  if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string float_list(const std::vector<float>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += list_float(v[i]);
  }
  out += "]";
  return out;
}

// Short labels for the trace line: a fixed track of 100 shows as px100, and both minmax() kinds
// share one label.
std::string kind_text(const GridTrack& t) {
  switch (t.kind) {
    case TrackKind::Fixed: return "px" + fixed0(t.a);
    case TrackKind::Fr: return "fr" + core_base::float_text(t.a);
    case TrackKind::Auto: return "auto";
    case TrackKind::MinContent: return "minc";
    case TrackKind::MaxContent: return "maxc";
    case TrackKind::MinMaxFixed:
    case TrackKind::MinMaxFr: return "minmax";
    case TrackKind::FitContent: return "fit";
  }
  return "auto";
}

bool trace_grid() {
  // A static local is initialised once, on the first call, so later changes to the variable have
  // no effect. Only the presence of a value is tested, not its content.
  static const bool on = core_base::env_value_once("TOLVAR_TRACE_GRID").has_value();
  return on;
}

}  // namespace

// Reads a gap length. A missing, empty or unreadable value gives 0, so callers need no error path.
// With a percent_base of 800, "5%" gives 40; a bare number is taken as pixels. Negative values
// pass through unchanged.
float len(std::optional<std::string_view> value, float percent_base, float em_base) {
  if (!value) return 0.0f;
  std::string_view t = trim(*value);
  if (t.empty()) return 0.0f;
  if (t.ends_with("%")) return num_before(t, 1).transform([&](float n) { return n / 100.0f * percent_base; }).value_or(0.0f);
  if (t.ends_with("px")) return num_before(t, 2).value_or(0.0f);
  if (t.ends_with("em")) return num_before(t, 2).transform([&](float n) { return n * em_base; }).value_or(0.0f);
  return num(t).value_or(0.0f);
}

// White space inside parentheses does not end a token: "minmax(0, 1fr) 10px" gives 14, the index
// just after the ")". A stray ")" leaves depth at 0, so later white space can still end the token.
std::size_t top_token_end(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && core_base::is_ascii_whitespace(static_cast<unsigned char>(c))) {
      return i;
    }
  }
  return text.size();
}

// Cuts at the first comma outside parentheses and leaves later ones in the second part: "3,
// minmax(0, 1fr)" gives "3" and " minmax(0, 1fr)". Neither part is trimmed. Both are copies, so
// callers must keep the pair alive while they hold views into it.
std::optional<std::pair<std::string, std::string>> split_top_comma(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      return std::pair{std::string(text.substr(0, i)), std::string(text.substr(i + 1))};
    }
  }
  return std::nullopt;
}

// Turns one token into a track and has no failure result: whatever matches no form becomes auto.
// The function forms are tested before the unit suffixes, which look only at the end of the text.
GridTrack parse_track(std::string_view text, float pb, float em) {
  std::string_view t = trim(text);
  if (starts_fn(t)) {
    // A calculation may come out negative; it is raised to 0 here because a track cannot have a
    // negative size.
    if (auto v = eval_calc(t, em, pb)) return GridTrack::fixed(modes::nmax(*v, 0.0f));
    return GridTrack::automatic();
  }
  // "fit-content(" and ")" take 13 bytes, so the size test demands an argument. An empty pair of
  // parentheses falls through to auto at the end.
  if (t.size() > 13 && t.starts_with("fit-content(") && t.ends_with(")")) {
    std::string_view arg = trim(t.substr(12, t.size() - 13));
    std::optional<float> limit = arg.ends_with("%") ? num_before(arg, 1).transform([&](float n) { return n / 100.0f * pb; })
                                                    : parse_len(arg, em);
    // Zero is a valid limit; a negative or unreadable one makes the whole track auto.
    if (limit && *limit >= 0.0f) return GridTrack{TrackKind::FitContent, *limit, 0.0f};
    return GridTrack::automatic();
  }
  if (t.size() > 7 && t.starts_with("minmax(") && t.ends_with(")")) {
    if (auto parts = split_top_comma(t.substr(7, t.size() - 8))) {
      // A minmax() inside a minmax() is read as a plain token (no nesting).
      std::string_view lo_text = trim(parts->first);
      GridTrack lo = parse_track(lo_text.starts_with("minmax(") ? std::string_view{"auto"} : lo_text, pb, em);
      // Only a lower bound that resolves to a fixed length is kept. With auto, min-content or an
      // fr value there, the floor is 0.
      float mn = lo.kind == TrackKind::Fixed ? lo.a : 0.0f;
      std::string_view hi_text = trim(parts->second);
      GridTrack hi = parse_track(hi_text.starts_with("minmax(") ? std::string_view{"auto"} : hi_text, pb, em);
      if (hi.kind == TrackKind::Fixed) return GridTrack::minmax_fixed(hi.a, mn);
      if (hi.kind == TrackKind::Fr) return GridTrack::minmax_fr(hi.a, mn);
      // An upper bound that is neither a length nor fr, such as auto or max-content, takes a 1fr
      // share: minmax(100px, auto) behaves like minmax(100px, 1fr).
      return GridTrack::minmax_fr(1.0f, mn);
    }
  }
  if (t.ends_with("fr")) return GridTrack::fr(num_before(t, 2).value_or(1.0f));
  if (t.ends_with("%")) return GridTrack::fixed(num_before(t, 1).value_or(0.0f) / 100.0f * pb);
  if (t.ends_with("px")) return GridTrack::fixed(num_before(t, 2).value_or(0.0f));
  // Must come before the "em" test, since "2rem" ends in "em" as well and would be cut at the
  // wrong place. An unreadable number falls through to the tests below.
  if (t.size() >= 3 && t.ends_with("rem")) {
    if (auto n = num_before(t, 3)) return GridTrack::fixed(*n * layout_state().root_font_size);
  }
  if (t.ends_with("em")) {
    if (auto n = num_before(t, 2)) return GridTrack::fixed(*n * em);
  }
  if (t == "auto") return GridTrack::automatic();
  if (t == "min-content") return GridTrack{TrackKind::MinContent, 0.0f, 0.0f};
  if (t == "max-content") return GridTrack{TrackKind::MaxContent, 0.0f, 0.0f};
  if (auto n = num(t)) return GridTrack::fixed(*n);
  return GridTrack::automatic();
}

std::vector<GridTrack> parse_tracks(std::string_view text, float pb, float em, float gap) {
  std::vector<GridTrack> out;
  parse_tracks_into(text, pb, em, gap, out, 0);
  return out;
}

std::size_t count_tracks(std::string_view text) { return count_tracks_at(text, 0); }

// Works in three passes: add up what fixed and content tracks claim, hand the leftover to fr
// tracks or else to auto tracks, then shrink if the result is too wide. For 100px 1fr 2fr with 420
// available and a gap of 10, space is 400, leftover 300 and per_fr 100, giving 100, 100 and 200.
std::vector<float> size_tracks(const std::vector<GridTrack>& tracks, const std::vector<float>& hints,
                               const std::vector<float>& min_hints, float available, float gap,
                               AutoTracks auto_tracks) {
  const bool stretch = auto_tracks == AutoTracks::Stretch;
  const std::size_t n = tracks.size();
  if (n == 0) return {};
  // Hint lists may be shorter than the track list; a missing entry counts as 0.
  auto hint = [&](std::size_t i) { return i < hints.size() ? hints[i] : 0.0f; };
  auto min_hint = [&](std::size_t i) { return i < min_hints.size() ? min_hints[i] : 0.0f; };
  float fixed = 0.0f, fr = 0.0f, content = 0.0f;
  std::size_t autos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const GridTrack& t = tracks[i];
    switch (t.kind) {
      case TrackKind::Fixed: fixed += t.a; break;
      // Claims the larger bound, so the minimum wins if it exceeds the maximum.
      case TrackKind::MinMaxFixed: fixed += std::fmax(t.a, t.b); break;
      case TrackKind::Fr: fr += t.a; break;
      // The floor in b is not part of the claim, so a large floor can push the total past the
      // space. The shrink pass settles that: minmax(300px, 1fr) 1fr in 400 without gap or hints
      // starts as 300 and 200, then the second track gives up 100.
      case TrackKind::MinMaxFr: fr += t.a; break;
      case TrackKind::Auto:
        ++autos;
        content += hint(i);
        break;
      case TrackKind::MaxContent: content += hint(i); break;
      case TrackKind::MinContent: content += min_hint(i); break;
      // Content width held to the limit but not below the minimum: hint 300, limit 200 and minimum
      // 50 give 200. The second pass must use the same formula, or leftover would not match the
      // sizes.
      case TrackKind::FitContent: content += std::fmax(min_hint(i), std::fmin(hint(i), t.a)); break;
    }
  }
  // The early return for n == 0 keeps n - 1 from wrapping. Gaps wider than the container leave a
  // space of 0, not a negative one.
  const float space = std::fmax(available - gap * static_cast<float>(n - 1), 0.0f);
  const float leftover = std::fmax(space - fixed - content, 0.0f);
  const float per_fr = fr > 0.0f ? leftover / fr : 0.0f;
  // Auto tracks grow only if no fr track is there to take the leftover and the caller asked for
  // stretching; each gets an equal part on top of its hint.
  const float auto_extra = (fr == 0.0f && autos > 0 && stretch) ? leftover / static_cast<float>(autos) : 0.0f;
  std::vector<float> sizes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const GridTrack& t = tracks[i];
    switch (t.kind) {
      case TrackKind::Fixed: sizes[i] = t.a; break;
      case TrackKind::Fr: sizes[i] = std::fmax(min_hint(i), per_fr * t.a); break;
      case TrackKind::Auto: sizes[i] = hint(i) + auto_extra; break;
      case TrackKind::MinContent: sizes[i] = min_hint(i); break;
      case TrackKind::MaxContent: sizes[i] = hint(i); break;
      case TrackKind::MinMaxFixed: sizes[i] = std::fmax(t.a, t.b); break;
      case TrackKind::MinMaxFr: sizes[i] = std::fmax(per_fr * t.a, t.b); break;
      case TrackKind::FitContent: sizes[i] = std::fmax(min_hint(i), std::fmin(hint(i), t.a)); break;
    }
  }
  float sum = 0.0f;
  for (float s : sizes) sum += s;
  // The tolerance keeps float rounding in the sum from starting a shrink.
  if (sum - space > 0.01f) {
    const float excess = sum - space;
    std::vector<float> room(n);
    float total_room = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      const GridTrack& t = tracks[i];
      float floor_v;
      // The least size each track may shrink to. Fixed tracks are their own floor and so give up
      // nothing, minmax() tracks stop at their minimum, and the others stop at their minimum
      // content hint.
      switch (t.kind) {
        case TrackKind::Fixed: floor_v = t.a; break;
        case TrackKind::MinMaxFixed:
        case TrackKind::MinMaxFr: floor_v = t.b; break;
        default: floor_v = min_hint(i); break;
      }
      room[i] = std::fmax(sizes[i] - floor_v, 0.0f);
      total_room += room[i];
    }
    if (total_room > 0.0f) {
      // Each track gives up the same fraction of its room. Two minmax(100px, 300px) tracks in 400
      // start at 300 each; excess is 200, room 400, ratio 0.5, so both end at 200. Capping the
      // ratio at 1 holds the floors, and any excess beyond that stays as overflow.
      const float ratio = std::fmin(excess / total_room, 1.0f);
      for (std::size_t i = 0; i < n; ++i) sizes[i] -= room[i] * ratio;
    }
  }
  return sizes;
}

// Sizes one axis from its template and implicit track text. The same hints serve as preferred and
// minimum sizes, so auto, min-content and max-content tracks do not shrink below their hint here.
std::vector<float> size_axis_tracks(const TrackAxis& axis) {
  const float pb = axis.percent_base, em = axis.em_base, gap = axis.gap;
  const std::size_t count = axis.count;
  const std::vector<float>& hints = axis.hints;
  const std::optional<std::string_view>& template_text = axis.template_text;
  const std::optional<std::string_view>& auto_text = axis.auto_text;
  float available = axis.available;
  std::vector<GridTrack> tracks;
  if (template_text) tracks = parse_tracks(*template_text, pb, em, gap);
  GridTrack implicit = GridTrack::automatic();
  if (auto_text) {
    auto a = parse_tracks(*auto_text, pb, em, gap);
    // Only the first track of the implicit list is used, and it is repeated for each added track.
    if (!a.empty()) implicit = a.front();
  }
  if (count > 0) {
    // Works both ways: missing tracks are filled with the implicit one, and template tracks beyond
    // count are dropped.
    tracks.resize(count, implicit);
  } else if (tracks.size() > 1) {
    // With a count of 0 only the first template track stays. Without a template the list is empty
    // and size_tracks returns an empty result.
    tracks.resize(1);
  }
  if (axis.size == AxisSize::Indefinite) {
    float sum = 0.0f;
    for (float h : hints) sum += h;
    // An indefinite axis is as large as its content: two hints of 40 and 60 with a gap of 10 give
    // 110. Subtracting in float keeps a count of 0 from wrapping.
    available = (static_cast<float>(count) - 1.0f) * gap + sum;
  }
  std::vector<float> padded = hints;
  if (padded.size() < tracks.size()) padded.resize(tracks.size(), 0.0f);
  return size_tracks(tracks, padded, padded, available, gap, axis.auto_tracks);
}

// Changes only the last track, so that its end meets start + container exactly in float
// arithmetic. Three tracks of 33.333332 in 100 leave the last one at 33.333336.
void snap_closing_track(std::vector<float>& sizes, float start, float gap, float container) {
  const std::size_t n = sizes.size();
  if (n == 0) return;
  float sum = 0.0f;
  for (float s : sizes) sum += s;
  // Tracks that underfill or overflow the container by half a pixel or more are meant to and stay
  // as they are. The negated test also returns on NaN.
  if (!(std::fabs(static_cast<float>(n - 1) * gap + sum - container) < 0.5f)) return;
  float last = start;
  for (std::size_t i = 0; i + 1 < n; ++i) last += sizes[i] + gap;
  const float end = start + container;
  float wanted = end - last;
  // Subtraction can round so that last + wanted misses end; each step moves wanted to a
  // neighbouring float. The bound of 64 ends the search when no float fits, and the old size then
  // stays.
  for (int step = 0; step < 64 && wanted > 0.0f && last + wanted != end; ++step) {
    wanted = last + wanted < end ? std::nextafter(wanted, INFINITY) : std::nextafter(wanted, -INFINITY);
  }
  if (wanted > 0.0f && last + wanted == end) sizes.back() = wanted;
}

GridColumns grid_columns(const LayoutBox& container, const StyleMap& styles, const std::vector<float>& max_widths,
                         const std::vector<float>& min_widths, float font_size,
                         const std::vector<ColumnPlacement>& placements) {
  const modes::ComputedStyle* style = modes::style_of(styles, container.node);
  const float W = container.rect.width;
  const float x0 = container.rect.x;
  GridColumns out;

  // 2. Gaps.
  if (style != nullptr) {
    std::optional<std::string_view> gap_col = style->get("column-gap");
    std::optional<std::string_view> gap_row = style->get("row-gap");
    std::vector<std::string_view> words;
    if (auto g = style->get("gap")) words = modes::split_ws(*g);
    auto word = [&](std::size_t i) -> std::optional<std::string_view> {
      if (i < words.size()) return words[i];
      return std::nullopt;
    };
    out.row_gap = gap_row ? len(gap_row, W, font_size) : len(word(0), W, font_size);
    // A longhand wins over the shorthand. "gap: 10px 20px" gives rows 10 and columns 20; a single
    // word serves both.
    out.column_gap = gap_col ? len(gap_col, W, font_size) : len(words.size() >= 2 ? word(1) : word(0), W, font_size);
  }

  // 1. Subgrid.
  if (modes::prop_is(style, "grid-template-columns", "subgrid") && layout_state().subgrid_cols) {
    SubgridCols s = std::move(*layout_state().subgrid_cols);
    // Moving the value out leaves the optional engaged, so without the reset a later subgrid would
    // pick up these emptied columns.
    layout_state().subgrid_cols.reset();
    out.positions = std::move(s.positions);
    out.widths = std::move(s.widths);
    out.column_gap = s.column_gap;
    return out;
  }

  // 3. Template and line names.
  std::string copied;
  if (auto tv = modes::prop(style, "grid-template-columns"); tv && *tv != "none" && !tv->empty()) {
    std::string_view t = *tv;
    int depth = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if (c == '[' && depth == 0) {
        std::size_t close = t.find(']', i + 1);
        std::string_view group = close == std::string_view::npos ? t.substr(i + 1) : t.substr(i + 1, close - i - 1);
        std::uint64_t line = count_tracks(copied) + 1;
        for (std::string_view name : modes::split_ws(group)) out.line_names.emplace_back(std::string(name), line);
        // The blank keeps neighbours apart: "100px[a]1fr" would otherwise merge into one token.
        copied.push_back(' ');
        // Without a closing "]" the remaining text has been read as names, and the template ends
        // here.
        if (close == std::string_view::npos) break;
        i = close;
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && depth > 0) --depth;
      copied.push_back(c);
    }
  }

  // 4. Tracks.
  std::vector<GridTrack> tracks = parse_tracks(copied, W, font_size, out.column_gap);
  if (tracks.empty()) {
    GridTrack implicit = GridTrack::automatic();
    if (style != nullptr) {
      if (auto a = style->get("grid-auto-columns")) {
        auto list = parse_tracks(*a, W, font_size, out.column_gap);
        if (!list.empty()) implicit = list.front();
      }
    }
    // Guarantees at least one column, which the cursor and the hint indexing below rely on.
    tracks.push_back(implicit);
  }
  const std::size_t n = tracks.size();

  // 5. Hints.
  std::vector<float> hints(n, 0.0f), min_hints(n, 0.0f);
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < container.children.size(); ++i) {
    const ColumnPlacement p = i < placements.size() ? placements[i] : ColumnPlacement{};
    std::optional<std::size_t> col;
    if (p.has_column) {
      // A child that spans several columns, or sits beyond the last track, gives no hint, because
      // its width cannot be assigned to one column of the list.
      if (p.span == 1 && p.column < n) col = p.column;
    } else {
      col = cursor;
    }
    if (col) {
      float mx = i < max_widths.size() ? max_widths[i] : 0.0f;
      float mn = i < min_widths.size() ? min_widths[i] : 0.0f;
      // The preferred width is held to half the container, so a child wanting 900 in a container
      // of 800 hints 400. The minimum is not capped.
      hints[*col] = modes::nmax(hints[*col], modes::nmin(mx, 0.5f * W));
      min_hints[*col] = modes::nmax(min_hints[*col], mn);
    }
    // Wraps after the last column, so the cursor stays a valid index for the next child without a
    // column.
    cursor = cursor + 1 >= n ? 0 : cursor + 1;
  }

  // 6. Trace.
  if (trace_grid()) {
    std::string kinds;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) kinds += ",";
      kinds += kind_text(tracks[i]);
    }
    // Written before sizing, so the line shows what goes into size_tracks and not the resulting
    // widths.
    std::string line = "[grid] w=" + fixed0(W) + " gap=" + fixed0(out.column_gap) + " n=" + std::to_string(n) +
                       " kinds=" + kinds + " hints=" + float_list(hints) + " min_hints=" + float_list(min_hints) +
                       "\n";
    std::fputs(line.c_str(), stderr);
  }

  // 7. Stretch.
  std::string kw = style ? content_dist::resolved(style->get("justify-content"), style->get("place-content"),
                                                  content_dist::PlaceAxis::Justify)
                         : std::string("normal");
  // Any other keyword, such as center, leaves auto columns at their hint and the free space unused
  // by them.
  const AutoTracks auto_tracks =
      kw.empty() || kw == "normal" || kw == "stretch" ? AutoTracks::Stretch : AutoTracks::Keep;

  // 8, 9.
  out.widths = size_tracks(tracks, hints, min_hints, W, out.column_gap, auto_tracks);
  // Must run before the position loop and after sizing. It touches only the last width, which no
  // column start depends on.
  snap_closing_track(out.widths, x0, out.column_gap, W);
  out.positions.reserve(n);
  float x = x0;
  for (std::size_t i = 0; i < n; ++i) {
    out.positions.push_back(x);
    x = x + out.widths[i] + out.column_gap;
  }
  return out;
}

}  // namespace core_layout::grid
