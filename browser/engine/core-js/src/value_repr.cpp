/*
 * Builds, describes and frees script values, where a value is one 64-bit word holding a number,
 * one of four constants or the address of a reference-counted heap cell. A constructor allocates a
 * cell, sets its tag and places the payload in 8-byte words; destruction later picks the
 * destructors by that tag, so the two sides must agree on the layout. Dead cells and boxes go onto
 * queues that the outermost release empties in a loop. Counters, queues and the list of documents
 * are thread-local and unsynchronised, so a value has to stay on the thread that made it.
 */
#include "core_js/value_repr.h"

#include <cstdio>
#include <cstdlib>

#include "core_base/debug_text.h"
#include "core_base/float_text.h"
#include "core_js/regex.h"
#include "value_repr_internal.h"
#include "core_js/vm.h"

namespace core_js::value_repr {

namespace lay = value_layout;

// alloc_cell uses plain operator new, and a BigInt payload is an __int128, which needs 16-byte
// alignment.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "heap cells rely on 16-byte aligned allocation");

void internal_error(std::string_view what) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

void malformed_value(std::uint64_t bits) {
  // The fixed text and at most 16 hex digits fit well within 96 bytes.
  char buf[96];
  std::snprintf(buf, sizeof buf, "entered unreachable code: malformed Value bits %llx",
                static_cast<unsigned long long>(bits));
  internal_error(buf);
}

void borrow_conflict(const char* what) {
  internal_error(std::string("script value cell ") + what);
}

void add_strong(std::uint64_t& count) {
  // A count that wrapped to zero would make a cell in use look dead, so the process stops instead.
  if (++count == 0) internal_error("reference count overflow");
}

// ---------------------------------------------------------------------------
RcStr::RcStr(std::string_view text) {
  // Empty text allocates no box, so code that reads b_ has to allow for its absence.
  if (text.empty()) return;
  // Header and characters share one allocation. No terminator is stored, so readers must go by
  // `len`.
  b_ = static_cast<Box*>(::operator new(offsetof(Box, data) + text.size()));
  b_->refs = 1;
  b_->len = text.size();
  std::memcpy(b_->data, text.data(), text.size());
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
// True while drain_release_queue runs. Destructors called from it may release more cells or boxes;
// those calls then only enqueue, and the running loop picks them up.
thread_local bool RELEASING = false;

// The link occupies bytes 8 to 15 of the HeapValue, clear of the tag and the payload. The payload
// must stay intact while queued, because destroy_payload runs only after the cell is taken off.
Cell*& cell_link(Cell* c) { return *std::launder(reinterpret_cast<Cell**>(c->hv.unused + 6)); }
static_assert(offsetof(HeapValue, unused) + 6 == 8);

// Mirrors the put calls of the constructors: a tag whose payload gains an owning word needs its
// destructor here, or that reference leaks. For the host tags word 0 is a plain node index, so
// only word 1 is destroyed.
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
    default:  // BigInt, Native, Intrinsic: plain data
      break;
  }
}

void free_cell(Cell* c) {
  --COUNTERS.live_cells;
  // The strong references together hold one weak count, set in alloc_cell. With one weak reference
  // outstanding the count goes from 2 to 1 and the memory stays, although the cell no longer
  // counts as live.
  if (--c->weak == 0) ::operator delete(c);
}

