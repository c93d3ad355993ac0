// The selection inside text controls (setSelectionRange, setRangeText and the
// TEXT_SELECTION registry that selectionStart/End/Direction report) and the
// numeric stepping of stepUp/stepDown. Positions count Unicode scalar values of
// the "value" attribute. None of these fires an event or makes a record.
#include <charconv>
#include <cmath>
#include <limits>

#include "core_base/text.h"
#include "core_js/dom/core.h"
#include "core_js/host/page_state.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;

// Byte offsets of the scalar values of UTF-8 text, plus the text's end.
std::vector<std::size_t> scalar_offsets(std::string_view s) {
  // A UTF-8 continuation byte has the top bits 10, and every other byte starts a scalar value.
  // "aé" gives 0, 1, 3, so the list is one longer than the number of scalar values, and empty text
  // gives just 0.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(s.size());
  return out;
}

// An argument as a position: NaN and values not above 0 give 0, others
// truncate toward zero, saturating.
std::size_t position_arg(const Value& v) {
  const double n = v.to_number();
  // Written as a negated test so that NaN, which fails every comparison, also gives 0.
  if (!(n > 0)) return 0;
  // The limit is 2^64, the first double beyond the range of a 64-bit size; converting it or
  // anything larger would be undefined.
  if (n >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(n);
}

std::string value_attribute(const DocHandle& handle, NodeId node) {
  auto d = handle.borrow();
  // A missing attribute counts as empty text. The copy lets callers take a mutable borrow later.
  return std::string(d->get_attribute(node, "value").value_or(""));
}

void record_selection(const DocHandle& handle, NodeId node, std::size_t start, std::size_t end,
                      std::string direction) {
  const std::uint64_t doc_id = handle.borrow()->doc_id();
  // The key joins the document id with the node index, so equal indexes in two documents stay
  // apart. A newer selection replaces the older one.
  page_registries().TEXT_SELECTION.insert_or_assign({doc_id, node.index},
                                                    std::tuple{start, end, std::move(direction)});
}

// A number in the decimal syntax of stepping: optional sign, digits, fraction,
// exponent, or the words for infinity and NaN in any case; white space trimmed.
std::optional<double> read_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = core_base::trim_white_space(*text);
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading plus.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A second sign is refused here, since std::from_chars would otherwise read "+-5" as a number.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  const std::string lower = core_base::to_ascii_lower(s);
  double v = 0;
  if (lower == "inf" || lower == "infinity") v = std::numeric_limits<double>::infinity();
  else if (lower == "nan") v = std::numeric_limits<double>::quiet_NaN();
  else {
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // On this error std::from_chars leaves v untouched, so the value has to come from a second
    // reader.
    if (res.ec == std::errc::result_out_of_range) {
      // Too large: infinity; too small: zero (as a decimal reader rounds them).
      v = std::strtod(std::string(s).c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
      return std::nullopt;
    }
  }
  return negative ? -v : v;
}

}  // namespace

std::optional<TextSelection> text_selection(std::uint64_t doc_id, NodeId node) {
  const auto& table = page_registries().TEXT_SELECTION;
  auto it = table.find({doc_id, node.index});
  // No entry means that no selection was ever recorded for this control, which callers can tell
  // apart from a selection at 0.
  if (it == table.end()) return std::nullopt;
  const auto& [start, end, direction] = it->second;
  return TextSelection{start, end, direction};
}

NativeResult set_selection_range(const Value& self, std::span<const Value> args) {
  if (self.kind() != ValueKind::Dom) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId node = self.node_id();
  // The list holds one extra entry for the end of the text, so n is the number of scalar values
  // and the largest valid position.
  const std::size_t n = scalar_offsets(value_attribute(handle, node)).size() - 1;
  std::size_t start = 0;
  std::size_t end = 0;
  std::string direction = "none";
  if (!args.empty()) {
    start = std::min(position_arg(args[0]), n);
    end = args.size() > 1 ? std::min(position_arg(args[1]), n) : 0;
    // A reversed range collapses onto its end: 5 and 2 become 2 and 2. A missing end counts as 0,
    // so the start becomes 0 too.
    if (end < start) start = end;
    if (args.size() > 2) {
      const std::string d = args[2].display_string();
      if (d == "forward" || d == "backward") direction = d;
    }
  }
  record_selection(handle, node, start, end, std::move(direction));
  return Value();
}

