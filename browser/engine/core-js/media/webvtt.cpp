// WebVTT: the tolerant block scanner behind `WebVTT.parse`, the cue objects it
// and `VTTCue` make, and the text tracks with their cue lists.
#include "core_js/media/webvtt.h"

#include <charconv>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_js::webvtt {

namespace {

using vm::BorrowedPairs;
using vm::obj_get;

// A whole text as a 64-bit float: an optional sign, decimal digits with an
// optional fraction and exponent, or the infinity and NaN words in any case.
std::optional<double> parse_f64(std::string_view text) {
  // An empty piece must fail here, not count as zero: this is how parse_timestamp refuses a blank
  // field, as in "1::2.0".
  if (text.empty()) return std::nullopt;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars accepts a leading minus but no leading
  // plus.
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A second sign has to be refused here, since from_chars would accept the minus left over from
  // "+-5" and read a number.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  for (char c : text)
    if (c == '(' || c == 'x' || c == 'X' || c == 'p' || c == 'P') return std::nullopt;  // no nan(...) or hex
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The end check makes this a whole-text parse: "50%" stops at the percent sign and gives none,
  // which make_cue relies on to tell a number from a word.
  if (ec != std::errc() || end != text.data() + text.size()) {
    // Out-of-range decimals round to zero or infinity as a float parse does.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) return negative ? -value : value;
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Builds the result in a second string, so replaced text is never scanned again. `from` must not
// be empty, because an empty match would not move `at` forward and the loop would never end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at);
    out += to;
  }
  out.append(s, at, std::string::npos);
  s = std::move(out);
}

// Always returns at least one piece, the whole text when `sep` does not occur, so block_cue can
// read lines[0] unchecked. Adjacent separators give empty pieces. The pieces are views into `s`
// and must not outlive its bytes; `sep` must not be empty.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = s.find(sep, at)) != std::string_view::npos; at = hit + sep.size())
    out.push_back(s.substr(at, hit - at));
  out.push_back(s.substr(at));
  return out;
}

// The pieces of `s` between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, piece = 0;
  // decode_utf8_at moves `pos` past the character, so `at` keeps its start. `piece` marks where
  // the current run of other characters began; a second white-space character in a row finds `at`
  // equal to `piece` and adds no empty piece.
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(s, pos);
    if (core_base::is_white_space(cp)) {
      if (at > piece) out.push_back(s.substr(piece, at - piece));
      piece = pos;
    }
  }
  if (s.size() > piece) out.push_back(s.substr(piece));
  return out;
}

// The byte offset of the first white-space character and the offset after it.
std::optional<std::pair<std::size_t, std::size_t>> first_white_space(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    // Both offsets are needed because a white-space character can take more than one byte in
    // UTF-8, so the rest of the text need not start at `at` + 1.
    if (core_base::is_white_space(core_base::decode_utf8_at(s, pos))) return std::pair{at, pos};
  }
  return std::nullopt;
}

// A missing argument reads as the text "undefined", as a script's string conversion would give,
// not as empty text.
std::string arg_text(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i].display_string() : std::string("undefined");
}

std::optional<Value> member(const Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  return obj_get(v, key);
}


// Stands in for a track's addEventListener and removeEventListener, so scripts can call them; no
// listener is kept.
NativeResult do_nothing(const Value&, std::span<const Value>) { return Value::undefined(); }

// The cue read from one block, when it holds one.
std::optional<Value> block_cue(std::string_view block) {
  // For example, "1\n00:01.000 --> 00:02.000 align:left\nHi" has no arrow in its first line, so
  // "1" is the id and `timing` is 1. Start is 1, end is 2, the settings are "align:left" and the
  // text is "Hi".
  const auto lines = split(block, "\n");
  const std::string_view t = core_base::trim_white_space(lines[0]);
  if (t == "WEBVTT" || (t.size() > 6 && t.starts_with("WEBVTT "))) return std::nullopt;
  if (t.size() >= 4 && t.starts_with("NOTE")) return std::nullopt;
  if (t == "REGION" || t == "STYLE") return std::nullopt;
  std::string_view id;
  std::size_t timing = 0;
  // An arrow in the first line makes that line the timing line and leaves the id empty. Otherwise
  // the arrow must be in the second line, or the block gives no cue.
  if (lines[0].find("-->") == std::string_view::npos) {
    if (lines.size() < 2 || lines[1].find("-->") == std::string_view::npos) return std::nullopt;
    id = t;
    timing = 1;
  }
  const std::string_view line = lines[timing];
  const std::size_t arrow = line.find("-->");
  const auto start = parse_timestamp(line.substr(0, arrow));
  const std::string_view after = core_base::trim_white_space(line.substr(arrow + 3));
  // Without white space after the end time, the whole remainder is the end time and the settings
  // stay empty.
  std::string_view end_token = after, settings;
  if (auto gap = first_white_space(after)) {
    end_token = after.substr(0, gap->first);
    settings = core_base::trim_white_space(after.substr(gap->second));
  }
  const auto end = parse_timestamp(end_token);
  // One unreadable time drops this block alone; parse_cues goes on with the next.
  if (!start || !end) return std::nullopt;
  std::string text;
  for (std::size_t i = timing + 1; i < lines.size(); ++i) {
    // The line break goes between text lines only, so the text neither starts nor ends with an
    // added one. A block that ends at its timing line gives a cue with empty text.
    if (i > timing + 1) text += '\n';
    text += lines[i];
  }
  return make_cue(id, text, settings, *start, *end);
}

