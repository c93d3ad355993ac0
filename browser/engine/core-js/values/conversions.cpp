// Conversions that never run script: ToBoolean, ToNumber, the string text of a
// value, ToPrimitive and strict equality (ECMAScript 7.1 and 7.2, without the
// user-code steps).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/front/number_text.h"
#include "core_js/regex/regex.h"
#include "core_js/values/bigint.h"
#include "core_js/values/native_names.h"
#include "core_js/values/vm.h"
#include "core_js/values/hooks.h"

namespace core_js::value_repr {

namespace lay = value_layout;
using vm::obj_get;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Per-thread state of the string text: nesting depth and the arrays and objects
// being converted (a cycle gives the empty text).
struct DisplayState {
  int depth = 0;
  std::vector<const void*> active;
};
thread_local DisplayState DISPLAY;

// Guards one level of array or object text. The constructor either takes the level or refuses it,
// and the destructor undoes just what was taken, so a refused scope leaves DISPLAY alone. Scopes
// end in reverse order of creation, which is why pop_back removes this scope's own id. Callers
// must test ok() and write nothing when it is false.
class DisplayScope {
 public:
  explicit DisplayScope(const void* id) : ok_(DISPLAY.depth < vm::MAX_DISPLAY_DEPTH) {
    if (!ok_) return;
    // A linear search is enough here: each pushed id also raised the depth, so the list stays
    // within MAX_DISPLAY_DEPTH entries. A null id skips the cycle test but still counts as a
    // level.
    if (id && std::find(DISPLAY.active.begin(), DISPLAY.active.end(), id) != DISPLAY.active.end()) {
      ok_ = false;
      return;
    }
    ++DISPLAY.depth;
    pushed_ = id != nullptr;
    if (pushed_) DISPLAY.active.push_back(id);
  }
  ~DisplayScope() {
    if (!ok_) return;
    --DISPLAY.depth;
    if (pushed_) DISPLAY.active.pop_back();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
  bool pushed_ = false;
};

// Joins the element texts with commas, and undefined or null elements give no text: [1, null, 3]
// reads "1,,3". An array met again inside itself adds nothing, because its id is already active.
void display_array(const Value& v, std::string& out) {
  const ArrayRc& a = v.array_data();
  DisplayScope scope(a.id());
  if (!scope.ok()) return;
  // The size is read again on each round and the element is copied out before the borrow ends.
  // Displaying an element can call a native toString, so no borrow of the array may be held across
  // that call, and the array may have a different length afterwards.
  for (std::size_t i = 0;; ++i) {
    Value e;
    {
      auto elems = a.borrow();
      if (i >= elems->size()) break;
      e = (*elems)[i];
    }
    // The comma depends on the index alone and comes before the nullish test, so an empty element
    // still keeps its place.
    if (i > 0) out.push_back(',');
    if (!e.is_nullish()) e.display(out);
  }
}

// Writes one diagnostic line to stderr. The constructor name is found through __proto__,
// constructor and name, and stays "?" when a link is absent. The first 12 keys in list order are
// picked before sorting, so a longer object shows a sorted sample, not its alphabetically first
// keys.
void trace_opaque(const PropList& list) {
  std::string ctor = "?";
  auto proto = obj_get(list, "__proto__");
  if (proto && proto->is_object()) {
    auto c = obj_get(*proto, "constructor");
    if (c && c->is_object()) {
      if (auto n = obj_get(*c, "name")) ctor = n->display_string();
    }
  }
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < list.size() && i < 12; ++i) keys.emplace_back(list[i].first.view());
  std::sort(keys.begin(), keys.end());
  std::string joined;
  for (std::size_t i = 0; i < keys.size(); ++i) joined += (i ? "," : "") + keys[i];
  std::fprintf(stderr, "[opaque] ctor=%s keys: %s\n", ctor.c_str(), joined.c_str());
}

// Picks the text in a fixed order: native constructor, wrapped primitive, error, native toString,
// then the class name in brackets. The properties needed are copied out under one borrow that ends
// before anything is displayed or called, since those steps can come back to this same object.
void display_object(const Value& v, std::string& out) {
  const PropsRc& props = v.props();
  DisplayScope scope(props.id());
  if (!scope.ok()) return;
  std::optional<Value> prim, errname, stack, name, message, to_string, call;
  {
    auto l = props.borrow();
    prim = obj_get(*l, "__primitive__");
    if (!prim) {
      errname = obj_get(*l, "__errname__");
      stack = obj_get(*l, "stack");
      if (errname || stack) {
        name = obj_get(*l, "name");
        message = obj_get(*l, "message");
      } else {
        to_string = obj_get(*l, "toString");
        call = obj_get(*l, "__call__");
        // A __call__ that is not native is replaced by whatever __construct__ holds, possibly
        // nothing, so the tag has to be tested again before native_fn() is used.
        if (!call || !call->has_tag(lay::TAG_NATIVE)) call = obj_get(*l, "__construct__");
      }
    }
  }
  // A built-in constructor reads as a native function of its name.
  if (!to_string && call && call->has_tag(lay::TAG_NATIVE)) {
    // A native without a registered name does not end the search; the object then goes on to the
    // cases below.
    if (std::string_view ctor = vm::native_name(call->native_fn()); !ctor.empty()) {
      out += vm::native_source_text(ctor);
      return;
    }
  }
  if (prim) return prim->display(out);
  // Either marker is enough to read as an error. A name "TypeError" with message "x" gives
  // "TypeError: x"; an empty or undefined message leaves out the colon, and an undefined or absent
  // name becomes "Error".
  if (errname || stack) {
    std::string n = name && !name->is_undefined() ? name->display_string() : std::string("Error");
    std::string m = message && !message->is_undefined() ? message->display_string() : std::string();
    out += n;
    if (!m.empty()) out += ": " + m;
    return;
  }
  // Only a native toString is called, with the object as receiver and no arguments; a scripted one
  // is passed over, which keeps this conversion free of user code. A failed call, or a result that
  // is an array or object, falls through to the class text.
  if (to_string && to_string->has_tag(lay::TAG_NATIVE)) {
    NativeResult r = to_string->native_fn()(v, {});
    if (r && !r->is_array() && !r->is_object()) return r->display(out);
  }
  std::string cls = vm::object_class_of(v);
  if (cls == "Object" && std::getenv("TOLVAR_TRACE_OPAQUE")) trace_opaque(*props.borrow());
  out += "[object " + cls + "]";
}

// Links read as their href attribute exactly as stored in the document, and as empty text when
// they have none. Other elements read as the interface name the hook gives for their tag, with
// HTMLElement as the fallback.
void display_dom(const Value& v, std::string& out) {
  auto doc = v.doc().handle().borrow();
  core_dom::NodeId id = v.node_id();
  if (const auto* el = doc->element(id)) {
    if (el->tag == "a" || el->tag == "area") {
      if (auto href = doc->get_attribute(id, "href")) out += *href;
      return;
    }
    out += "[object ";
    out += vm::value_hooks().tag_interface(el->tag).value_or("HTMLElement");
    out += "]";
    return;
  }
  if (id == doc->root()) {
    out += "[object HTMLDocument]";
    return;
  }
  // Indexed by the numeric value of the node's kind, so the order of these entries must follow
  // that enumeration. Adding or moving a kind there needs the same change here, or the lookup
  // gives the wrong text or reads past the end.
  static constexpr std::string_view KINDS[] = {"[object HTMLDocument]", "[object DocumentType]",
                                               "[object HTMLElement]",  "[object Text]",
                                               "[object Comment]",      "[object DocumentFragment]"};
  out += KINDS[static_cast<std::size_t>(doc->node(id).kind.type())];
}

// The body is not reproduced: a function add with parameters a and b reads "function add(a, b) {
// }".
void display_function(const Value& v, std::string& out) {
  const vm::FnDef& def = v.fn_def().frozen();
  out += "function ";
  out += def.name.view();
  out += "(";
  const auto& params = def.params.frozen();
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) out += ", ";
    out += params[i];
  }
  out += ") { }";
}

}  // namespace

