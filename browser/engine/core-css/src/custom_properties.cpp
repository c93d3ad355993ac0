// Custom properties and var() substitution.
#include "core_css/custom_properties.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "computed_style_text.h"
#include "core_css/cascade.h"
#include "core_css/shorthands.h"

namespace core_css::cascade {

namespace {

constexpr std::string_view VAR_OPEN = "var(";

struct LayerEntry {
  std::vector<const core_css::Declaration*> decls;
  VarSetRef set;
  std::uint32_t id = 0;
};

struct LayerKey {
  std::uint32_t vars_id;
  std::uint64_t hash;
  bool operator==(const LayerKey&) const = default;
};
struct LayerKeyHash {
  std::size_t operator()(const LayerKey& k) const {
    FxHasher h;
    h.write_u32(k.vars_id);
    h.write_u64(k.hash);
    return h.finish();
  }
};

using ValueMemo = core_base::FxStringMap<std::pair<std::string, bool>>;

thread_local std::unordered_map<LayerKey, std::vector<LayerEntry>, LayerKeyHash> VAR_LAYER_MEMO;
thread_local std::unordered_map<std::uint32_t, ValueMemo, core_base::FxU64Hash> VAR_MEMO;
thread_local PropMap AT_PROPERTY;
// Bytes of substitution work (text scanned plus text produced) this cascade.
thread_local std::uint64_t VAR_WORK = 0;

thread_local std::uint64_t LAYER_BUILD_NS = 0;
thread_local std::uint64_t REMINE_NS = 0;

// The cascade driver's profiling switch (set means on, whatever its value).
bool profiling() { return cascade_profile::on(); }

struct ProfileTimer {
  explicit ProfileTimer(std::uint64_t& counter)
      : counter_(profiling() ? &counter : nullptr),
        start_(counter_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{}) {}
  ~ProfileTimer() {
    if (counter_ == nullptr) return;
    auto d = std::chrono::steady_clock::now() - start_;
    *counter_ += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }
  ProfileTimer(const ProfileTimer&) = delete;
  ProfileTimer& operator=(const ProfileTimer&) = delete;

 private:
  std::uint64_t* counter_;
  std::chrono::steady_clock::time_point start_;
};

// Charges `bytes` of work; false once the cascade's budget is spent.
bool charge(std::size_t bytes) {
  VAR_WORK += bytes;
  return VAR_WORK <= VAR_WORK_BUDGET;
}

// For each "(" of `s`, the index of its matching ")" (npos when unmatched),
// found with one stack pass so that long runs of unmatched "var(" stay linear.
std::vector<std::size_t> match_parens(std::string_view s) {
  std::vector<std::size_t> match(s.size(), std::string_view::npos);
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') {
      stack.push_back(i);
    } else if (s[i] == ')' && !stack.empty()) {
      match[stack.back()] = i;
      stack.pop_back();
    }
  }
  return match;
}

// True when some var( of `v` names `key` directly: the text after "var(" up
// to the first "," or ")" (or the end), trimmed, equals `key`. Linear in v.
bool refers_to_itself(std::string_view v, std::string_view key) {
  std::size_t term = 0;       // next "," or ")" at or after the current start
  std::size_t term_trim = 0;  // start of the white space run that ends at term
  bool have_term = false;
  std::size_t pos = 0;
  while ((pos = v.find(VAR_OPEN, pos)) != std::string_view::npos) {
    std::size_t start = pos + VAR_OPEN.size();
    if (!have_term || term < start) {
      term = v.find_first_of(",)", start);
      if (term == std::string_view::npos) term = v.size();
      term_trim = term;
      // Walk back over trailing white space (ASCII and the multi-byte kinds).
      while (term_trim > start) {
        std::size_t b = term_trim - 1;
        while (b > start && (static_cast<unsigned char>(v[b]) & 0xC0) == 0x80) --b;
        if (text::white_space_len(v, b) != term_trim - b) break;
        term_trim = b;
      }
      have_term = true;
    }
    std::size_t s = start;
    while (s < term) {
      std::size_t w = text::white_space_len(v, s);
      if (w == 0) break;
      s += w;
    }
    std::size_t e = std::max(s, term_trim);
    if (v.substr(s, e - s) == key) return true;
    pos = start;
  }
  return false;
}