// select(): the whole value becomes the selection.
NativeResult select_text(const Value& self, std::span<const Value>) {
  // The largest double saturates in position_arg and is then cut to the length of the value, so
  // the length need not be known here.
  const Value whole[] = {Value::number(0), Value::number(std::numeric_limits<double>::max())};
  return set_selection_range(self, whole);
}

NativeResult set_range_text(const Value& self, std::span<const Value> args) {
  if (self.kind() != ValueKind::Dom) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId node = self.node_id();
  const std::string old = value_attribute(handle, node);
  const std::vector<std::size_t> at = scalar_offsets(old);
  const std::size_t n = at.size() - 1;
  const std::string replacement = args.empty() ? std::string() : args[0].display_string();
  // With neither a range argument nor a recorded selection, both ends stay at n and the
  // replacement is appended.
  std::size_t s = n;
  std::size_t e = n;
  if (args.size() >= 3) {
    s = std::min(position_arg(args[1]), n);
    e = std::min(position_arg(args[2]), n);
  } else if (auto sel = text_selection(handle.borrow()->doc_id(), node)) {
    // The recorded positions may exceed the present length if the value has become shorter since,
    // so they are cut again.
    s = std::min(sel->start, n);
    e = std::min(sel->end, n);
  }
  const std::size_t a = std::min(s, e);
  const std::size_t b = std::max(s, e);
  // Positions are turned into byte offsets through at. Replacing 1 to 3 of "héllo" with "XY" keeps
  // byte 0 and the bytes from 4 on, giving "hXYlo" with the caret at 3.
  const std::string updated = old.substr(0, at[a]) + replacement + old.substr(at[b]);
  handle.borrow_mut()->set_attribute(node, "value", updated);
  const std::size_t caret = a + scalar_offsets(replacement).size() - 1;
  record_selection(handle, node, caret, caret, "none");
  return Value();
}

std::string step_number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Below 1e15 a whole double fits a long long exactly, so it is written without a fraction.
  if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
    const auto whole = static_cast<long long>(v);
    return std::to_string(whole);  // -0 gives "0"
  }
  // Fixed notation can need over 300 characters for very large or very small doubles, which this
  // size covers.
  char buffer[400];
  auto res = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return std::string(buffer, res.ptr);
}

void step_input(const DocHandle& doc, NodeId node, double delta) {
  auto d = doc.borrow_mut();
  const double value = read_number(d->get_attribute(node, "value")).value_or(0);
  auto step_attr = read_number(d->get_attribute(node, "step"));
  // A step that is missing, unreadable, NaN or not above 0 counts as 1.
  const double step = step_attr && *step_attr > 0 ? *step_attr : 1;
  double next = value + delta * step;
  // The maximum is applied after the minimum and so wins if the two cross. Value 9 with step 3 and
  // max 10 steps up to 12 and is cut to 10. A NaN result, as from infinity minus infinity, takes
  // the bound.
  if (auto min = read_number(d->get_attribute(node, "min"))) next = std::isnan(next) ? *min : std::max(next, *min);
  if (auto max = read_number(d->get_attribute(node, "max"))) next = std::isnan(next) ? *max : std::min(next, *max);
  d->set_attribute(node, "value", step_number_text(next));
}

namespace {

NativeResult step_by(const Value& self, std::span<const Value> args, double sign) {
  if (self.kind() != ValueKind::Dom) return Value();
  double count = 1;
  // An infinite or NaN count is treated as one step. A negative count is kept, so stepUp(-2) moves
  // down by two steps.
  if (!args.empty() && std::isfinite(args[0].to_number())) count = args[0].to_number();
  step_input(self.doc().handle(), self.node_id(), sign * count);
  return Value();
}

}  // namespace

NativeResult step_up(const Value& self, std::span<const Value> args) { return step_by(self, args, 1); }
NativeResult step_down(const Value& self, std::span<const Value> args) { return step_by(self, args, -1); }

}  // namespace core_js::vm