bool Value::truthy() const {
  if (is_number()) {
    double d = as_number();
    // d == d is false just for NaN, and -0 compares equal to 0, so NaN and both zeros are falsy.
    return d == d && d != 0;
  }
  switch (kind()) {
    case ValueKind::Undefined:
    case ValueKind::Null:
      return false;
    case ValueKind::Bool:
      return is_true();
    case ValueKind::Str:
      return !str().empty();
    case ValueKind::BigInt:
      return !bigint::is_zero(*this);
    // Arrays, objects, functions and the other kinds are truthy whatever they hold, so an empty
    // array and an object wrapping false both count as true.
    default:
      return true;
  }
}

// Follows one-element arrays and wrapper objects in a loop instead of recursing, so a value that
// contains itself ends at the hop bound. For [["5"]] the first two hops unwrap the arrays and the
// third parses the string, giving 5.
double Value::to_number() const {
  if (is_number()) return as_number();
  if (is_str()) return vm::string_to_number(str().view());
  const Value* cur = this;
  // Owns the value that cur points to after the first hop; before that cur is this value itself.
  Value hold;
  for (int hop = 0; hop < vm::MAX_CONVERSION_HOPS; ++hop) {
    switch (cur->kind()) {
      case ValueKind::Number:
        return cur->as_number();
      case ValueKind::Undefined:
        return NaN;
      case ValueKind::Null:
        return 0;
      case ValueKind::Bool:
        return cur->is_true() ? 1 : 0;
      case ValueKind::Str:
        return vm::string_to_number(cur->str().view());
      case ValueKind::BigInt:
        return bigint::to_double(*cur);
      case ValueKind::Array: {
        Value next;
        {
          auto a = cur->array_data().borrow();
          if (a->empty()) return 0;
          if (a->size() > 1) return NaN;
          next = (*a)[0];
        }
        // The borrow must have ended before this assignment. From the second hop on, hold may own
        // the very array just read, and replacing it can free that array; next is a separate copy,
        // so it survives.
        hold = std::move(next);
        cur = &hold;
        break;
      }
      case ValueKind::Object: {
        std::optional<Value> next;
        {
          auto l = cur->props().borrow();
          // A wrapped primitive wins over a time value. An object with neither becomes NaN, and no
          // valueOf is looked up.
          next = obj_get(*l, "__primitive__");
          if (!next) next = obj_get(*l, "__time__");
        }
        if (!next) return NaN;
        hold = std::move(*next);
        cur = &hold;
        break;
      }
      default:
        return NaN;
    }
  }
  return NaN;  // a cycle or a chain past the bound
}

