// The diagnostic text form of the syntax tree.
#include "core_js/front/ast.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "core_js/front/lexer.h"
#include "core_js/front/huge_pages.h"

namespace core_js::ast {

// ---------------------------------------------------------------------------
// Node memory: blocks of one huge page, aligned to their size so that a node finds
// its block by masking its address. A block's count holds its live nodes plus one
// while it is a thread's current block; whoever brings the count to zero unmaps it.
// Under AddressSanitizer every node is a heap allocation of its own, so that the
// sanitizer sees each one.
namespace node_memory {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// With pooling off, allocate and release pass straight to the aligned operator new and delete, and
// the block code below is not used.
constexpr bool POOLED = false;
#else
constexpr bool POOLED = true;
#endif

// Two MiB, or 2097152 bytes. It must stay a power of two, because block_of and map_block round
// addresses with the mask BLOCK - 1.
constexpr std::size_t BLOCK = std::size_t{2} << 20;
constexpr std::size_t HEAD = 64;  // the count, padded so nodes keep any alignment up to 64
// The same value goes to operator new in allocate and to operator delete in release, as C++
// requires the two alignments to match.
constexpr std::size_t UNPOOLED_ALIGN = 16;

// Sits at the very start of each block, where block_of leads from any node. Several threads may
// change the count at once, since a node can be released by a thread other than the one that
// allocated it.
struct BlockHead {
  std::atomic<std::size_t> live;
};
// Nodes are cut from offset HEAD onwards, so a larger head would be overwritten by the first node.
static_assert(sizeof(BlockHead) <= HEAD);

// Clears the low 21 bits: a node at 0x7f0000212340 lies in the block at 0x7f0000200000. This holds
// only for addresses that allocate cut from a block.
char* block_of(void* node) {
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(node) & ~(BLOCK - 1));
}

// Emptied blocks kept for the next trees, so that parsing script after script
// reuses memory already faulted in instead of mapping and zeroing it afresh; at
// most SPARE_LIMIT of them. Spare blocks serve only syntax trees: a large
// script compiled statement by statement frees its tree as it goes, and more
// spares would stay resident beside the compiled code and the run that follows.
constexpr std::size_t SPARE_LIMIT = 2;
// Shared by all threads; the lock guards the list only. A block in the list has a count of zero
// and no live head, and it belongs to whoever takes it out.
struct SpareBlocks {
  std::mutex lock;
  std::vector<char*> blocks;
};
SpareBlocks& spares() {
  static SpareBlocks* s = new SpareBlocks;  // never destroyed: blocks may die during exit
  return *s;
}

void drop(char* block) {
  auto* head = reinterpret_cast<BlockHead*>(block);
  // fetch_sub returns the count before the subtraction, so 1 means this call brought it to zero
  // and now owns the block alone. The acquire-release order makes other threads' last writes to
  // their nodes happen before the block is reused or unmapped.
  if (head->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Ends the life of the counter; allocate constructs a new one when the block comes back into
  // use.
  head->~BlockHead();
  SpareBlocks& s = spares();
  {
    // The lock is confined to this scope, so the munmap system call below runs without holding up
    // other threads.
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.blocks.size() < SPARE_LIMIT) {
      s.blocks.push_back(block);
      return;
    }
  }
  munmap(block, BLOCK);
}

// Hands out the block that was put back last, or null when there is none. Unlike a fresh mapping
// its bytes are not zero, so nodes must not count on cleared memory.
char* spare_block() {
  SpareBlocks& s = spares();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.blocks.empty()) return nullptr;
  char* block = s.blocks.back();
  s.blocks.pop_back();
  return block;
}

