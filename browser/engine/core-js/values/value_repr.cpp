#include "core_js/values/value_repr.h"
#include "core_js/front/text_units.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core_base/debug_text.h"
#include "core_base/float_text.h"
#include "core_js/regex/regex.h"
#include "core_js/values/bigint.h"
#include "core_js/values/heap_budget.h"
#include "value_repr_internal.h"
#include "core_js/values/vm.h"

namespace core_js::value_repr {

namespace lay = value_layout;
using vm::heap_charge;
using vm::heap_credit;

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "heap cells rely on 16-byte aligned allocation");

void internal_error(std::string_view what) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

void malformed_value(std::uint64_t bits) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "entered unreachable code: malformed Value bits %llx",
                static_cast<unsigned long long>(bits));
  internal_error(buf);
}

void borrow_conflict(const char* what) {
  internal_error(std::string("script value cell ") + what);
}

void refcount_overflow() { internal_error("reference count overflow"); }

// ---------------------------------------------------------------------------
// Block pools: heap cells and short text boxes come from per-thread lists of
// free blocks of their size, refilled from slabs, since scripts make and drop
// them by the thousand and the general allocator costs several times more per
// block. Pooled blocks never go back to the general allocator: a thread's list
// beyond POOL_LIMIT, and the whole list when the thread ends, move to a shared
// spare list that other threads refill from. Address-sanitized builds allocate
// each block on its own so that a use after free is seen.
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool POOLING = false;
#else
constexpr bool POOLING = true;
#endif

enum PoolClass : std::uint8_t { POOL_CELL, POOL_TEXT_32, POOL_TEXT_64, POOL_COUNT };
constexpr std::size_t POOL_BLOCK_SIZE[POOL_COUNT] = {sizeof(Cell), 32, 64};
constexpr std::uint32_t POOL_LIMIT = 1u << 14;  // blocks a thread keeps
constexpr std::uint32_t SLAB_BLOCKS = 128;      // blocks per slab
constexpr std::uint32_t SPARE_BATCH = 1024;     // blocks a refill takes from the spares

struct FreeBlock {
  FreeBlock* next;
};
struct BlockPool {
  FreeBlock* head = nullptr;
  std::uint32_t count = 0;
};

thread_local BlockPool POOLS[POOL_COUNT];
thread_local bool POOLS_OPEN = false;    // the thread's end will hand its lists on
thread_local bool POOLS_CLOSED = false;  // the thread is ending: blocks go to the spares

constinit std::mutex SPARE_MUTEX;
constinit BlockPool SPARES[POOL_COUNT];

// Moves up to `n` blocks from the front of `from` onto `to`.
void move_blocks(BlockPool& from, BlockPool& to, std::uint32_t n) {
  for (; from.head && n > 0; --n) {
    FreeBlock* b = from.head;
    from.head = b->next;
    --from.count;
    b->next = to.head;
    to.head = b;
    ++to.count;
  }
}

struct PoolCloser {
  ~PoolCloser() {
    POOLS_OPEN = false;
    POOLS_CLOSED = true;
    std::lock_guard lock(SPARE_MUTEX);
    for (int k = 0; k < POOL_COUNT; ++k) move_blocks(POOLS[k], SPARES[k], POOLS[k].count);
  }
};

// Registers the hand-over of the lists at thread end.
[[gnu::noinline]] void open_pools() {
  static thread_local PoolCloser closer;
  (void)closer;
  POOLS_OPEN = true;
}

[[gnu::noinline]] void* refill(PoolClass k) {
  if (!POOLS_OPEN && !POOLS_CLOSED) open_pools();
  BlockPool& pool = POOLS[k];
  {
    std::lock_guard lock(SPARE_MUTEX);
    move_blocks(SPARES[k], pool, SPARE_BATCH);
  }
  if (!pool.head) {
    const std::size_t size = POOL_BLOCK_SIZE[k];
    // Slabs stay with the pools: their bytes stay counted.
    heap_charge(size * SLAB_BLOCKS);
    auto* slab = static_cast<unsigned char*>(::operator new(size * SLAB_BLOCKS));
    for (std::uint32_t i = SLAB_BLOCKS; i-- > 0;) {
      auto* b = reinterpret_cast<FreeBlock*>(slab + size * i);
      b->next = pool.head;
      pool.head = b;
    }
    pool.count += SLAB_BLOCKS;
  }
  FreeBlock* b = pool.head;
  pool.head = b->next;
  --pool.count;
  return b;
}