// Appends to out rather than returning a string, so nested arrays and objects build their text in
// one buffer.
void Value::display(std::string& out) const {
  if (is_number()) return vm::append_fmt_number(out, as_number());
  if (is_str()) {
    out += str().view();
    return;
  }
  switch (kind()) {
    // Numbers have already returned above; this case is here to complete the switch.
    case ValueKind::Number:
      return;
    case ValueKind::Undefined:
      out += "undefined";
      return;
    case ValueKind::Null:
      out += "null";
      return;
    case ValueKind::Bool:
      out += is_true() ? "true" : "false";
      return;
    case ValueKind::Str:
      out += str().view();
      return;
    // Just the part after the last colon is shown: a stored text "7:tag" reads "Symbol(tag)", and
    // a text without a colon reads "Symbol()".
    case ValueKind::Symbol: {
      std::string_view d = str().view();
      auto colon = d.rfind(':');
      out += "Symbol(";
      if (colon != std::string_view::npos) out += d.substr(colon + 1);
      out += ")";
      return;
    }
    case ValueKind::BigInt:
      bigint::append_decimal(out, *this);
      return;
    case ValueKind::Regex: {
      const regex::Regex& re = regex_rc().frozen();
      out += "/" + re.source + "/" + re.flags;
      return;
    }
    case ValueKind::Function:
      return display_function(*this, out);
    case ValueKind::Native:
      out += vm::native_source_text(vm::native_name(native_fn()));
      return;
    case ValueKind::Intrinsic:
      out += vm::native_source_text(vm::intrinsic_name(hof()));
      return;
    case ValueKind::Array:
      return display_array(*this, out);
    case ValueKind::Object:
      return display_object(*this, out);
    case ValueKind::Dom:
      return display_dom(*this, out);
    case ValueKind::DomStyle:
      out += "[object CSSStyleDeclaration]";
      return;
    case ValueKind::DomClassList: {
      auto names = vm::value_hooks().class_set(*doc().handle().borrow(), node_id());
      for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " " : "") + names[i];
      return;
    }
    case ValueKind::DomDataset:
      out += "[object DOMStringMap]";
      return;
    case ValueKind::CanvasCtx:
      out += "[object CanvasRenderingContext2D]";
      return;
  }
}

std::string Value::display_string() const {
  std::string out;
  display(out);
  return out;
}

// Consumes the value: numbers, strings and other values that need no conversion are moved out, not
// copied. Functions, arrays and natives become their display text, and an object gives its
// __primitive__ entry if it has one, else its text.
Value Value::to_primitive() && {
  if (is_number() || is_str()) return std::move(*this);
  if (!is_heap()) {
    (void)kind();  // stops on a malformed word
    return std::move(*this);
  }
  switch (tag()) {
    case lay::TAG_FUNCTION:
    case lay::TAG_ARRAY:
    case lay::TAG_NATIVE:
    case lay::TAG_INTRINSIC:
      return Value::string(display_string());
    case lay::TAG_OBJECT: {
      std::optional<Value> prim;
      {
        auto l = props().borrow();
        // Scans this object's own list and stops at the first match. The copy in prim lets the
        // borrow end before the value is returned or the object is displayed.
        for (const Prop& p : *l) {
          if (p.first == std::string_view("__primitive__")) {
            prim = p.second;
            break;
          }
        }
      }
      if (prim) return std::move(*prim);
      return Value::string(display_string());
    }
    default:
      (void)kind();
      return std::move(*this);
  }
}