// Maps twice a block and keeps the aligned block inside.
char* map_block() {
  // mmap promises only page alignment. Twice the size is enough, because rounding the start up
  // skips at most BLOCK - 1 bytes and a whole aligned block still fits behind it.
  void* raw = mmap(nullptr, 2 * BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // For a start of 0x7f0000300000 this gives 0x7f0000400000. The 1 MiB in front is unmapped, the
  // block runs to 0x7f0000600000, and the last 1 MiB of the mapping is unmapped as well.
  const auto aligned = (start + BLOCK - 1) & ~(BLOCK - 1);
  // A start that is already aligned leaves nothing to cut in front, and munmap refuses a length of
  // zero, hence the test.
  if (aligned > start) munmap(raw, aligned - start);
  const auto end = start + 2 * BLOCK;
  if (end > aligned + BLOCK) munmap(reinterpret_cast<void*>(aligned + BLOCK), end - (aligned + BLOCK));
  return reinterpret_cast<char*>(aligned);
}

// Each thread cuts nodes from a block of its own, so the position needs no lock; only the block's
// count is shared. While the block is current, the thread itself holds one unit of that count.
struct ThreadBlocks {
  char* block = nullptr;  // the block nodes are cut from
  std::size_t used = 0;   // bytes of it handed out, its head included
  std::size_t taken = 0;  // blocks this thread has mapped
  ThreadBlocks() = default;
  // A copy would give up the same unit of the count a second time in its destructor.
  ThreadBlocks(const ThreadBlocks&) = delete;
  ThreadBlocks& operator=(const ThreadBlocks&) = delete;
  // Gives up the thread's own unit when the thread ends. If nodes from the block are still alive
  // elsewhere, the block stays until the last of them is released.
  ~ThreadBlocks() {
    if (block) drop(block);
  }
};
thread_local ThreadBlocks t_blocks;

}  // namespace

// Cuts the next aligned piece from the thread's current block and takes a new block when it does
// not fit. The alignment must be a power of two no greater than HEAD, since the first node of a
// block is placed at HEAD without rounding.
void* allocate(std::size_t bytes, std::size_t align) {
  if constexpr (!POOLED) return ::operator new(bytes, std::align_val_t{UNPOOLED_ALIGN});
  ThreadBlocks& t = t_blocks;
  // A current block whose nodes have all died starts again from its head.
  if (t.block && reinterpret_cast<BlockHead*>(t.block)->live.load(std::memory_order_acquire) == 1) t.used = HEAD;
  // Rounds up to the alignment: with 100 bytes used and an alignment of 16, (100 + 15) & ~15 gives
  // 112. Without a current block the value is replaced below.
  std::size_t at = (t.used + align - 1) & ~(align - 1);
  // The size is not tested again on a new block, so a request must fit in BLOCK - HEAD, which is
  // 2097088 bytes. The unused tail of the old block is left until that block is emptied.
  if (!t.block || at + bytes > BLOCK) {
    char* fresh = spare_block();
    if (!fresh) {
      fresh = map_block();
      // A thread's first block stays on small pages, so that a small script costs
      // no whole huge page; a large tree goes on huge pages from its second block.
      if (t.taken > 0) advise_huge_pages(fresh, BLOCK);
      // Counts mapped blocks only. A thread whose first block came from the spares therefore still
      // treats its first mapping as the one on small pages.
      ++t.taken;
    }
    // The count starts at 1 for the thread's own unit, so the block cannot be freed while it is
    // current, even if its nodes all die.
    new (fresh) BlockHead{1};
    // Gives up the thread's unit of the old block. Its live nodes keep it in being, and the last
    // release frees it.
    if (t.block) drop(t.block);
    t.block = fresh;
    at = HEAD;
  }
  t.used = at + bytes;
  // Relaxed order is enough, because the thread's own unit keeps the count above zero and no other
  // memory is published by this step.
  reinterpret_cast<BlockHead*>(t.block)->live.fetch_add(1, std::memory_order_relaxed);
  return t.block + at;
}

// May be called from any thread and frees memory only, running no destructor. A single node's
// bytes are not reused on their own; they come back once the block has no live nodes.
void release(void* node) {
  if constexpr (!POOLED) {
    ::operator delete(node, std::align_val_t{UNPOOLED_ALIGN});
    return;
  }
  drop(block_of(node));
}

}  // namespace node_memory

namespace {

using lexer::append_debug_number;
using lexer::append_debug_string;

// Writes `Name { a: .., b: .. }` field by field.
class Fields {
 public:
  Fields(std::string& out, const char* name) : out_(out) {
    out_ += name;
    out_ += " { ";
  }
  // Returns the buffer so that the value can be written straight after the label, as in
  // put(f.field("prefix"), v.prefix), which adds "prefix: true". The comma goes before every field
  // but the first, so optional fields can be left out without a stray separator.
  std::string& field(const char* name) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    return out_;
  }
  ~Fields() { out_ += " }"; }

 private:
  std::string& out_;
  bool first_ = true;
};

