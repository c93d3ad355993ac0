#pragma once
// Script values: one 64-bit word that is a double, an immediate or a tagged
// pointer to a reference-counted heap cell (layout in core_js/values/value_layout.h).
//
// Values belong to the thread that made them: every count here is a plain
// integer. Payloads that several values share (texts, arrays, property lists,
// scopes, function definitions) sit behind one-word handles so that a heap cell
// is one fixed-size allocation and copying any value is a word copy plus at most
// one count increment.
//
// Releasing never recurses: cells and shared boxes whose count drops to zero are
// queued on a per-thread list (linked through their dead count field) and freed by
// the outermost release, so a million nested arrays or a long scope chain are
// freed in a loop. Reference cycles through arrays, property lists, scopes and
// function definitions are reclaimed by the cycle collector (collect_cycles).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/shared.h"
#include "core_dom/lib.h"
#include "core_js/values/value_access.h"
#include "core_js/values/value_layout.h"
#include "core_js/values/value_vector_alloc.h"

namespace core_js::env {
class Env;
}
namespace core_js::vm {
struct FnDef;
}
namespace core_js::regex {
struct Regex;
}
namespace core_js::bigint {
struct Big;
}

namespace core_js::value_repr {

using value_access::ValueKind;

// Stops the process with "internal error: <what>"; for broken engine invariants only.
[[noreturn]] void internal_error(std::string_view what);
// Stops with "internal error: entered unreachable code: malformed Value bits <hex>".
[[noreturn]] void malformed_value(std::uint64_t bits);

// Whether two texts are equal: lengths first, then the bytes eight at a time,
// the last word (or, below eight bytes, two words of four or two) overlapping
// the ones before. Property keys and names are short, where this beats a call
// of memcmp and a loop over single bytes.
template <typename W>
[[gnu::always_inline]] inline W load_word(const char* p) {
  W w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) {
    for (; n > 8; n -= 8, x += 8, y += 8) {
      if (load_word<std::uint64_t>(x) != load_word<std::uint64_t>(y)) return false;
    }
    return load_word<std::uint64_t>(x + n - 8) == load_word<std::uint64_t>(y + n - 8);
  }
  if (n >= 4)
    return load_word<std::uint32_t>(x) == load_word<std::uint32_t>(y) &&
           load_word<std::uint32_t>(x + n - 4) == load_word<std::uint32_t>(y + n - 4);
  if (n >= 2)
    return load_word<std::uint16_t>(x) == load_word<std::uint16_t>(y) &&
           load_word<std::uint16_t>(x + n - 2) == load_word<std::uint16_t>(y + n - 2);
  return n == 0 || *x == *y;
}

// Whether some byte of `text` is 0x80 or above (a character of more than one
// byte): the bytes ORed eight at a time, the last word (or, below eight bytes,
// two of four or two) overlapping the ones before, as same_text reads them.
[[gnu::always_inline]] inline bool has_non_ascii(std::string_view text) {
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  std::size_t n = text.size();
  const char* p = text.data();
  if (n >= 8) {
    std::uint64_t any = load_word<std::uint64_t>(p + n - 8);
    for (; n > 8; n -= 8, p += 8) any |= load_word<std::uint64_t>(p);
    return (any & HIGH) != 0;
  }
  if (n >= 4) return ((load_word<std::uint32_t>(p) | load_word<std::uint32_t>(p + n - 4)) & 0x80808080U) != 0;
  if (n >= 2) return ((load_word<std::uint16_t>(p) | load_word<std::uint16_t>(p + n - 2)) & 0x8080U) != 0;
  return n == 1 && (static_cast<unsigned char>(*p) & 0x80) != 0;
}