// The identifier text of a removeCue argument: its own `id` member as text.
std::optional<std::string> id_text(const Value& v) {
  auto id = member(v, "id");
  if (!id) return std::nullopt;
  return id->display_string();
}

bool cue_matches(const Value& element, const Value& arg, const std::optional<std::string>& arg_id) {
  if (element.is_object()) {
    // Ids are compared as text before the values themselves. An equal id is not enough: two
    // separate cue objects that both have id "1" do not match, because strict equality has the
    // last word.
    auto element_id = id_text(element);
    if (element_id.has_value() != arg_id.has_value()) return false;
    if (element_id && *element_id != *arg_id) return false;
    return element.strict_equals(arg);
  }
  return !arg_id && !arg.is_object();
}

}  // namespace

Value make_cue(std::string_view id, std::string_view text, std::string_view settings, double start, double end) {
  Value align = Value::string("center");
  Value line = Value::string("auto");
  // Unknown settings are passed over, and when a setting is repeated the last one wins.
  for (std::string_view piece : split_white_space(settings)) {
    if (piece.size() >= 6 && piece.starts_with("align:")) {
      align = Value::string(piece.substr(6));
    } else if (piece.size() >= 5 && piece.starts_with("line:")) {
      const std::string_view rest = piece.substr(5);
      auto n = parse_f64(rest);
      // "line:-1" is stored as the number -1, while "line:50%" does not parse as a number and
      // keeps the string "50%".
      line = n ? Value::number(*n) : Value::string(rest);
    }
  }
  return vm::make_object(BorrowedPairs{{"id", Value::string(id)},
                                       {"startTime", Value::number(start)},
                                       {"endTime", Value::number(end)},
                                       {"text", Value::string(text)},
                                       {"align", std::move(align)},
                                       {"line", std::move(line)},
                                       {"__vttcue", Value::boolean(true)}});
}

std::optional<double> parse_timestamp(std::string_view text) {
  text = core_base::trim_white_space(text);
  // The dot is required, and its place splits the text: what precedes it is cut at colons, what
  // follows is the fraction of a second.
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto fraction = parse_f64("0." + std::string(text.substr(dot + 1)));
  if (!fraction) return std::nullopt;
  std::vector<double> pieces;
  for (std::string_view piece : split(text.substr(0, dot), ":")) {
    auto n = parse_f64(piece);
    if (!n) return std::nullopt;
    pieces.push_back(*n);
  }
  // "01:02:03.500" gives 1 * 3600 + 2 * 60 + 3 = 3723, plus 0.5, so 3723.5 seconds. "02:03.500"
  // has two fields and gives 123.5. Seconds alone, as in "3.5", are refused.
  double sum = 0;
  if (pieces.size() == 2) sum = pieces[0] * 60 + pieces[1];
  else if (pieces.size() == 3) sum = pieces[0] * 3600 + pieces[1] * 60 + pieces[2];
  else return std::nullopt;
  return sum + *fraction;
}

std::vector<Value> parse_cues(std::string_view source) {
  std::string text(source);
  // The pair must be replaced before the lone carriage return. In the other order each "\r\n"
  // would become two newlines, and every line would turn into a block of its own.
  replace_all(text, "\r\n", "\n");
  replace_all(text, "\r", "\n");
  std::vector<Value> cues;
  // Three newlines in a row leave one at the front of the next block, and it would be taken for an
  // empty first line. The trimming below removes it, and blocks that become empty are skipped.
  for (std::string_view block : split(text, "\n\n")) {
    while (!block.empty() && block.front() == '\n') block.remove_prefix(1);
    while (!block.empty() && block.back() == '\n') block.remove_suffix(1);
    if (block.empty()) continue;
    if (auto cue = block_cue(block)) cues.push_back(std::move(*cue));
  }
  return cues;
}

NativeResult vttcue_ctor(const Value&, std::span<const Value> args) {
  // Times are not converted: a missing or non-number argument, even a numeric string, counts as 0.
  const auto time = [&](std::size_t i) { return i < args.size() && args[i].is_number() ? args[i].as_number() : 0.0; };
  // Script order is start, end, text, whereas make_cue takes the text before the times. Empty
  // settings leave align at "center" and line at "auto".
  return make_cue("", arg_text(args, 2), "", time(0), time(1));
}