// The put overloads form the recursion: nodes go back through append_debug, and containers call
// put for their elements. Everything is appended to one buffer.
void put(std::string& out, const Expr& e) { append_debug(out, e); }
void put(std::string& out, const Stmt& s) { append_debug(out, s); }
void put(std::string& out, const std::string& s) { append_debug_string(out, s); }
// A bare const char* would choose this overload rather than the string one, because pointer to
// bool is a built-in conversion and std::string needs a constructor.
void put(std::string& out, bool b) { out += b ? "true" : "false"; }
template <typename T>
void put(std::string& out, const Box<T>& b) { put(out, *b); }
// Declared ahead because the container templates call one another. For types made only of std
// parts, argument-dependent lookup would not find overloads of this namespace that are declared
// later.
void put(std::string& out, const ObjKey& k);
void put(std::string& out, const ImportSpec& s);
template <typename A, typename B>
void put(std::string& out, const std::pair<A, B>& p);
template <typename T>
void put(std::string& out, const std::vector<T>& list);
// Keeps an absent value apart from an empty one: no list prints None, while an empty list prints
// Some([]).
template <typename T>
void put(std::string& out, const std::optional<T>& o) {
  if (!o) {
    out += "None";
    return;
  }
  out += "Some(";
  put(out, *o);
  out += ')';
}
template <typename A, typename B>
void put(std::string& out, const std::pair<A, B>& p) {
  out += '(';
  put(out, p.first);
  out += ", ";
  put(out, p.second);
  out += ')';
}
template <typename T>
void put(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    put(out, list[i]);
  }
  out += ']';
}
// Only the first two kinds are tested, so a key of any other kind is written as Spread.
void put(std::string& out, const ObjKey& k) {
  if (const auto* s = k.as<ObjKey::Static>()) {
    out += "Static(";
    put(out, s->name);
    out += ')';
  } else if (const auto* c = k.as<ObjKey::Computed>()) {
    out += "Computed(";
    put(out, c->expr);
    out += ')';
  } else {
    out += "Spread";
  }
}
void put(std::string& out, const ImportSpec& s) {
  Fields f(out, "ImportSpec");
  put(f.field("local"), s.local);
  put(f.field("imported"), s.imported);
}

// Used for nodes with a single value, which is written without a field label, as in Bool(true).
template <typename T>
void tuple1(std::string& out, const char* name, const T& v) {
  out += name;
  out += '(';
  put(out, v);
  out += ')';
}