void* pool_take(PoolClass k) {
  if (!POOLING) {
    heap_charge(POOL_BLOCK_SIZE[k]);
    return ::operator new(POOL_BLOCK_SIZE[k]);
  }
  BlockPool& pool = POOLS[k];
  if (FreeBlock* b = pool.head) {  // empty once the thread is ending
    pool.head = b->next;
    --pool.count;
    return b;
  }
  if (POOLS_CLOSED) {
    std::lock_guard lock(SPARE_MUTEX);
    if (FreeBlock* b = SPARES[k].head) {
      SPARES[k].head = b->next;
      --SPARES[k].count;
      return b;
    }
    return ::operator new(POOL_BLOCK_SIZE[k]);
  }
  return refill(k);
}

[[gnu::noinline]] void give_to_spares(PoolClass k, FreeBlock* b) {
  std::lock_guard lock(SPARE_MUTEX);
  if (b) {
    b->next = SPARES[k].head;
    SPARES[k].head = b;
    ++SPARES[k].count;
  }
  if (POOLS[k].count > POOL_LIMIT) move_blocks(POOLS[k], SPARES[k], POOLS[k].count - POOL_LIMIT / 2);
}

void pool_give(PoolClass k, void* block) {
  if (!POOLING) {
    heap_credit(POOL_BLOCK_SIZE[k]);
    return ::operator delete(block);
  }
  auto* b = static_cast<FreeBlock*>(block);
  if (POOLS_CLOSED) return give_to_spares(k, b);
  BlockPool& pool = POOLS[k];
  b->next = pool.head;
  pool.head = b;
  if (++pool.count > POOL_LIMIT) give_to_spares(k, nullptr);
}

// The pool of a text box of `box_bytes` bytes, or POOL_COUNT for one made to measure.
PoolClass text_pool(std::size_t box_bytes) {
  return box_bytes <= 32 ? POOL_TEXT_32 : box_bytes <= 64 ? POOL_TEXT_64 : POOL_COUNT;
}

}  // namespace

RcStr::RcStr(std::string_view text) : RcStr(text, std::string_view()) {}

RcStr::RcStr(std::string_view head, std::string_view tail) {
  const std::size_t len = head.size() + tail.size();
  if (len == 0) return;
  // A lone high surrogate put next to a lone low one makes one code point:
  // stored in its four-byte form, so that equal strings have equal bytes.
  const bool non_ascii = has_non_ascii(head) || has_non_ascii(tail);
  if (non_ascii &&
      (text_units::splits_pair_at_join(head, tail) || text_units::has_split_pair(head) ||
       text_units::has_split_pair(tail))) [[unlikely]] {
    std::string joined(head);
    joined += tail;
    *this = RcStr(text_units::join_split_pairs(joined));
    return;
  }
  const std::size_t bytes = offsetof(Box, data) + len;
  const PoolClass k = text_pool(bytes);
  if (k == POOL_COUNT) heap_charge(bytes);
  b_ = static_cast<Box*>(k == POOL_COUNT ? ::operator new(bytes) : pool_take(k));
  b_->refs = 1;
  if (!head.empty()) std::memcpy(b_->data, head.data(), head.size());
  if (!tail.empty()) std::memcpy(b_->data + head.size(), tail.data(), tail.size());
  b_->len = len;
  b_->non_ascii = non_ascii;
}

RcStr RcStr::concat_shared(const RcStr& head, std::string_view tail) {
  if (tail.empty()) return head;
  if (has_non_ascii(tail) && (text_units::splits_pair_at_join(head.view(), tail) || text_units::has_split_pair(tail)))
      [[unlikely]]
    return RcStr(head.view(), tail);
  const std::size_t head_len = head.size(), len = head_len + tail.size();
  Buffer* buf = head.b_ && (head.b_->len & SHARED) ? head.buffer() : nullptr;
  // Head ends where the buffer's filled part ends: the bytes past it belong to
  // no text yet, so the tail is written there (it never overlaps them).
  const bool in_place = buf && buf->used == head_len && buf->cap - head_len >= tail.size();
  if (!in_place) {
    if (len < SHARED_MIN) return RcStr(head.view(), tail);
    // A joined text is likely to grow again: it gets as much room again. A
    // text joined for the first time gets none, so one-off joins cost no more
    // memory than a copy.
    const std::size_t cap = buf ? 2 * len : len;
    heap_charge(offsetof(Buffer, data) + cap);
    auto* fresh = static_cast<Buffer*>(::operator new(offsetof(Buffer, data) + cap));
    fresh->refs = 0;
    fresh->used = head_len;
    fresh->cap = cap;
    if (head_len) std::memcpy(fresh->data, head.view().data(), head_len);
    buf = fresh;
  }
  std::memcpy(buf->data + head_len, tail.data(), tail.size());
  buf->used = len;
  ++buf->refs;
  RcStr out;
  out.b_ = static_cast<Box*>(pool_take(POOL_TEXT_32));
  out.b_->refs = 1;
  out.b_->len = len | SHARED;
  out.b_->non_ascii = !head.is_ascii() || has_non_ascii(tail);
  std::memcpy(out.b_->data, &buf, sizeof buf);
  return out;
}