void drain_release_queue() {
  RELEASING = true;
  while (CELL_QUEUE || BOX_QUEUE) {
    if (Cell* c = CELL_QUEUE) {
      // The queue head moves on before the payload is destroyed, since destructors may push new
      // cells onto the queue and free_cell may release the memory that holds the link.
      CELL_QUEUE = cell_link(c);
      destroy_payload(c);
      free_cell(c);
      continue;
    }
    RcHeader* h = BOX_QUEUE;
    // As with cells, the box is unlinked before destroy runs, because destroy can queue further
    // boxes through BOX_QUEUE.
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
  // Only boxes with a trace operation are on the collector's list. That list uses gc_next too, so
  // the box must leave it before the next line overwrites the link.
  if (h->ops->trace) untrack_box(h);
  h->gc_next = BOX_QUEUE;
  BOX_QUEUE = h;
  if (!RELEASING) drain_release_queue();
}

void free_box_memory(RcHeader* h) {
  // Works like free_cell: the memory outlives the contents for as long as weak references remain.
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
  // A linear search, so the cost of making a host value grows with the number of distinct
  // documents in use on this thread.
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
  // Follows the addresses of links rather than boxes, so removing the first box needs no special
  // case: the write then goes to DOC_LIST itself. b_ must be on the calling thread's list, or the
  // walk runs off its end.
  Box** link = reinterpret_cast<Box**>(&DOC_LIST);
  while (*link != b_) link = &(*link)->next;
  *link = b_->next;
  delete b_;
}

// ---------------------------------------------------------------------------
// Constructors.
namespace {

Cell* alloc_cell(std::uint8_t tag) {
  auto* c = static_cast<Cell*>(::operator new(sizeof(Cell)));
  // from_cell keeps only the low 48 bits of this address and uses the upper bits as the heap mark,
  // so a higher address could not be recovered from the word.
  if ((reinterpret_cast<std::uintptr_t>(&c->hv) >> 48) != 0) internal_error("heap cell outside the 48-bit address range");
  // This first strong count belongs to the Value that from_cell returns; nothing raises it again
  // on the way.
  c->strong = 1;
  c->weak = 1;
  std::memset(&c->hv, 0, sizeof c->hv);
  c->hv.tag = tag;
  ++COUNTERS.live_cells;
  return c;
}

template <typename T>
void put(Cell* c, int word, T v) {
  // Constructs in raw zeroed storage, so no old object is destroyed; a word may be put only once
  // per cell.
  new (c->hv.payload + 8 * word) T(std::move(v));
}

}  // namespace

Value Value::from_cell(Cell* c) {
  // The word points at the HeapValue inside the cell, not at the counts in front of it.
  auto addr = reinterpret_cast<std::uintptr_t>(&c->hv);
  return Value((static_cast<std::uint64_t>(addr) & lay::CELL_ADDRESS_MASK) | lay::HEAP_MIN);
}

Value Value::string(std::string&& text) {
  // RcStr copies the characters anyway; the move only takes over the caller's buffer, which is
  // freed on return.
  std::string owned = std::move(text);
  return string(RcStr(owned));
}

Value Value::string(RcStr text) {
  Cell* c = alloc_cell(lay::TAG_STR);
  put(c, 0, std::move(text));
  return from_cell(c);
}

Value Value::string(std::string_view text) { return string(RcStr(text)); }

// Equal descriptions still give separate cells, one for each call.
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
  // The 16-byte integer fills words 0 and 1, so a BigInt cell has no room for a second field
  // there.
  put(c, 0, v);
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

// Wraps the given list without copying its elements, so cells made from the same ArrayRc see each
// other's changes.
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

// Shared by the five host kinds, which differ only in tag; destroy_payload relies on the document
// being in word 1 for all of them.
Value Value::host(std::uint8_t tag, const DocHandle& doc, core_dom::NodeId node) {
  Cell* c = alloc_cell(tag);
  put(c, 0, node.index);
  put(c, 1, DocRef(doc));
  return from_cell(c);
}

// ---------------------------------------------------------------------------
ValueKind Value::kind() const {
  if (lay::is_number_bits(w_)) return ValueKind::Number;
  if (lay::is_heap_bits(w_)) {
    std::uint8_t t = tag();
    // The tag indexes TAG_TO_KIND, so it is checked first; a damaged cell stops the process rather
    // than reading past the table.
    if (t >= lay::TAG_COUNT) malformed_value(w_);
    return static_cast<ValueKind>(lay::TAG_TO_KIND[t]);
  }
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
  // Negating in unsigned arithmetic also handles the lowest value, -2^127, whose magnitude does
  // not fit in a signed __int128.
  unsigned __int128 mag = v < 0 ? ~static_cast<unsigned __int128>(v) + 1 : static_cast<unsigned __int128>(v);
  char buf[48];
  int n = 0;
  // Digits come out lowest first and are written back in reverse: -120 stores '0', '2', '1' and
  // prints "-120". The loop runs at least once so that 0 prints "0", and 39 digits are the most a
  // magnitude needs.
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
      append_bigint_text(out, bigint_value());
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
      // Arrays and objects show only their size, so a structure that contains itself cannot cause
      // endless recursion.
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
  // Indexed by the numeric value of ValueKind, so the order must follow the enumerators; a value
  // past the end gives "?".
  static constexpr std::string_view NAMES[] = {
      "Number", "BigInt", "Symbol",    "Regex", "Str", "Bool",     "Null",         "Undefined",  "Function",
      "Native", "Intrinsic", "Array", "Object", "Dom", "DomStyle", "DomClassList", "DomDataset", "CanvasCtx"};
  auto i = static_cast<std::size_t>(kind);
  return i < std::size(NAMES) ? NAMES[i] : std::string_view("?");
}

}  // namespace core_js::value_access