// Picks the branch by the type of the stored alternative. The chain has no final else, so a new
// expression kind without a branch still compiles but writes nothing; add one here with it.
void expr_debug(std::string& out, const Expr& e) {
  using E = Expr;
  std::visit(
      [&](const auto& raw) {
        // Some alternatives may be held through a box. Unboxing first lets the tests below compare
        // plain node types in either case.
        const auto& v = ast::unbox(raw);
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, E::Number>) {
          out += "Number(";
          append_debug_number(out, v.value);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::BigIntLit>) {
          out += "BigIntLit(" + lexer::int128_text(v.value) + ")";
        } else if constexpr (std::is_same_v<T, E::Seq>) {
          tuple1(out, "Seq", v.items);
        } else if constexpr (std::is_same_v<T, E::RegexLit>) {
          out += "RegexLit(";
          put(out, v.body);
          out += ", ";
          put(out, v.flags);
          out += ')';
        } else if constexpr (std::is_same_v<T, E::Str>) {
          tuple1(out, "Str", v.value);
        } else if constexpr (std::is_same_v<T, E::Bool>) {
          tuple1(out, "Bool", v.value);
        } else if constexpr (std::is_same_v<T, E::Null>) {
          out += "Null";
        } else if constexpr (std::is_same_v<T, E::Undefined>) {
          out += "Undefined";
        } else if constexpr (std::is_same_v<T, E::Ident>) {
          tuple1(out, "Ident", v.name);
        } else if constexpr (std::is_same_v<T, E::Unary>) {
          Fields f(out, "Unary");
          put(f.field("op"), v.op);
          put(f.field("expr"), v.expr);
        } else if constexpr (std::is_same_v<T, E::Binary> || std::is_same_v<T, E::Logical>) {
          // Kinds with the same fields share a branch and differ only in the name, which is chosen
          // from T at compile time.
          Fields f(out, std::is_same_v<T, E::Binary> ? "Binary" : "Logical");
          put(f.field("op"), v.op);
          put(f.field("left"), v.left);
          put(f.field("right"), v.right);
        } else if constexpr (std::is_same_v<T, E::Assign>) {
          Fields f(out, "Assign");
          put(f.field("name"), v.name);
          put(f.field("value"), v.value);
        } else if constexpr (std::is_same_v<T, E::Conditional>) {
          Fields f(out, "Conditional");
          put(f.field("test"), v.test);
          put(f.field("cons"), v.cons);
          put(f.field("alt"), v.alt);
          // Written only when set, so the text of an ordinary conditional has just three fields.
          // The names of functions and generators below are treated the same way.
          if (v.default_value) put(f.field("default_value"), v.default_value);
        } else if constexpr (std::is_same_v<T, E::Call> || std::is_same_v<T, E::New> ||
                             std::is_same_v<T, E::OptionalCall>) {
          Fields f(out, std::is_same_v<T, E::Call> ? "Call" : std::is_same_v<T, E::New> ? "New" : "OptionalCall");
          put(f.field("callee"), v.callee);
          put(f.field("args"), v.args);
        } else if constexpr (std::is_same_v<T, E::IterArr>) {
          tuple1(out, "IterArr", v.expr);
        } else if constexpr (std::is_same_v<T, E::Member> || std::is_same_v<T, E::OptionalMember>) {
          Fields f(out, std::is_same_v<T, E::Member> ? "Member" : "OptionalMember");
          put(f.field("object"), v.object);
          put(f.field("property"), v.property);
        } else if constexpr (std::is_same_v<T, E::Index> || std::is_same_v<T, E::OptionalIndex>) {
          Fields f(out, std::is_same_v<T, E::Index> ? "Index" : "OptionalIndex");
          put(f.field("object"), v.object);
          put(f.field("index"), v.index);
        } else if constexpr (std::is_same_v<T, E::AssignMember>) {
          Fields f(out, "AssignMember");
          put(f.field("object"), v.object);
          put(f.field("property"), v.property);
          put(f.field("value"), v.value);
        } else if constexpr (std::is_same_v<T, E::AssignIndex>) {
          Fields f(out, "AssignIndex");
          put(f.field("object"), v.object);
          put(f.field("index"), v.index);
          put(f.field("value"), v.value);
        } else if constexpr (std::is_same_v<T, E::Array>) {
          tuple1(out, "Array", v.items);
        } else if constexpr (std::is_same_v<T, E::Object>) {
          tuple1(out, "Object", v.props);
        } else if constexpr (std::is_same_v<T, E::Function>) {
          Fields f(out, "Function");
          put(f.field("params"), v.params);
          put(f.field("body"), v.body);
          put(f.field("is_async"), v.is_async);
          put(f.field("is_arrow"), v.is_arrow);
          if (!v.name.empty()) put(f.field("name"), v.name);
        } else if constexpr (std::is_same_v<T, E::Generator>) {
          Fields f(out, "Generator");
          put(f.field("params"), v.params);
          put(f.field("body"), v.body);
          put(f.field("is_async"), v.is_async);
          if (!v.name.empty()) put(f.field("name"), v.name);
        } else if constexpr (std::is_same_v<T, E::Yield>) {
          Fields f(out, "Yield");
          put(f.field("arg"), v.arg);
          put(f.field("delegate"), v.delegate);
        } else if constexpr (std::is_same_v<T, E::Await>) {
          tuple1(out, "Await", v.expr);
        } else if constexpr (std::is_same_v<T, E::Update>) {
          Fields f(out, "Update");
          put(f.field("op"), v.op);
          put(f.field("prefix"), v.prefix);
          put(f.field("target"), v.target);
        } else if constexpr (std::is_same_v<T, E::Spread>) {
          tuple1(out, "Spread", v.expr);
        }
      },
      e.node);
}