void RcStr::free_box(Box* b) {
  if (b->len & SHARED) {
    Buffer* buf = *std::launder(reinterpret_cast<Buffer**>(b->data));
    if (--buf->refs == 0) {
      heap_credit(offsetof(Buffer, data) + buf->cap);
      ::operator delete(buf);
    }
    return pool_give(POOL_TEXT_32, b);
  }
  const std::size_t bytes = offsetof(Box, data) + b->len;
  const PoolClass k = text_pool(bytes);
  if (k == POOL_COUNT) {
    heap_credit(bytes);
    ::operator delete(b);
  } else {
    pool_give(k, b);
  }
}

// ---------------------------------------------------------------------------
// Release queue: cells and boxes whose strong count reached zero wait here, so
// that freeing a deep structure is a loop instead of a recursion. Cells are linked
// through the spare bytes of their tag word, boxes through gc_next (a box leaves
// the collector's list before it is queued).
namespace {

thread_local ThreadCounters COUNTERS;
thread_local Cell* CELL_QUEUE = nullptr;
thread_local RcHeader* BOX_QUEUE = nullptr;
thread_local bool RELEASING = false;

Cell*& cell_link(Cell* c) { return *std::launder(reinterpret_cast<Cell**>(c->hv.unused + 6)); }
static_assert(offsetof(HeapValue, unused) + 6 == 8);

void destroy_payload(Cell* c) {
  unsigned char* p = c->hv.payload;
  auto as = [p](int word) { return p + 8 * word; };
  switch (c->hv.tag) {
    case lay::TAG_STR:
    case lay::TAG_SYMBOL:
      std::launder(reinterpret_cast<RcStr*>(as(0)))->~RcStr();
      break;
    case lay::TAG_REGEX:
      std::launder(reinterpret_cast<RegexRc*>(as(0)))->~RegexRc();
      std::launder(reinterpret_cast<LastIndexRc*>(as(1)))->~LastIndexRc();
      break;
    case lay::TAG_FUNCTION:
      std::launder(reinterpret_cast<FnDefRc*>(as(0)))->~FnDefRc();
      std::launder(reinterpret_cast<EnvRc*>(as(1)))->~EnvRc();
      break;
    case lay::TAG_ARRAY:
      std::launder(reinterpret_cast<ArrayRc*>(as(0)))->~ArrayRc();
      break;
    case lay::TAG_OBJECT:
      std::launder(reinterpret_cast<PropsRc*>(as(0)))->~PropsRc();
      break;
    case lay::TAG_DOM:
    case lay::TAG_DOM_STYLE:
    case lay::TAG_DOM_CLASS_LIST:
    case lay::TAG_DOM_DATASET:
    case lay::TAG_CANVAS_CTX:
      std::launder(reinterpret_cast<DocRef*>(as(1)))->~DocRef();
      break;
    case lay::TAG_BIGINT:
      if (c->hv.unused[0] != 0) delete *std::launder(reinterpret_cast<bigint::Big**>(as(0)));
      break;
    default:  // Native, Intrinsic: plain data
      break;
  }
}

void free_cell(Cell* c) {
  --COUNTERS.live_cells;
  if (--c->weak == 0) pool_give(POOL_CELL, c);
}

void drain_release_queue() {
  RELEASING = true;
  while (CELL_QUEUE || BOX_QUEUE) {
    if (Cell* c = CELL_QUEUE) {
      CELL_QUEUE = cell_link(c);
      destroy_payload(c);
      free_cell(c);
      continue;
    }
    RcHeader* h = BOX_QUEUE;
    BOX_QUEUE = h->gc_next;
    h->gc_next = nullptr;
    h->ops->destroy(h);
    free_box_memory(h);
  }
  RELEASING = false;
}

}  // namespace

ThreadCounters& thread_counters() { return COUNTERS; }

void release_cell(Cell* c) {
  cell_link(c) = CELL_QUEUE;
  CELL_QUEUE = c;
  if (!RELEASING) drain_release_queue();
}