// With no argument the text parsed is "undefined", a single line without an arrow, so the result
// is an empty array.
NativeResult webvtt_parse(const Value&, std::span<const Value> args) { return Value::array(parse_cues(arg_text(args, 0))); }

void install(vm::Globals& globals) {
  const Value ctor = Value::native(&vttcue_ctor);
  globals.insert_or_assign("VTTCue", vm::make_object(BorrowedPairs{{"__construct__", ctor}}));
  // Both names get the same constructor, so TextTrackCue also makes full cue objects.
  globals.insert_or_assign("TextTrackCue", vm::make_object(BorrowedPairs{{"__construct__", ctor}}));
  globals.insert_or_assign("WebVTT", vm::make_object(BorrowedPairs{{"parse", Value::native(&webvtt_parse)}}));
}

// ---------------------------------------------------------------------------
// Text tracks and cue lists

Value make_text_track(std::string_view kind, std::string_view label, std::string_view language) {
  // The same array value goes under `__cuearr` and, through make_cue_list, under the list's
  // `__cues`. add_cue and remove_cue change it through the first, and sync_len reads it through
  // the second. activeCues gets an array of its own, which those two do not touch.
  const Value cues = Value::array({});
  return vm::make_object(BorrowedPairs{{"kind", Value::string(kind)},
                                       {"label", Value::string(label)},
                                       {"language", Value::string(language)},
                                       {"mode", Value::string("hidden")},
                                       {"id", Value::string("")},
                                       {"__cuearr", cues},
                                       {"cues", make_cue_list(cues)},
                                       {"activeCues", make_cue_list(Value::array({}))},
                                       {"addCue", Value::native(&add_cue)},
                                       {"removeCue", Value::native(&remove_cue)},
                                       {"addEventListener", Value::native(&do_nothing)},
                                       {"removeEventListener", Value::native(&do_nothing)}});
}

Value make_cue_list(const Value& array) {
  Value list = vm::make_object(BorrowedPairs{{"__cues", array},
                                             {"getCueById", Value::native(&get_cue_by_id)},
                                             {"length", Value::number(0)}});
  // Must follow the object's creation, since sync_len reads `__cues` back from the list; it
  // replaces the 0 with the array's real length.
  sync_len(list);
  return list;
}

void sync_len(const Value& list) {
  auto cues = member(list, "__cues");
  if (!cues || !cues->is_array()) return;
  // Copied so that the borrow of the array ends with this statement, before the list's properties
  // are borrowed for writing.
  const std::vector<Value> elements = *cues->array_data().borrow();
  auto props = list.props().borrow_mut();
  // The length is a stored number, not computed on reading, so code that changes the array has to
  // call sync_len afterwards. An array of two cues gives length 2 and members "0" and "1".
  vm::obj_set(*props, std::string_view("length"), Value::number(static_cast<double>(elements.size())));
  for (std::size_t i = 0; i < elements.size(); ++i) vm::obj_set(*props, std::to_string(i), elements[i]);
}

NativeResult add_cue(const Value& self, std::span<const Value> args) {
  auto array = member(self, "__cuearr");
  if (!array || !array->is_array()) return Value::undefined();
  // The value is stored unchecked, whatever its type, and a call without arguments adds undefined.
  array->array_data().borrow_mut()->push_back(args.empty() ? Value::undefined() : args[0]);
  if (auto list = member(self, "cues")) sync_len(*list);
  return Value::undefined();
}

NativeResult remove_cue(const Value& self, std::span<const Value> args) {
  auto array = member(self, "__cuearr");
  if (!array || !array->is_array()) return Value::undefined();
  const Value arg = args.empty() ? Value::undefined() : args[0];
  const auto arg_id = id_text(arg);
  {
    // The inner braces end this write borrow before sync_len borrows the list's array for reading.
    auto elements = array->array_data().borrow_mut();
    // Erases every match, so a cue object that was added twice goes away in one call.
    std::erase_if(*elements, [&](const Value& element) { return cue_matches(element, arg, arg_id); });
  }
  if (auto list = member(self, "cues")) sync_len(*list);
  return Value::undefined();
}

NativeResult get_cue_by_id(const Value& self, std::span<const Value> args) {
  auto array = member(self, "__cues");
  if (!array || !array->is_array()) return Value::null();
  const std::string key = arg_text(args, 0);
  const std::vector<Value> elements = *array->array_data().borrow();
  for (const Value& element : elements) {
    // The first match in array order wins. Elements without an id, such as plain numbers, are
    // passed over.
    if (auto id = id_text(element); id && *id == key) return element;
  }
  return Value::null();
}

TrackNames text_track_names(std::span<const Value> args) {
  const auto text = [&](std::size_t i) { return i < args.size() ? args[i].display_string() : std::string(); };
  // The default kind applies only to an empty argument list. A missing label or language becomes
  // empty text, unlike in arg_text.
  return TrackNames{args.empty() ? std::string("subtitles") : text(0), text(1), text(2)};
}

}  // namespace core_js::webvtt