std::optional<std::string_view> lookup_var(const VarSet* set, std::string_view name) {
  if (set == nullptr) return std::nullopt;
  return set->get(name);
}

}  // namespace

Substituted substitute_var_inner(std::string_view src, const VarSet* set) {
  Substituted out;
  if (src.empty()) return out;
  auto fail = [&] {
    out.text.clear();
    out.valid = false;
    out.too_long = true;
    return out;
  };
  if (!charge(src.size())) return fail();
  std::vector<std::size_t> match = match_parens(src);
  std::size_t i = 0;
  std::size_t copied_from = 0;  // start of the pending plain run
  auto flush_plain = [&](std::size_t end) { out.text.append(src.substr(copied_from, end - copied_from)); };
  while (i < src.size()) {
    if (src.size() - i >= 4 && src.compare(i, 4, VAR_OPEN) == 0 &&
        match[i + 3] != std::string_view::npos) {
      std::size_t close = match[i + 3];
      flush_plain(i);
      std::string_view inner = src.substr(i + 4, close - i - 4);
      std::size_t comma = inner.find(',');
      std::string_view name = text::trim(inner.substr(0, comma));
      std::optional<std::string_view> fallback;
      if (comma != std::string_view::npos) fallback = text::trim(inner.substr(comma + 1));
      std::optional<std::string_view> value = lookup_var(set, name);
      if (value && *value == GUARANTEED_INVALID) value.reset();
      if (value) {
        out.text.append(*value);
      } else if (fallback) {
        out.text.append(*fallback);
      } else if (auto it = AT_PROPERTY.find(name); it != AT_PROPERTY.end()) {
        out.text.append(it->second);
      } else {
        out.valid = false;
      }
      if (out.text.size() > MAX_SUBSTITUTED_BYTES) return fail();
      i = close + 1;
      copied_from = i;
      continue;
    }
    ++i;
  }
  flush_plain(src.size());
  if (out.text.size() > MAX_SUBSTITUTED_BYTES) return fail();
  if (!charge(out.text.size())) return fail();
  return out;
}

namespace {

// Does every entry of `set` equal what the parent chain gives for its name?
bool restates(const VarSet& set, const VarSet& parent) {
  for (const auto& [name, value] : set.map.table()) {
    std::optional<std::string_view> inherited = parent.get(name);
    if (!inherited || *inherited != value) return false;
  }
  return true;
}

// Copies the nearest value of every name of the parent chain into `set` and
// cuts the chain there: lookups give the same values from one set.
void fold_chain(VarSet& set) {
  for (const auto& [name, value] : set.parent->iter()) set.map.try_emplace(std::string(name), std::string(value));
  set.parent.reset();
  set.depth = 0;
}

// Steps 1-7 of resolve_vars: the element's own custom-property set.
void build_var_set(ComputedStyle& style, std::span<const core_css::Declaration* const> decls) {
  if (decls.empty() && style.inline_vars.empty()) return;
  std::optional<LayerKey> key;
  if (style.inline_vars.empty()) {
    FxHasher h;
    for (const auto* d : decls) h.write_u64(reinterpret_cast<std::uintptr_t>(d));
    key = LayerKey{style.vars_id, h.finish()};
    auto it = VAR_LAYER_MEMO.find(*key);
    if (it != VAR_LAYER_MEMO.end()) {
      for (const LayerEntry& e : it->second) {
        if (std::equal(e.decls.begin(), e.decls.end(), decls.begin(), decls.end())) {
          style.vars = e.set;
          style.vars_id = e.id;
          return;
        }
      }
    }
  }

  std::uint32_t id = next_vars_id::fresh();
  auto set = std::make_shared<VarSet>();
  for (const auto* d : decls) set->map.insert_or_assign(d->name, d->value);
  for (auto& [name, value] : style.inline_vars) set->map.insert_or_assign(std::move(name), std::move(value));
  style.inline_vars.clear();
  std::vector<const std::string*> pass_list;
  for (const auto& [name, value] : set->map) {
    if (text::contains(value, VAR_OPEN)) pass_list.push_back(&name);
  }
  set->parent = style.vars;

  // Every value of a pass is computed from the state before the pass.
  for (int pass = 0; pass < VAR_PASSES && !pass_list.empty(); ++pass) {
    std::vector<std::pair<std::string*, std::string>> recorded;
    for (const std::string* k : pass_list) {
      std::string& v = set->map.find(*k)->second;
      // Without var( neither test below can change the value.
      if (!text::contains(v, VAR_OPEN)) continue;
      std::string replacement;
      // The self-reference scan and the comparison read v once more each.
      if (!charge(v.size() * 2) || refers_to_itself(v, *k)) {
        replacement = std::string(GUARANTEED_INVALID);
      } else {
        Substituted s = substitute_var_inner(v, set.get());
        replacement = s.too_long ? std::string(GUARANTEED_INVALID) : std::move(s.text);
      }
      if (replacement != v) recorded.emplace_back(&v, std::move(replacement));
    }
    if (recorded.empty()) break;
    for (auto& [slot, value] : recorded) *slot = std::move(value);
  }

  // A set that only restates what the element inherits is the parent's set:
  // rules such as `* { --x: 0 }` then add no link per element, and the chain
  // stays as short as the places where values really change.
  if (const VarSet* parent = set->parent.get(); parent != nullptr && restates(*set, *parent)) {
    if (key) VAR_LAYER_MEMO[*key].push_back(LayerEntry{{decls.begin(), decls.end()}, style.vars, style.vars_id});
    return;
  }
  if (set->parent) {
    set->depth = set->parent->depth + 1;
    if (set->depth >= VarSet::MAX_VAR_CHAIN) fold_chain(*set);
  }

  style.vars = set;
  style.vars_id = id;
  if (key) VAR_LAYER_MEMO[*key].push_back(LayerEntry{{decls.begin(), decls.end()}, set, id});
}

}  // namespace