void release_box(RcHeader* h) {
  if (h->ops->trace) untrack_box(h);
  h->gc_next = BOX_QUEUE;
  BOX_QUEUE = h;
  if (!RELEASING) drain_release_queue();
}

void free_box_memory(RcHeader* h) {
  if (--h->weak == 0) ::operator delete(h);
}

std::uint64_t live_cells() { return COUNTERS.live_cells; }
std::uint64_t live_tracked_boxes() { return COUNTERS.live_tracked; }

// ---------------------------------------------------------------------------
// Document handles, interned per thread so that equal documents share one word.
namespace {
thread_local void* DOC_LIST = nullptr;
}

DocRef::DocRef(const DocHandle& doc) {
  for (Box* b = static_cast<Box*>(DOC_LIST); b; b = b->next) {
    if (b->doc.ptr_eq(doc)) {
      ++b->refs;
      b_ = b;
      return;
    }
  }
  b_ = new Box{1, static_cast<Box*>(DOC_LIST), doc};
  DOC_LIST = b_;
}

void DocRef::drop() {
  Box** link = reinterpret_cast<Box**>(&DOC_LIST);
  while (*link != b_) link = &(*link)->next;
  *link = b_->next;
  delete b_;
}

// ---------------------------------------------------------------------------
// Constructors.
namespace {

Cell* alloc_cell(std::uint8_t tag) {
  auto* c = static_cast<Cell*>(pool_take(POOL_CELL));
  if ((reinterpret_cast<std::uintptr_t>(&c->hv) >> 48) != 0) internal_error("heap cell outside the 48-bit address range");
  c->strong = 1;
  c->weak = 1;
  std::memset(&c->hv, 0, sizeof c->hv);
  c->hv.tag = tag;
  ++COUNTERS.live_cells;
  return c;
}

template <typename T>
void put(Cell* c, int word, T v) {
  new (c->hv.payload + 8 * word) T(std::move(v));
}

}  // namespace

Value Value::from_cell(Cell* c) {
  auto addr = reinterpret_cast<std::uintptr_t>(&c->hv);
  return Value((static_cast<std::uint64_t>(addr) & lay::CELL_ADDRESS_MASK) | lay::HEAP_MIN);
}

Value Value::string(std::string&& text) {
  std::string owned = std::move(text);
  return string(RcStr(owned));
}

Value Value::string(RcStr text) {
  Cell* c = alloc_cell(lay::TAG_STR);
  put(c, 0, std::move(text));
  return from_cell(c);
}

Value Value::string(std::string_view text) { return string(RcStr(text)); }

Value Value::symbol(std::string_view description) {
  Cell* c = alloc_cell(lay::TAG_SYMBOL);
  put(c, 0, RcStr(description));
  return from_cell(c);
}

Value Value::symbol(std::string&& description) {
  std::string owned = std::move(description);
  return symbol(std::string_view(owned));
}

Value Value::bigint(__int128 v) {
  Cell* c = alloc_cell(lay::TAG_BIGINT);
  put(c, 0, v);
  return from_cell(c);
}

Value Value::bigint_wide(bigint::Big&& v) {
  Cell* c = alloc_cell(lay::TAG_BIGINT);
  c->hv.unused[0] = 1;  // the payload is a pointer to the limbs
  put(c, 0, new bigint::Big(std::move(v)));
  return from_cell(c);
}

Value Value::regex(RegexRc re, LastIndexRc last_index) {
  Cell* c = alloc_cell(lay::TAG_REGEX);
  put(c, 0, std::move(re));
  put(c, 1, std::move(last_index));
  return from_cell(c);
}

Value Value::function(FnDefRc def, EnvRc scope) {
  Cell* c = alloc_cell(lay::TAG_FUNCTION);
  put(c, 0, std::move(def));
  put(c, 1, std::move(scope));
  return from_cell(c);
}

Value Value::native(NativeFn fn) {
  Cell* c = alloc_cell(lay::TAG_NATIVE);
  put(c, 0, fn);
  return from_cell(c);
}

Value Value::intrinsic(std::uint8_t hof) {
  Cell* c = alloc_cell(lay::TAG_INTRINSIC);
  c->hv.hof = hof;
  return from_cell(c);
}

Value Value::array(std::vector<Value>&& elements) { return array_rc(ArrayRc::make(std::move(elements))); }

Value Value::array_rc(ArrayRc elements) {
  Cell* c = alloc_cell(lay::TAG_ARRAY);
  put(c, 0, std::move(elements));
  return from_cell(c);
}