// Works as expr_debug does, for statements. Nested statements and expressions return through put,
// so the depth of the recursion follows the depth of the tree.
void stmt_debug(std::string& out, const Stmt& s) {
  using S = Stmt;
  std::visit(
      [&](const auto& raw) {
        const auto& v = ast::unbox(raw);
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, S::Labeled>) {
          Fields f(out, "Labeled");
          put(f.field("label"), v.label);
          put(f.field("body"), v.body);
        } else if constexpr (std::is_same_v<T, S::VarDecl>) {
          Fields f(out, "VarDecl");
          put(f.field("kind"), v.kind);
          put(f.field("name"), v.name);
          put(f.field("init"), v.init);
        } else if constexpr (std::is_same_v<T, S::VarSeq>) {
          tuple1(out, "VarSeq", v.items);
        } else if constexpr (std::is_same_v<T, S::ExprStmt>) {
          tuple1(out, "ExprStmt", v.expr);
        } else if constexpr (std::is_same_v<T, S::Block>) {
          tuple1(out, "Block", v.items);
        } else if constexpr (std::is_same_v<T, S::If>) {
          Fields f(out, "If");
          put(f.field("test"), v.test);
          put(f.field("cons"), v.cons);
          put(f.field("alt"), v.alt);
        } else if constexpr (std::is_same_v<T, S::While>) {
          Fields f(out, "While");
          put(f.field("test"), v.test);
          put(f.field("body"), v.body);
        } else if constexpr (std::is_same_v<T, S::DoWhile>) {
          Fields f(out, "DoWhile");
          put(f.field("body"), v.body);
          put(f.field("test"), v.test);
        } else if constexpr (std::is_same_v<T, S::For>) {
          Fields f(out, "For");
          put(f.field("init"), v.init);
          put(f.field("test"), v.test);
          put(f.field("update"), v.update);
          put(f.field("body"), v.body);
        } else if constexpr (std::is_same_v<T, S::FunctionDecl> || std::is_same_v<T, S::GeneratorDecl>) {
          Fields f(out, std::is_same_v<T, S::FunctionDecl> ? "FunctionDecl" : "GeneratorDecl");
          put(f.field("name"), v.name);
          put(f.field("params"), v.params);
          put(f.field("body"), v.body);
          put(f.field("is_async"), v.is_async);
          // The compile-time test is needed because this branch also serves GeneratorDecl, from
          // which the annex_b member is not read. The field appears only when it is true.
          if constexpr (std::is_same_v<T, S::FunctionDecl>) {
            if (v.annex_b) put(f.field("annex_b"), v.annex_b);
          }
        } else if constexpr (std::is_same_v<T, S::Import>) {
          Fields f(out, "Import");
          put(f.field("specs"), v.specs);
          put(f.field("source"), v.source);
        } else if constexpr (std::is_same_v<T, S::Export>) {
          Fields f(out, "Export");
          put(f.field("decl"), v.decl);
          put(f.field("names"), v.names);
        } else if constexpr (std::is_same_v<T, S::ExportAll>) {
          Fields f(out, "ExportAll");
          put(f.field("source"), v.source);
        } else if constexpr (std::is_same_v<T, S::Switch>) {
          Fields f(out, "Switch");
          put(f.field("disc"), v.disc);
          put(f.field("clauses"), v.clauses);
        } else if constexpr (std::is_same_v<T, S::Return>) {
          tuple1(out, "Return", v.arg);
        } else if constexpr (std::is_same_v<T, S::Break>) {
          tuple1(out, "Break", v.label);
        } else if constexpr (std::is_same_v<T, S::Continue>) {
          tuple1(out, "Continue", v.label);
        } else if constexpr (std::is_same_v<T, S::Throw>) {
          tuple1(out, "Throw", v.arg);
        } else if constexpr (std::is_same_v<T, S::With>) {
          Fields f(out, "With");
          put(f.field("object"), v.object);
          put(f.field("body"), v.body);
        } else if constexpr (std::is_same_v<T, S::Try>) {
          Fields f(out, "Try");
          put(f.field("block"), v.block);
          put(f.field("catch_param"), v.catch_param);
          put(f.field("catch_block"), v.catch_block);
          put(f.field("finally_block"), v.finally_block);
        } else if constexpr (std::is_same_v<T, S::Debugger>) {
          out += "Debugger";
        } else if constexpr (std::is_same_v<T, S::Line>) {
          out += "Line(" + std::to_string(v.line) + ")";
        } else if constexpr (std::is_same_v<T, S::Empty>) {
          out += "Empty";
        }
      },
      s.node);
}

}  // namespace

// These two are the way back into the printers from put, and they append to the buffer without
// clearing it.
void append_debug(std::string& out, const Expr& e) { expr_debug(out, e); }
void append_debug(std::string& out, const Stmt& s) { stmt_debug(out, s); }

std::string debug_text(const Expr& e) {
  std::string out;
  append_debug(out, e);
  return out;
}
std::string debug_text(const Stmt& s) {
  std::string out;
  append_debug(out, s);
  return out;
}
std::string debug_text(const ObjKey& k) {
  std::string out;
  put(out, k);
  return out;
}
// Writes the whole list in brackets with commas between the statements; an empty list gives [].
std::string debug_text(const StmtList& list) {
  std::string out;
  put(out, list);
  return out;
}

// These helpers build a leaf expression from a plain value. The strings are taken by value and
// moved, so a caller passing a temporary pays for no extra copy.
Expr ident(std::string name) { return Expr::Ident{std::move(name)}; }
Expr str(std::string value) { return Expr::Str{std::move(value)}; }
Expr number(double value) { return Expr::Number{value}; }

}  // namespace core_js::ast