void resolve_vars(ComputedStyle& style, std::span<const core_css::Declaration* const> decls,
                  const ComputedStyle& parent) {
  {
    ProfileTimer timer(LAYER_BUILD_NS);
    build_var_set(style, decls);
  }
  finish_resolve_vars(style, parent);
}

void finish_resolve_vars(ComputedStyle& style, const ComputedStyle& parent) {
  PropMap& props = style.props;
  for (int pass = 0; pass < VAR_PASSES; ++pass) {
    std::vector<std::string> names;
    for (const auto& [name, value] : props) {
      if (text::contains(value, VAR_OPEN)) names.push_back(name);
    }
    if (names.empty()) break;
    bool changed = false;
    std::vector<std::string> invalid;
    for (const std::string& k : names) {
      auto pit = props.find(k);
      const std::string& v = pit->second;
      std::pair<std::string, bool> result;
      ValueMemo& memo = VAR_MEMO[style.vars_id];
      if (auto mit = memo.find(v); mit != memo.end()) {
        result = mit->second;
      } else {
        Substituted s = substitute_var_inner(v, style.vars.get());
        result = {std::move(s.text), s.valid};
        if (memo.size() < VAR_MEMO_LIMIT) memo.emplace(v, result);
      }
      if (!result.second) {
        invalid.push_back(k);
      } else if (result.first != v) {
        props.find(k)->second = std::move(result.first);
        changed = true;
      }
    }
    for (const std::string& k : invalid) {
      for (std::string_view longhand : VAR_LONGHAND_NAMES) {
        if (longhand.size() > k.size() && longhand.starts_with(k) && longhand[k.size()] == '-')
          props.erase(std::string(longhand));
      }
      auto inherited = parent.props.find(k);
      if (is_inherited_property(k) && inherited != parent.props.end()) {
        props.insert_or_assign(k, inherited->second);
      } else {
        props.erase(k);
      }
      changed = true;
    }
    if (!changed) break;
  }

  ProfileTimer timer(REMINE_NS);
  // Background colour from a background whose value became known only now.
  if (auto bg = props.find(std::string_view("background"));
      bg != props.end() && !text::contains(bg->second, VAR_OPEN)) {
    auto bc = props.find(std::string_view("background-color"));
    if (bc == props.end() || text::contains(bc->second, VAR_OPEN)) {
      for (std::string& tok : top_level_tokens(bg->second)) {
        if (looks_like_color(tok)) {
          props.insert_or_assign("background-color", std::move(tok));
          break;
        }
      }
    }
  }

  // Border longhands.
  static constexpr std::array<const char*, 4> SIDES = {"top", "right", "bottom", "left"};
  static constexpr std::array<std::pair<const char*, int>, 5> BORDERS = {{
      {"border", -1}, {"border-top", 0}, {"border-right", 1}, {"border-bottom", 2}, {"border-left", 3}}};
  for (const auto& [shorthand, only_side] : BORDERS) {
    auto it = props.find(std::string_view(shorthand));
    if (it == props.end() || text::contains(it->second, VAR_OPEN)) continue;
    BorderParts parts = parse_border_shorthand(it->second);
    auto needs = [&](const std::string& name, bool multi_token) {
      auto f = props.find(name);
      if (f == props.end() || text::contains(f->second, VAR_OPEN)) return true;
      return multi_token && top_level_tokens(f->second).size() > 1;
    };
    // Any width the shorthand's reader found (rem, em, calc(), thin ...), as
    // when the value is written out.
    const bool has_width = parts.width.has_value();
    for (int side = 0; side < 4; ++side) {
      if (only_side >= 0 && side != only_side) continue;
      std::string base = std::string("border-") + SIDES[side];
      if (parts.style && needs(base + "-style", false)) props.insert_or_assign(base + "-style", *parts.style);
      if (parts.color && needs(base + "-color", true)) props.insert_or_assign(base + "-color", *parts.color);
    }
    if (has_width) {
      for (int side = 0; side < 4; ++side) {
        if (only_side >= 0 && side != only_side) continue;
        std::string name = std::string("border-") + SIDES[side] + "-width";
        if (needs(name, false)) props.insert_or_assign(name, *parts.width);
      }
    }
  }

  // Flex longhands of a flex value known only now (those a later
  // declaration set stay).
  if (auto it = props.find(std::string_view("flex")); it != props.end() && !text::contains(it->second, VAR_OPEN) &&
                                                      !(props.contains("flex-grow") && props.contains("flex-shrink") &&
                                                        props.contains("flex-basis"))) {
    PropMap parts;
    set_prop(parts, "flex", it->second);
    for (std::string_view part : {"flex-grow", "flex-shrink", "flex-basis"}) {
      if (auto p = parts.find(part); p != parts.end() && !props.contains(part)) props.insert_or_assign(std::string(part), p->second);
    }
  }

  // Margin and padding longhands that received the whole substituted value.
  for (const char* shorthand : {"margin", "padding"}) {
    auto it = props.find(std::string_view(shorthand));
    if (it == props.end() || text::contains(it->second, VAR_OPEN)) continue;
    for (const char* side : {"-top", "-right", "-bottom", "-left"}) {
      auto f = props.find(std::string(shorthand) + side);
      if (f == props.end()) continue;
      if (text::contains(f->second, VAR_OPEN) || top_level_tokens(f->second).size() > 1) {
        std::string value = it->second;
        set_prop(props, shorthand, value);
        break;
      }
    }
  }
}

bool set_at_property(PropMap initial_values) {
  if (initial_values == AT_PROPERTY) return false;
  AT_PROPERTY = std::move(initial_values);
  VAR_MEMO.clear();
  return true;
}

std::optional<std::string> at_property_initial(std::string_view name) {
  auto it = AT_PROPERTY.find(name);
  if (it == AT_PROPERTY.end()) return std::nullopt;
  return it->second;
}

void clear_var_memo() {
  VAR_MEMO.clear();
  VAR_WORK = 0;
}

void clear_var_layer_memo() { VAR_LAYER_MEMO.clear(); }

std::size_t var_memo_entries(std::uint32_t vars_id) {
  auto it = VAR_MEMO.find(vars_id);
  return it == VAR_MEMO.end() ? 0 : it->second.size();
}

std::uint64_t var_layer_build_ns() { return LAYER_BUILD_NS; }
std::uint64_t var_remine_ns() { return REMINE_NS; }

}  // namespace core_css::cascade