// ---------------------------------------------------------------------------
// RcStr: shared immutable UTF-8 text, usually in one allocation.
//
// A text made by joining (concat) may instead be a prefix of a growable buffer
// that several texts share: each text keeps its own length, the buffer's bytes
// below the longest length made so far never change, and a text that ends where
// the buffer's filled part ends is extended in place while room remains. So a
// loop of appends copies each byte a bounded number of times, and a text seen
// by another holder never changes.
//
// Every box also records whether its text holds a byte above 0x7F: texts are
// counted in characters, and a text of single-byte characters (most of them)
// then has its length and the offset of any character without a scan. The
// fact is found by one pass over the bytes a box is made from, and a join
// takes the head's fact and scans only the tail.
class RcStr {
 public:
  RcStr() = default;  // the empty text
  explicit RcStr(std::string_view text);
  RcStr(std::string_view head, std::string_view tail);  // the two texts joined, in one allocation
  // `head` followed by `tail`, extending head's buffer in place when head is the
  // last text made in it. `tail` may lie inside head's own bytes.
  static RcStr concat(const RcStr& head, std::string_view tail) {
    // Short joins of plain texts are one copy, inline.
    if (head.size() + tail.size() < SHARED_MIN && !(head.b_ && (head.b_->len & SHARED))) return RcStr(head.view(), tail);
    return concat_shared(head, tail);
  }
  RcStr(const RcStr& o) : b_(o.b_) {
    if (b_) ++b_->refs;
  }
  RcStr(RcStr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  RcStr& operator=(const RcStr& o) {
    RcStr tmp(o);
    std::swap(b_, tmp.b_);
    return *this;
  }
  RcStr& operator=(RcStr&& o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~RcStr() {
    if (b_ && --b_->refs == 0) free_box(b_);
  }

  [[gnu::always_inline]] std::string_view view() const {
    if (!b_) return std::string_view();
    if (b_->len & SHARED) [[unlikely]]
      return std::string_view(buffer()->data, b_->len & ~SHARED);
    return std::string_view(b_->data, b_->len);
  }
  operator std::string_view() const { return view(); }
  [[gnu::always_inline]] std::size_t size() const { return b_ ? b_->len & ~SHARED : 0; }
  bool empty() const { return size() == 0; }
  // Whether every byte is below 0x80: each character is then one byte, so the
  // character count is size() and character i is byte i.
  [[gnu::always_inline]] bool is_ascii() const { return !b_ || !b_->non_ascii; }
  // Identity of the shared text (null for the empty text made by default).
  const void* id() const { return b_; }
  friend bool operator==(const RcStr& a, const RcStr& b) { return a.b_ == b.b_ || same_text(a.view(), b.view()); }
  friend bool operator==(const RcStr& a, std::string_view b) { return same_text(a.view(), b); }

 private:
  // The text is inline in `data`, or, with SHARED set in `len`, the first
  // `len & ~SHARED` bytes of the Buffer whose address `data` holds.
  static constexpr std::size_t SHARED = std::size_t{1} << 63;
  // Joined texts shorter than this are copied into a box of their own; longer
  // ones go into a buffer that later appends can extend.
  static constexpr std::size_t SHARED_MIN = 48;
  static RcStr concat_shared(const RcStr& head, std::string_view tail);
  // The count takes half of the first word and the ASCII fact the other half,
  // so that the box stays three words. A text cannot be held 2^32 times: every
  // holder is a word of its own, which the heap budget stops well before that.
  struct Box {
    std::uint32_t refs;
    std::uint32_t non_ascii;  // 1 when some byte is 0x80 or above
    std::size_t len;
    char data[8];
  };
  struct Buffer {
    std::uint64_t refs;  // the boxes that read it
    std::size_t used;    // bytes written so far
    std::size_t cap;
    char data[8];
  };
  Buffer* buffer() const { return *std::launder(reinterpret_cast<Buffer* const*>(b_->data)); }
  static void free_box(Box* b);
  Box* b_ = nullptr;
};

// ---------------------------------------------------------------------------
// Rc<T>: a shared, counted box with run-time exclusive-access checks (any number
// of readers or one writer; a conflict stops the process). Boxes of the types
// that can hold values (arrays, property lists, scopes, function definitions) are
// tracked by the cycle collector.
class Value;
struct RcHeader;

// What the cycle collector is shown of a tracked box: every value it holds and
// every tracked box it holds directly.
class Tracer {
 public:
  virtual void value(const Value& v) = 0;
  virtual void box(RcHeader* h) = 0;

 protected:
  ~Tracer() = default;
};

struct RcOps {
  void (*destroy)(RcHeader*);         // runs the payload's destructor
  void (*trace)(RcHeader*, Tracer&);  // null for untracked payloads
  void (*clear)(RcHeader*);           // drops every value and box the payload holds
};

struct RcHeader {
  std::uint64_t strong = 1;
  std::uint64_t weak = 1;  // +1 on behalf of all strong references
  std::int64_t borrows = 0;  // > 0 readers, -1 one writer
  const RcOps* ops = nullptr;
  RcHeader* gc_prev = nullptr;  // tracked boxes only: the per-thread list
  RcHeader* gc_next = nullptr;
  std::int64_t gc_refs = 0;
};

// Payload types that hold values specialise this with tracked = true and
// static trace(T&, Tracer&) / clear(T&).
template <typename T>
struct RcTraits {
  static constexpr bool tracked = false;
};

void release_box(RcHeader* h);  // the strong count reached zero
void free_box_memory(RcHeader* h);  // drops one weak count, frees at zero
void track_box(RcHeader* h);
[[noreturn, gnu::cold]] void refcount_overflow();
// One more strong reference; inline, since every copy of a value or handle counts.
[[gnu::always_inline]] inline void add_strong(std::uint64_t& count) {
  if (++count == 0) [[unlikely]]
    refcount_overflow();
}
[[noreturn]] void borrow_conflict(const char* what);

template <typename T>
struct RcBox {
  RcHeader h;
  T value;
};

template <typename T>
class Rc {
 public:
  class Ref {
   public:
    explicit Ref(RcHeader* h) : h_(h) { ++h_->borrows; }
    Ref(const Ref& o) : h_(o.h_) { ++h_->borrows; }
    Ref& operator=(const Ref&) = delete;
    ~Ref() { --h_->borrows; }
    const T& operator*() const { return box()->value; }
    const T* operator->() const { return &box()->value; }
    const T& get() const { return box()->value; }

   private:
    RcBox<T>* box() const { return reinterpret_cast<RcBox<T>*>(h_); }
    RcHeader* h_;
  };
  class RefMut {
   public:
    explicit RefMut(RcHeader* h) : h_(h) { h_->borrows = -1; }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    ~RefMut() { h_->borrows = 0; }
    T& operator*() const { return box()->value; }
    T* operator->() const { return &box()->value; }
    T& get() const { return box()->value; }

   private:
    RcBox<T>* box() const { return reinterpret_cast<RcBox<T>*>(h_); }
    RcHeader* h_;
  };

  Rc() = default;
  template <typename... A>
  static Rc make(A&&... args) {
    void* mem = ::operator new(sizeof(RcBox<T>));
    auto* box = static_cast<RcBox<T>*>(mem);
    new (&box->h) RcHeader();
    new (&box->value) T(std::forward<A>(args)...);
    box->h.ops = &rc_ops<T>;
    if constexpr (RcTraits<T>::tracked) track_box(&box->h);
    Rc r;
    r.h_ = &box->h;
    return r;
  }
  // Takes over one strong reference already counted in `h`.
  static Rc adopt(RcHeader* h) {
    Rc r;
    r.h_ = h;
    return r;
  }
  Rc(const Rc& o) : h_(o.h_) {
    if (h_) add_strong(h_->strong);
  }
  Rc(Rc&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Rc& operator=(const Rc& o) {
    Rc tmp(o);
    std::swap(h_, tmp.h_);
    return *this;
  }
  Rc& operator=(Rc&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  ~Rc() {
    if (h_ && --h_->strong == 0) release_box(h_);
  }

  explicit operator bool() const { return h_ != nullptr; }
  bool ptr_eq(const Rc& o) const { return h_ == o.h_; }
  const void* id() const { return h_; }
  RcHeader* header() const { return h_; }
  std::uint64_t use_count() const { return h_ ? h_->strong : 0; }

  Ref borrow() const {
    if (h_->borrows < 0) borrow_conflict("already mutably borrowed");
    return Ref(h_);
  }
  RefMut borrow_mut() const {
    if (h_->borrows != 0) borrow_conflict(h_->borrows > 0 ? "already borrowed" : "already mutably borrowed");
    return RefMut(h_);
  }
  // Read access to a payload that is never changed after it is made.
  const T& frozen() const { return reinterpret_cast<RcBox<T>*>(h_)->value; }

 private:
  template <typename U>
  static constexpr RcOps rc_ops = {
      [](RcHeader* h) { reinterpret_cast<RcBox<U>*>(h)->value.~U(); },
      RcTraits<U>::tracked ? +[](RcHeader* h, Tracer& t) {
        if constexpr (RcTraits<U>::tracked) RcTraits<U>::trace(reinterpret_cast<RcBox<U>*>(h)->value, t);
      } : nullptr,
      RcTraits<U>::tracked ? +[](RcHeader* h) {
        if constexpr (RcTraits<U>::tracked) RcTraits<U>::clear(reinterpret_cast<RcBox<U>*>(h)->value);
      } : nullptr};
  RcHeader* h_ = nullptr;
};

// A weak reference: keeps the box's memory, not its payload.
template <typename T>
class Weak {
 public:
  Weak() = default;
  explicit Weak(const Rc<T>& rc) : h_(rc.header()) {
    if (h_) ++h_->weak;
  }
  Weak(const Weak& o) : h_(o.h_) {
    if (h_) ++h_->weak;
  }
  Weak(Weak&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Weak& operator=(Weak o) {
    std::swap(h_, o.h_);
    return *this;
  }
  ~Weak() {
    if (h_) free_box_memory(h_);
  }
  bool alive() const { return h_ && h_->strong > 0; }
  // True when this refers to the live box of `rc`.
  bool designates(const Rc<T>& rc) const { return alive() && rc.header() == h_; }
  Rc<T> upgrade() const {
    if (!alive()) return Rc<T>();
    add_strong(h_->strong);
    return Rc<T>::adopt(h_);
  }

 private:
  RcHeader* h_ = nullptr;
};

// ---------------------------------------------------------------------------
// The document handle of the DOM kinds: one word, shared per thread and document,
// so that two values of one document hold the same handle.
using DocHandle = core_base::Shared<core_dom::Document>;

class DocRef {
 public:
  DocRef() = default;
  explicit DocRef(const DocHandle& doc);
  DocRef(const DocRef& o) : b_(o.b_) {
    if (b_) ++b_->refs;
  }
  DocRef(DocRef&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  DocRef& operator=(DocRef o) {
    std::swap(b_, o.b_);
    return *this;
  }
  ~DocRef() {
    if (b_ && --b_->refs == 0) drop();
  }
  const DocHandle& handle() const { return b_->doc; }
  bool same(const DocRef& o) const { return b_ == o.b_; }

 private:
  struct Box {
    std::uint64_t refs;
    Box* next;  // the per-thread list of interned handles
    DocHandle doc;
  };
  void drop();
  Box* b_ = nullptr;
};

// ---------------------------------------------------------------------------
// Payload types.
using ArrayData = std::vector<Value>;
using ArrayRc = Rc<ArrayData>;
using Prop = std::pair<RcStr, Value>;
class PropList;  // below, once Value is complete
using PropsRc = Rc<PropList>;
using EnvRc = Rc<env::Env>;
using FnDefRc = Rc<vm::FnDef>;
using RegexRc = Rc<regex::Regex>;
using LastIndexRc = Rc<std::uint64_t>;

// The signature of every native: this value and arguments in, a result or a
// thrown value out.
using NativeResult = std::expected<Value, Value>;
using NativeFn = NativeResult (*)(const Value& this_value, std::span<const Value> args);

struct alignas(16) HeapValue {
  std::uint8_t tag;
  std::uint8_t hof;  // the intrinsic id of an Intrinsic
  std::uint8_t unused[14];  // [0]: a BigInt's wide flag, a DOM node's window flag; [2..6): the cycle collector; [6..14): the release queue
  alignas(16) unsigned char payload[16];
};

struct alignas(16) Cell {
  std::uint64_t strong;
  std::uint64_t weak;
  HeapValue hv;
};

static_assert(sizeof(HeapValue) == 32);
static_assert(sizeof(Cell) == value_layout::CELL_SIZE);
static_assert(alignof(Cell) == value_layout::CELL_ALIGN);
static_assert(offsetof(Cell, strong) == value_layout::STRONG_OFFSET);
static_assert(offsetof(Cell, weak) == value_layout::WEAK_OFFSET);
static_assert(offsetof(Cell, hv) == value_layout::TAG_OFFSET);
static_assert(offsetof(Cell, hv) + offsetof(HeapValue, payload) == value_layout::PAYLOAD_OFFSET);
static_assert(offsetof(HeapValue, hof) == value_layout::HOF_FROM_TAG);
static_assert(sizeof(RcStr) == 8 && sizeof(ArrayRc) == 8 && sizeof(DocRef) == 8);

void release_cell(Cell* c);  // the strong count reached zero

// Decimal digits of a 128-bit integer, "-" in front when negative.
void append_bigint_text(std::string& out, __int128 v);

// ---------------------------------------------------------------------------
class Value {
 public:
  Value() : w_(value_layout::UNDEFINED_BITS) {}
  [[gnu::always_inline]] Value(const Value& o) : w_(o.w_) {
    if (value_layout::is_heap_bits(w_)) add_strong(cell()->strong);
  }
  Value(Value&& o) noexcept : w_(std::exchange(o.w_, value_layout::UNDEFINED_BITS)) {}
  Value& operator=(const Value& o) {
    Value tmp(o);
    std::swap(w_, tmp.w_);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    std::swap(w_, o.w_);
    return *this;
  }
  [[gnu::always_inline]] ~Value() {
    if (value_layout::is_heap_bits(w_)) {
      Cell* c = cell();
      if (--c->strong == 0) release_cell(c);
    }
  }

  // ---- numbers and immediates (no allocation) ----
  static Value number(double d) {
    std::uint64_t w;
    std::memcpy(&w, &d, 8);
    if (d != d) w = value_layout::CANONICAL_NAN;
    return Value(w);
  }
  static Value undefined() { return Value(value_layout::UNDEFINED_BITS); }
  static Value null() { return Value(value_layout::NULL_BITS); }
  static Value boolean(bool b) { return Value(value_layout::bool_bits(b)); }
  // A word taken over as it is; the caller vouches that it is well formed and,
  // for a heap word, brings one strong reference along.
  static Value from_bits(std::uint64_t w) { return Value(w); }

  // ---- heap constructors: one cell each, strong and weak count 1 ----
  static Value string(std::string&& text);
  static Value string(RcStr text);
  static Value string(std::string_view text);
  static Value string(const char* text) { return string(std::string_view(text)); }
  static Value symbol(std::string_view description);
  static Value symbol(std::string&& description);
  static Value symbol(const char* description) { return symbol(std::string_view(description)); }
  static Value bigint(__int128 v);
  // A BigInt beyond 128 bits (bigint::make picks the form; use that).
  static Value bigint_wide(bigint::Big&& v);
  static Value regex(RegexRc re, LastIndexRc last_index);
  static Value function(FnDefRc def, EnvRc scope);
  static Value native(NativeFn fn);
  static Value intrinsic(std::uint8_t hof);
  static Value array(std::vector<Value>&& elements);
  static Value array_rc(ArrayRc elements);
  static Value dom(const DocHandle& doc, core_dom::NodeId node);
  // The window of a page: its document node seen as the window, an object of
  // its own (its identity, expandos and prototype are not the document's).
  static Value dom_window(const DocHandle& doc, core_dom::NodeId document_node);
  static Value dom_style(const DocHandle& doc, core_dom::NodeId node);
  static Value dom_class_list(const DocHandle& doc, core_dom::NodeId node);
  static Value dom_dataset(const DocHandle& doc, core_dom::NodeId node);
  static Value canvas_ctx(const DocHandle& doc, core_dom::NodeId node);
  // An Object cell over a property list (make_object builds the list).
  static Value object_rc(PropsRc props);

  // ---- reading ----
  std::uint64_t bits() const { return w_; }
  bool is_number() const { return value_layout::is_number_bits(w_); }
  bool is_heap() const { return value_layout::is_heap_bits(w_); }
  bool is_undefined() const { return w_ == value_layout::UNDEFINED_BITS; }
  bool is_null() const { return w_ == value_layout::NULL_BITS; }
  bool is_nullish() const { return is_undefined() || is_null(); }
  bool is_bool() const { return w_ == value_layout::FALSE_BITS || w_ == value_layout::TRUE_BITS; }
  bool is_true() const { return w_ == value_layout::TRUE_BITS; }
  double as_number() const {
    double d;
    std::memcpy(&d, &w_, 8);
    return d;
  }
  // The heap tag; only for heap values.
  std::uint8_t tag() const { return cell()->hv.tag; }
  bool has_tag(std::uint8_t t) const { return is_heap() && tag() == t; }
  bool is_str() const { return has_tag(value_layout::TAG_STR); }
  bool is_array() const { return has_tag(value_layout::TAG_ARRAY); }
  bool is_object() const { return has_tag(value_layout::TAG_OBJECT); }
  bool is_function() const { return has_tag(value_layout::TAG_FUNCTION); }
  bool is_bigint() const { return has_tag(value_layout::TAG_BIGINT); }
  [[gnu::always_inline]] ValueKind kind() const {
    if (value_layout::is_number_bits(w_)) return ValueKind::Number;
    if (value_layout::is_heap_bits(w_)) {
      const std::uint8_t t = tag();
      if (t >= value_layout::TAG_COUNT) [[unlikely]]
        malformed_value(w_);
      return static_cast<ValueKind>(value_layout::TAG_TO_KIND[t]);
    }
    return immediate_kind();
  }

  // Payload access; each requires the matching kind.
  const RcStr& str() const { return payload<RcStr>(0); }           // Str, Symbol
  // A BigInt that fits 128 bits is kept inline (bigint_value); a wider one holds
  // its limbs behind a pointer (bigint_wide). core_js/values/bigint.h reads both.
  bool bigint_is_wide() const { return cell()->hv.unused[0] != 0; }
  __int128 bigint_value() const { return *std::launder(reinterpret_cast<const __int128*>(cell()->hv.payload)); }
  const bigint::Big& bigint_wide() const { return *payload<const bigint::Big*>(0); }
  const RegexRc& regex_rc() const { return payload<RegexRc>(0); }
  const LastIndexRc& last_index() const { return payload<LastIndexRc>(1); }
  const FnDefRc& fn_def() const { return payload<FnDefRc>(0); }
  const EnvRc& fn_env() const { return payload<EnvRc>(1); }
  NativeFn native_fn() const { return payload<NativeFn>(0); }
  std::uint8_t hof() const { return cell()->hv.hof; }
  const ArrayRc& array_data() const { return payload<ArrayRc>(0); }
  const PropsRc& props() const { return payload<PropsRc>(0); }
  core_dom::NodeId node_id() const { return core_dom::NodeId{payload<std::size_t>(0)}; }
  const DocRef& doc() const { return payload<DocRef>(1); }
  // A Dom value made by dom_window.
  bool is_dom_window() const { return has_tag(value_layout::TAG_DOM) && cell()->hv.unused[0] != 0; }

  // ---- conversions without script (values/conversions.cpp) ----
  bool truthy() const;
  double to_number() const;
  // Appends the string text of the value.
  void display(std::string& sink) const;
  std::string display_string() const;
  // Script-free ToPrimitive: consumes this value.
  Value to_primitive() &&;
  // Strict equality (===).
  bool strict_equals(const Value& o) const;
  friend bool operator==(const Value& a, const Value& b) { return a.strict_equals(b); }

  // Diagnostic text: "Number(1)", "Str(\"a\")", "Array(len=3)", ...
  std::string debug_text() const;

 private:
  explicit Value(std::uint64_t w) : w_(w) {}
  Cell* cell() const {
    return reinterpret_cast<Cell*>((w_ & value_layout::ADDRESS_MASK) - value_layout::TAG_OFFSET);
  }
  template <typename T>
  const T& payload(int word) const {
    return *std::launder(reinterpret_cast<const T*>(cell()->hv.payload + 8 * word));
  }
  static Value from_cell(Cell* c);
  static Value host(std::uint8_t tag, const DocHandle& doc, core_dom::NodeId node);
  // The kind of an immediate that is not a number: undefined, null or a boolean.
  ValueKind immediate_kind() const;

  std::uint64_t w_;
};

static_assert(sizeof(Value) == 8 && sizeof(Value) == VALUE_BYTES);

template <>
struct RcTraits<ArrayData> {
  static constexpr bool tracked = true;
  static void trace(ArrayData& a, Tracer& t) {
    for (const Value& v : a) t.value(v);
  }
  static void clear(ArrayData& a) {
    ArrayData dead;
    dead.swap(a);
  }
};

// A per-thread count of the changes after which a prototype chain that a member
// write found free of setters and read-only members may no longer be: keys
// removed, inserted or replaced in any list (below), and accessor and read-only
// markers, prototype links and built-in prototypes (values/object_model.cpp).
// Write sites that remember a clean chain compare it; 0 is never current.
inline thread_local constinit std::uint32_t CHAIN_GENERATION = 1;
inline void note_chain_change() noexcept {
  if (++CHAIN_GENERATION == 0) CHAIN_GENERATION = 1;
}

// An object's ordered property list. Lists of many keys get a hashed index of
// their keys (values/object_model.cpp), kept beside the list: appends need no
// notice, as the index takes in new entries at its next use, but every
// operation that removes, inserts or replaces entries drops it, and so does the
// list's end. Writing a key through an element reference is not allowed.
class PropList : public std::vector<Prop> {
  using Base = std::vector<Prop>;

 public:
  using Base::Base;
  PropList() = default;
  PropList(const Base& v) : Base(v) {}
  PropList(Base&& v) noexcept : Base(std::move(v)) {}
  PropList(const PropList& o) : Base(o) {}
  PropList(PropList&& o) noexcept : Base(std::move(o)) { o.forget_index(); }
  PropList& operator=(const PropList& o) {
    keys_changed();
    Base::operator=(o);
    return *this;
  }
  PropList& operator=(PropList&& o) noexcept {
    keys_changed();
    o.keys_changed();
    Base::operator=(std::move(o));
    return *this;
  }
  PropList& operator=(Base&& v) noexcept {
    keys_changed();
    Base::operator=(std::move(v));
    return *this;
  }
  ~PropList() { forget_index(); }
  // Set by the accessor registry when it records this list: the registry keys
  // lists by address, and a later list at the same address is not this one.
  // The mark lives in the top bit of plain_prefix_, so the list does not grow;
  // a copy or a moved-to list starts unmarked, and forgetting the index keeps it.
  void mark_accessor_registered() const noexcept { plain_prefix_ |= ACCESSOR_REGISTERED_BIT; }
  bool accessor_registered() const noexcept { return (plain_prefix_ & ACCESSOR_REGISTERED_BIT) != 0; }

  template <typename... A>
  auto erase(A&&... a) {
    keys_changed();
    return Base::erase(std::forward<A>(a)...);
  }
  template <typename... A>
  auto insert(A&&... a) {
    keys_changed();
    return Base::insert(std::forward<A>(a)...);
  }
  template <typename... A>
  auto emplace(A&&... a) {
    keys_changed();
    return Base::emplace(std::forward<A>(a)...);
  }
  template <typename... A>
  void assign(A&&... a) {
    keys_changed();
    Base::assign(std::forward<A>(a)...);
  }
  template <typename... A>
  void resize(A&&... a) {
    keys_changed();
    Base::resize(std::forward<A>(a)...);
  }
  void clear() noexcept {
    keys_changed();
    Base::clear();
  }
  void pop_back() {
    keys_changed();
    Base::pop_back();
  }
  void swap(PropList& o) noexcept {
    keys_changed();
    o.keys_changed();
    Base::swap(o);
  }

  // The list's keys change other than by an append: its index goes, and the
  // prototype chains that writes found clean are looked at again.
  void keys_changed() noexcept {
    forget_index();
    note_chain_change();
  }
  // Drops this list's key index, if it has one, its count of entries known to
  // hold no write-governing key and its key filter.
  void forget_index() noexcept {
    plain_prefix_ &= ACCESSOR_REGISTERED_BIT;
    filter_ = 0;
    if (PROP_INDEXES_LIVE.load(std::memory_order_relaxed) != 0) [[unlikely]]
      drop_prop_index(this);
  }
  // Entries [0, plain_prefix()) hold no key that changes how a member write
  // behaves (accessor, read-only, frozen, sealed or proxy markers). Only the
  // member writes set it, after checking those entries; appends leave it as it
  // is (the entries past it are checked at the next write) and every other
  // change of keys resets it.
  std::uint32_t plain_prefix() const noexcept { return plain_prefix_ & ~ACCESSOR_REGISTERED_BIT; }
  void set_plain_prefix(std::uint32_t n) noexcept {
    plain_prefix_ = (plain_prefix_ & ACCESSOR_REGISTERED_BIT) | (n & ~ACCESSOR_REGISTERED_BIT);
  }
  // Key indexes alive in the process (any thread).
  static std::atomic<std::uint32_t> PROP_INDEXES_LIVE;

  // A filter of the keys of a list of up to FILTER_MAX entries: each key sets
  // one bit, so a clear bit proves that no entry holds a key of that bit. Keys
  // starting with "__" set one of two bits of their own ("__ctor__", or any
  // other internal key); every other key sets one of the low 24 bits, picked by
  // its length and its first and last bytes. The filter counts the leading
  // entries it took in and takes in appended ones at its next use (appends
  // need no notice); every other change of keys clears it (forget_index).
  static constexpr std::size_t FILTER_MAX = 32;
  static constexpr std::uint32_t CTOR_KEY_BIT = 1u << 24;
  static constexpr std::uint32_t INTERNAL_KEY_BIT = 1u << 25;
  [[gnu::always_inline]] static std::uint32_t key_bit(std::string_view key) noexcept {
    if (key.empty()) return 1u;
    const auto first = static_cast<unsigned char>(key.front());
    if (first == '_' && key.size() >= 2 && key[1] == '_')
      return key == std::string_view("__ctor__") ? CTOR_KEY_BIT : INTERNAL_KEY_BIT;
    const std::uint32_t h = (first * 0x9E3779B1u) ^ (static_cast<unsigned char>(key.back()) * 0x85EBCA6Bu) ^
                            (static_cast<std::uint32_t>(key.size()) * 0xC2B2AE35u);
    return 1u << ((h >> 8) % 24);
  }
  // The bits of the list's keys; every bit set for a list longer than FILTER_MAX.
  [[gnu::always_inline]] std::uint32_t key_filter() const noexcept {
    const std::size_t n = size();
    if (n > FILTER_MAX) [[unlikely]]
      return ~0u;
    if ((filter_ >> FILTER_COUNT_SHIFT) != n) [[unlikely]]
      catch_up_filter(n);
    return filter_ & FILTER_BITS;
  }
  // False only when no entry holds `key`.
  [[gnu::always_inline]] bool may_hold(std::string_view key) const noexcept {
    return (key_filter() & key_bit(key)) != 0;
  }
  // Takes the last entry, just appended, into a filter that covered all the
  // entries before it (as its next use would, without the call).
  [[gnu::always_inline]] void take_in_last_key() const noexcept {
    const std::size_t n = size();
    if (n == 0 || n > FILTER_MAX || (filter_ >> FILTER_COUNT_SHIFT) != n - 1) return;
    filter_ = static_cast<std::uint32_t>(n) << FILTER_COUNT_SHIFT | (filter_ & FILTER_BITS) | key_bit(back().first.view());
  }

 private:
  static constexpr unsigned FILTER_COUNT_SHIFT = 26;
  static constexpr std::uint32_t ACCESSOR_REGISTERED_BIT = 1u << 31;
  static constexpr std::uint32_t FILTER_BITS = (1u << FILTER_COUNT_SHIFT) - 1;
  static void drop_prop_index(const PropList* list) noexcept;
  // Takes the entries past the filter's count into it.
  void catch_up_filter(std::size_t n) const noexcept {
    std::size_t from = filter_ >> FILTER_COUNT_SHIFT;
    std::uint32_t bits = filter_ & FILTER_BITS;
    if (from > n) from = 0, bits = 0;
    for (std::size_t i = from; i < n; ++i) bits |= key_bit((*this)[i].first.view());
    filter_ = static_cast<std::uint32_t>(n) << FILTER_COUNT_SHIFT | bits;
  }
  // The plain-prefix count, with ACCESSOR_REGISTERED_BIT on top (mutable for
  // the accessor registry's mark; the count itself changes only by member writes).
  mutable std::uint32_t plain_prefix_ = 0;
  // The key filter's bits (below FILTER_COUNT_SHIFT) and the count of leading
  // entries they cover (above); kept up to date by reads, hence mutable.
  mutable std::uint32_t filter_ = 0;
};

template <>
struct RcTraits<PropList> {
  static constexpr bool tracked = true;
  static void trace(PropList& l, Tracer& t) {
    for (const Prop& p : l) t.value(p.second);
  }
  static void clear(PropList& l) {
    PropList dead;
    dead.swap(l);
  }
};

// ---------------------------------------------------------------------------
// Counters and the cycle collector (values/cycles.cpp).

// Heap cells alive on this thread.
std::uint64_t live_cells();
// Tracked boxes (arrays, property lists, scopes, function definitions) alive.
std::uint64_t live_tracked_boxes();

struct CycleStats {
  std::uint64_t runs = 0;
  std::uint64_t boxes_freed = 0;  // garbage boxes cleared over all runs
  std::uint64_t nanoseconds = 0;  // time spent collecting
};

// Reclaims every tracked box that only reference cycles keep alive. Results never
// change, only memory. Returns the number of garbage boxes found. Does nothing
// (returns 0) while any tracked box is borrowed, so it is safe to call anywhere
// but meant for quiet points: the end of a task, loop back-edges, teardown.
std::size_t collect_cycles();
// Runs collect_cycles when enough tracked boxes were made since the last run
// (at least 10,000, and at least as many as the last run left alive, so the
// cost stays linear in the work done).
std::size_t collect_cycles_if_due();
bool cycle_collection_due();
const CycleStats& cycle_stats();

}  // namespace core_js::value_repr

namespace core_js {
using value_repr::Value;
}