Value Value::object_rc(PropsRc props) {
  Cell* c = alloc_cell(lay::TAG_OBJECT);
  put(c, 0, std::move(props));
  return from_cell(c);
}


Value Value::dom(const DocHandle& doc, core_dom::NodeId node) { return host(lay::TAG_DOM, doc, node); }
Value Value::dom_window(const DocHandle& doc, core_dom::NodeId document_node) {
  Value v = host(lay::TAG_DOM, doc, document_node);
  v.cell()->hv.unused[0] = 1;
  return v;
}
Value Value::dom_style(const DocHandle& doc, core_dom::NodeId node) { return host(lay::TAG_DOM_STYLE, doc, node); }
Value Value::dom_class_list(const DocHandle& doc, core_dom::NodeId node) {
  return host(lay::TAG_DOM_CLASS_LIST, doc, node);
}
Value Value::dom_dataset(const DocHandle& doc, core_dom::NodeId node) {
  return host(lay::TAG_DOM_DATASET, doc, node);
}
Value Value::canvas_ctx(const DocHandle& doc, core_dom::NodeId node) {
  return host(lay::TAG_CANVAS_CTX, doc, node);
}

Value Value::host(std::uint8_t tag, const DocHandle& doc, core_dom::NodeId node) {
  Cell* c = alloc_cell(tag);
  put(c, 0, node.index);
  put(c, 1, DocRef(doc));
  return from_cell(c);
}

// ---------------------------------------------------------------------------
ValueKind Value::immediate_kind() const {
  switch (w_) {
    case lay::UNDEFINED_BITS:
      return ValueKind::Undefined;
    case lay::NULL_BITS:
      return ValueKind::Null;
    case lay::FALSE_BITS:
    case lay::TRUE_BITS:
      return ValueKind::Bool;
    default:
      malformed_value(w_);
  }
}

void append_bigint_text(std::string& out, __int128 v) {
  unsigned __int128 mag = v < 0 ? ~static_cast<unsigned __int128>(v) + 1 : static_cast<unsigned __int128>(v);
  char buf[48];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  } while (mag != 0);
  if (v < 0) out.push_back('-');
  while (n > 0) out.push_back(buf[--n]);
}

std::string Value::debug_text() const {
  std::string out;
  switch (kind()) {
    case ValueKind::Number:
      out = "Number(";
      core_base::append_double_text(out, as_number());
      out += ")";
      return out;
    case ValueKind::Undefined:
      return "Undefined";
    case ValueKind::Null:
      return "Null";
    case ValueKind::Bool:
      return is_true() ? "Bool(true)" : "Bool(false)";
    case ValueKind::Str:
      return "Str(" + core_base::debug_quoted(str().view()) + ")";
    case ValueKind::Symbol:
      return "Symbol(" + core_base::debug_quoted(str().view()) + ")";
    case ValueKind::BigInt:
      out = "BigInt(";
      bigint::append_decimal(out, *this);
      out += ")";
      return out;
    case ValueKind::Regex: {
      const regex::Regex& re = regex_rc().frozen();
      return "RegexV(/" + re.source + "/" + re.flags + ")";
    }
    case ValueKind::Function:
      return "Function";
    case ValueKind::Native:
      return "Native";
    case ValueKind::Intrinsic:
      return "Intrinsic(" + std::string(vm::hof_name(hof())) + ")";
    case ValueKind::Array:
      return "Array(len=" + std::to_string(array_data().borrow()->size()) + ")";
    case ValueKind::Object:
      return "Object(len=" + std::to_string(props().borrow()->size()) + ")";
    case ValueKind::Dom:
    case ValueKind::DomStyle:
    case ValueKind::DomClassList:
    case ValueKind::DomDataset:
    case ValueKind::CanvasCtx:
      return std::string(value_access::kind_name(kind())) + "(" + std::to_string(node_id().index) + ")";
  }
  return out;
}

}  // namespace core_js::value_repr

namespace core_js::value_access {

std::string_view kind_name(ValueKind kind) {
  static constexpr std::string_view NAMES[] = {
      "Number", "BigInt", "Symbol",    "Regex", "Str", "Bool",     "Null",         "Undefined",  "Function",
      "Native", "Intrinsic", "Array", "Object", "Dom", "DomStyle", "DomClassList", "DomDataset", "CanvasCtx"};
  auto i = static_cast<std::size_t>(kind);
  return i < std::size(NAMES) ? NAMES[i] : std::string_view("?");
}

}  // namespace core_js::value_access