// Numbers are settled first, as doubles, so that the word comparison further down cannot make NaN
// equal to itself; 0 and -0 compare equal. After that the kinds must match. Different words can
// still mean equal values, because two cells may hold the same text or refer to the same array, so
// the switch compares what the cells hold.
bool Value::strict_equals(const Value& o) const {
  if (is_number()) return o.is_number() && as_number() == o.as_number();
  if (o.is_number()) return false;
  ValueKind k = kind();
  if (k != o.kind()) return false;
  if (w_ == o.w_) return true;  // the same cell or the same immediate
  switch (k) {
    case ValueKind::Str:
    case ValueKind::Symbol:
      return str().view() == o.str().view();
    case ValueKind::BigInt:
      return bigint::equals(*this, o);
    case ValueKind::Regex:
      return regex_rc().ptr_eq(o.regex_rc());
    case ValueKind::Function:
      // Both the definition and the captured scope must be the same: two closures made from one
      // definition in different scopes are not equal.
      return fn_def().ptr_eq(o.fn_def()) && fn_env().ptr_eq(o.fn_env());
    case ValueKind::Native:
      return native_fn() == o.native_fn();
    case ValueKind::Intrinsic:
      return hof() == o.hof();
    case ValueKind::Array:
      return array_data().ptr_eq(o.array_data());
    case ValueKind::Object:
      return props().ptr_eq(o.props());
    case ValueKind::Dom:
      // The window flag is compared too, so a window value never equals a plain node value with
      // the same document and id.
      return node_id() == o.node_id() && doc().same(o.doc()) && is_dom_window() == o.is_dom_window();
    case ValueKind::DomStyle:
    case ValueKind::DomClassList:
    case ValueKind::DomDataset:
    case ValueKind::CanvasCtx:
      return node_id() == o.node_id() && doc().same(o.doc());
    default:
      return false;  // immediates with different words
  }
}

}  // namespace core_js::value_repr

namespace core_js::vm {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Length of the Unicode White_Space character at the start / end of `s` (not
// U+FEFF), 0 when there is none.
std::size_t ws_prefix(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return ((c >= 0x09 && c <= 0x0d) || c == 0x20) ? 1 : 0;
  if (c == 0xc2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (s.size() < 3) return 0;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;
  // The three bytes carry 4, 6 and 6 bits of the code point: e2 80 a8 is U+2028. The ranges cover
  // U+2000 to U+200A, U+2028, U+2029 and U+202F.
  if (c == 0xe2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
    return 3;
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

std::size_t ws_suffix(std::string_view s) {
  std::size_t n = s.size();
  if (n == 0) return 0;
  unsigned char last = static_cast<unsigned char>(s[n - 1]);
  if (last < 0x80) return ((last >= 0x09 && last <= 0x0d) || last == 0x20) ? 1 : 0;
  // The match must fill exactly the bytes tried. For a space followed by a two-byte letter,
  // ws_prefix on the last three bytes returns 1 for the leading space, which says nothing about
  // the end of the text.
  if (n >= 3 && ws_prefix(s.substr(n - 3)) == 3) return 3;
  if (n >= 2 && ws_prefix(s.substr(n - 2)) == 2) return 2;
  return 0;
}

double parse_radix(std::string_view rest, int base) {
  if (!rest.empty() && rest[0] == '+') {
    rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '-') return NaN;
  }
  if (rest.empty()) return NaN;
  std::int64_t v = 0;
  auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v, base);
  // The digits must use up the whole rest: "1F" in base 16 gives 31, while "1g" stops at the g and
  // gives NaN.
  if (r.ec != std::errc() || r.ptr != rest.data() + rest.size()) return NaN;
  return static_cast<double>(v);
}

// The second argument must already be lower case; only ASCII letters of the first are folded.
bool equals_ascii_nocase(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text must not be empty, since s[0] is read at once; string_to_number returns earlier for
// empty text. The sign is taken off here because from_chars does not accept a leading plus.
double parse_decimal(std::string_view s) {
  bool neg = s[0] == '-';
  std::string_view body = (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
  if (body.empty()) return NaN;
  // Also stops a second sign: "+-5" leaves "-5", which from_chars would otherwise read as a
  // number.
  if (!is_digit(body[0]) && body[0] != '.') {
    if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity"))
      return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return NaN;  // "nan" in any case reads as NaN too
  }
  // From here the standard grammar of from_chars is exactly the one wanted:
  // digits with one optional point and at least one digit, then an exponent
  // only when it has digits; anything left over makes the text NaN.
  double d = 0;
  const char* end = body.data() + body.size();
  auto r = std::from_chars(body.data(), end, d);
  if (r.ec == std::errc::invalid_argument || r.ptr != end) return NaN;
  // from_chars leaves d unchanged when the value is out of range, so the 0 set above cannot serve
  // as the result. With strtod, "1e400" becomes infinity and "1e-400" becomes 0.
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(body);  // strtod gives the correctly rounded infinity or zero
    d = std::strtod(copy.c_str(), nullptr);
  }
  // Negating at the end keeps the sign of zero, so "-0" gives -0.
  return neg ? -d : d;
}

}  // namespace

// Trims white space from both ends, then tries the radix prefixes, the Infinity spellings and last
// the decimal grammar.
double string_to_number(std::string_view s) {
  while (std::size_t n = ws_prefix(s)) s.remove_prefix(n);
  while (std::size_t n = ws_suffix(s)) s.remove_suffix(n);
  // Text that is empty or all white space counts as 0, not NaN.
  if (s.empty()) return 0;
  // Only an unsigned text can take a radix prefix. "-0x10" goes on to parse_decimal, which stops
  // at the x and gives NaN.
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 folds the letter to lower case, so 0X, 0O and 0B work too.
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') return parse_radix(s.substr(2), 16);
    if (p == 'o') return parse_radix(s.substr(2), 8);
    if (p == 'b') return parse_radix(s.substr(2), 2);
  }
  if (s == "Infinity" || s == "+Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  return parse_decimal(s);
}

void append_fmt_number(std::string& out, double x) { append_number_text(out, x); }

std::string fmt_number(double x) {
  std::string out;
  append_fmt_number(out, x);
  return out;
}

std::string string_from_code_points(std::span<const Value> args) {
  std::string out;
  for (const Value& a : args) {
    // Each argument is one UTF-16 code unit (ToUint16: the integer part modulo
    // 2^16); a low surrogate after a high one joins it into one code point.
    const double x = a.to_number();
    // NaN and the infinities become 0. fmod keeps the sign of its first operand, so 65601 gives 65
    // but -1 stays -1; the next line adds 65536 to a negative result, making it 65535.
    const double m = std::isfinite(x) ? std::fmod(std::trunc(x), 65536.0) : 0.0;
    text_units::append(out, static_cast<char32_t>(m < 0 ? m + 65536.0 : m));
  }
  return out;
}

// The most "__proxy_target__" links typeof follows; a longer chain or a cycle
// reports "object".
constexpr int MAX_PROXY_LINKS = 64;

// Follows proxy links to the final target and reports that target's type, so a proxy of a function
// reads "function". The work is done on a copy, which keeps the current object alive while its
// list is read.
std::string_view type_of(const Value& value) {
  Value v = value;
  for (int hop = 0; hop <= MAX_PROXY_LINKS; ++hop) {
    switch (v.kind()) {
      case value_access::ValueKind::Number: return "number";
      case value_access::ValueKind::Undefined: return "undefined";
      case value_access::ValueKind::Bool: return "boolean";
      case value_access::ValueKind::Str: return "string";
      case value_access::ValueKind::Symbol: return "symbol";
      case value_access::ValueKind::BigInt: return "bigint";
      case value_access::ValueKind::Function:
      case value_access::ValueKind::Native:
      case value_access::ValueKind::Intrinsic: return "function";
      case value_access::ValueKind::Object: break;
      // Null, arrays, regular expressions and the DOM kinds end here.
      default: return "object";
    }
    const PropList& list = *v.props().borrow();
    if (auto target = obj_get(list, "__proxy_target__")) {
      // v may have held the last reference to the old object, so list must not be used after this
      // assignment; continue leaves before it could be.
      v = std::move(*target);
      continue;
    }
    // The presence of one of these keys on the object itself makes it callable; the value stored
    // under the key is not looked at.
    for (std::string_view key : {"__call__", "__construct__", "__errctor__", "__promise_ctor__", "__bound_target__",
                                 "__dom_iface__"}) {
      if (has_own_key(&list, key)) return "function";
    }
    return "object";
  }
  return "object";
}

}  // namespace core_js::vm
