// The binary decoder. It holds the input to the binary format's rules (LEB128
// lengths and unused bits, section order and sizes, reserved bytes, names) and
// reads passive data and element segments without keeping them; bodies are
// translated once with their branch targets resolved.
#include "core_js/wasm/wasm_decode.h"

#include <cstdio>

namespace core_js::wasm::decode {

namespace {

constexpr std::string_view UNEXPECTED_END = "wasm: unexpected end";

std::string hex_byte(std::string_view prefix, unsigned v) {
  // The longest result, 0x plus eight hex digits and the terminator, takes 11 bytes, so a 32-bit
  // value always fits in the buffer.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return std::string(prefix) + buf;
}

// Returning the bare std::unexpected lets one helper serve functions of every Result type, since
// it converts to whichever one the caller returns.
std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// Decodes each sequence to its code point and then judges the number, because the bit patterns of
// the bytes alone do not reveal overlong forms or surrogates. An empty span is valid.
bool valid_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    std::uint32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07, min = 0x10000;
    else return false;
    // i + n is the index of the last continuation byte, so it must lie inside the span. With two
    // bytes left and n = 2, the sequence is cut short and refused.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // min is the smallest code point that needs this length. The bytes C0 80 decode to 0, below
    // the 0x80 minimum for two bytes, so the overlong form fails; ED A0 80 decodes to 0xD800, a
    // surrogate, and fails too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

// The position moves only on success, so a failed read leaves the reader where it was.
Result<std::uint8_t> Reader::byte() {
  if (pos_ >= bytes_.size()) return fail(UNEXPECTED_END);
  return bytes_[pos_++];
}

// LEB128 as the binary format defines it: at most ceil(N / 7) bytes for an
// N-bit integer, and the bits of the last byte beyond N must be zero (unsigned)
// or copies of the sign bit (signed).
Result<std::uint32_t> Reader::u32() {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    auto b = byte();
    if (!b) return std::unexpected(b.error());
    // Four bytes supply 28 bits, so the fifth may add only 4 more. FF FF FF FF 0F gives
    // 0xFFFFFFFF, while a last byte of 1F would set bit 32 and is refused.
    if (i == 4) {
      if (*b & 0x80) return fail("wasm: integer representation too long");
      if (*b & 0x70) return fail("wasm: integer too large");
    }
    // Groups arrive lowest first. E5 8E 26 becomes 0x65 + (0x0E << 7) + (0x26 << 14) = 101 + 1792
    // + 622592 = 624485.
    value |= static_cast<std::uint32_t>(*b & 0x7F) << (7 * i);
    if (!(*b & 0x80)) return value;
  }
  return value;  // not reached
}

namespace {

// A signed LEB128 of at most `bits` bits.
Result<std::int64_t> read_signed(Reader& r, int bits) {
  // Rounds up: 5 bytes for 32 and 33 bits, 10 for 64.
  const int max_bytes = (bits + 6) / 7;
  // The bits are gathered unsigned, so shifting into the top bit is well defined; the sign is
  // applied once the last byte is known.
  std::uint64_t value = 0;
  for (int i = 0; i < max_bytes; ++i) {
    auto b = r.byte();
    if (!b) return std::unexpected(b.error());
    const int shift = 7 * i;
    if (i == max_bytes - 1) {
      if (*b & 0x80) return fail("wasm: integer representation too long");
      // The payload bits at and above the top bit of the integer must all be
      // equal: they are the sign.
      const int used = bits - shift;  // payload bits that belong to the integer
      // Keeps the integer's own sign bit and the unused bits above it. For 32 bits the fifth byte
      // has shift 28 and used 4, so rest is the payload shifted right by 3 and must be 0 or 0x0F.
      // For 64 bits used is 1, and the whole payload must be 0 or 0x7F.
      const std::uint8_t rest = static_cast<std::uint8_t>((*b & 0x7F) >> (used - 1));
      if (rest != 0 && rest != (0x7F >> (used - 1))) return fail("wasm: integer too large");
    }
    value |= static_cast<std::uint64_t>(*b & 0x7F) << shift;
    if (!(*b & 0x80)) {
      // Bit 6 of the final byte is the sign and is copied into all higher bits: the single byte 7F
      // becomes 0x7F with ones from bit 7 up, which is -1. The guard avoids a shift by 70 on a
      // tenth byte, where bit 63 is already in place and nothing is left to fill.
      if ((*b & 0x40) && shift + 7 < 64) value |= ~std::uint64_t{0} << (shift + 7);
      return static_cast<std::int64_t>(value);
    }
  }
  return static_cast<std::int64_t>(value);  // not reached
}

}  // namespace

Result<std::int64_t> Reader::i64() { return read_signed(*this, 64); }
// read_signed has already refused anything outside 32 bits, so the narrowing cast loses nothing.
Result<std::int32_t> Reader::s32() {
  auto v = read_signed(*this, 32);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::int32_t>(*v);
}
// Block types need 33 bits: every unsigned 32-bit type index stays non-negative, and negative
// values remain free for the one-byte forms.
Result<std::int64_t> Reader::s33() { return read_signed(*this, 33); }

Result<std::span<const std::uint8_t>> Reader::raw(std::uint64_t n) {
  // n is compared with what is left instead of adding it to pos_, so a huge length cannot wrap
  // around. The first test keeps the subtraction itself from wrapping.
  if (pos_ > bytes_.size() || n > bytes_.size() - pos_) return fail(UNEXPECTED_END);
  // The result is a view into the input, not a copy. A caller that keeps the bytes longer than the
  // input must copy them, as name() and the data section do.
  auto out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

// The length prefix counts bytes, not characters. The returned string owns its storage.
Result<std::string> Reader::name() {
  auto len = u32();
  if (!len) return std::unexpected(len.error());
  auto bytes = raw(*len);
  if (!bytes) return std::unexpected(bytes.error());
  if (!valid_utf8(*bytes)) return fail("wasm: bad utf8 name");
  return std::string(bytes->begin(), bytes->end());
}

Result<ValType> Reader::val_type() {
  auto b = byte();
  if (!b) return std::unexpected(b.error());
  switch (*b) {
    case 0x7F: return ValType::I32;
    case 0x7E: return ValType::I64;
    case 0x7D: return ValType::F32;
    case 0x7C: return ValType::F64;
    default: return fail(hex_byte("wasm: unsupported value type ", *b));
  }
}

// Reads one of three forms: empty, a single result type, or an index into m.types. The type
// section ranks before the code section, so the type list is complete when bodies are decoded.
Result<BlockType> block_type(Reader& r, const Module& m) {
  const std::size_t at = r.pos();
  auto b = r.byte();
  if (!b) return std::unexpected(b.error());
  if (*b == 0x40) return BlockType{0, 0, -1};
  // Maps the value types to codes below -1: 0x7F gives -2, 0x7E gives -3, 0x7D gives -4 and 0x7C
  // gives -5. With -1 for the empty type, codes from 0 up are left for type indexes.
  if (*b >= 0x7C && *b <= 0x7F) return BlockType{0, 1, -2 - (0x7F - *b)};
  // The byte just read may be the first of a longer LEB128 index, so reading restarts from it.
  r.seek(at);
  auto index = r.s33();
  if (!index) return std::unexpected(index.error());
  // A negative number here is a one-byte form not accepted above; 0x7B, for example, reads as -5.
  // The message shows the first byte as it was read.
  if (*index < 0) return fail(hex_byte("wasm: unsupported block type ", *b));
  const FuncType* t = *index < static_cast<std::int64_t>(m.types.size()) ? &m.types[*index] : nullptr;
  if (!t) return fail("wasm: unknown block type");
  // These limits match the instruction fields that decode_body narrows the counts into: 16 bits
  // for parameters and 8 for results. Raising either limit without widening its field would cut
  // counts short.
  if (t->params.size() > 0xFFFF || t->results.size() > 0xFF) return fail("wasm: block type too large");
  return BlockType{static_cast<std::uint32_t>(t->params.size()), static_cast<std::uint32_t>(t->results.size()), *index};
}

// Leaves max unset when the flag is 0. Whether min exceeds max is left to add_table and
// check_memory, which also apply their own size caps.
Result<Limits> read_limits(Reader& r) {
  auto flag = r.byte();
  if (!flag) return std::unexpected(flag.error());
  if (*flag > 1) return fail("wasm: bad limits flags");
  Limits limits;
  auto min = r.u32();
  if (!min) return std::unexpected(min.error());
  limits.min = *min;
  if (*flag == 1) {
    auto max = r.u32();
    if (!max) return std::unexpected(max.error());
    limits.max = *max;
  }
  return limits;
}

// Accepts exactly one constant or global read followed by the end opcode, so longer expressions
// are refused.
Result<ConstExpr> decode_const_expr(Reader& r) {
  auto op = r.byte();
  if (!op) return std::unexpected(op.error());
  ConstExpr value;
  switch (*op) {
    case 0x41: {
      auto v = r.s32();
      if (!v) return std::unexpected(v.error());
      value.value = *v;
      break;
    }
    case 0x42: {
      auto v = r.i64();
      if (!v) return std::unexpected(v.error());
      value.value = *v;
      value.type = ValType::I64;
      break;
    }
    case 0x43:
    case 0x44: {
      value.type = *op == 0x43 ? ValType::F32 : ValType::F64;
      auto bytes = r.raw(*op == 0x43 ? 4 : 8);
      if (!bytes) return std::unexpected(bytes.error());
      std::uint64_t bits = 0;
      // Floats are kept as their raw little-endian bit pattern, not converted to a number. The f32
      // bytes 00 00 80 3F, which are 1.0, are stored as 0x3F800000.
      for (std::size_t k = 0; k < bytes->size(); ++k) bits |= static_cast<std::uint64_t>((*bytes)[k]) << (8 * k);
      value.value = static_cast<std::int64_t>(bits);
      break;
    }
    case 0x23: {
      auto g = r.u32();
      if (!g) return std::unexpected(g.error());
      // A global read stores only the index. The type is not looked up here, so callers must test
      // global before relying on type.
      value.global = *g;
      break;
    }
    default: return fail(hex_byte("wasm: unsupported const expr op ", *op));
  }
  auto end = r.byte();
  if (!end) return std::unexpected(end.error());
  if (*end != 0x0B) return fail("wasm: const expr missing end");
  return value;
}

// Translates one body in a single pass. end is the offset just past the body, and success requires
// the function's own end opcode to finish exactly there. Targets are indexes into body.code,
// filled in when the matching else or end turns up.
Result<Body> decode_body(Reader& r, std::size_t end, const Module& m) {
  Body body;
  std::vector<std::size_t> open;  // positions of open block, loop and if instructions
  auto& code = body.code;
  while (r.pos() < end) {
    auto opcode = r.byte();
    if (!opcode) return std::unexpected(opcode.error());
    const std::uint8_t op = *opcode;
    Instr in;
    // Handles opcodes with a single u32 operand. A failure lands in ok and is returned after the
    // switch, before the instruction is stored.
    const auto index = [&](Op form) -> Result<void> {
      auto v = r.u32();
      if (!v) return std::unexpected(v.error());
      in.op = form;
      in.a = *v;
      return {};
    };
    Result<void> ok;
    switch (op) {
      case 0x00: in.op = Op::Unreachable; break;
      case 0x01: in.op = Op::Nop; break;
      case 0x02:
      case 0x03:
      case 0x04: {
        auto bt = block_type(r, m);
        if (!bt) return std::unexpected(bt.error());
        in.op = op == 0x02 ? Op::Block : op == 0x03 ? Op::Loop : Op::If;
        in.code = static_cast<std::uint8_t>(bt->results);
        in.params = static_cast<std::uint16_t>(bt->params);
        // One entry is added per block, loop or if, in code order, so the nth opener in the body
        // owns the nth entry.
        body.block_types.push_back(bt->code);
        // A branch to a loop goes back to its start, so its target is its own index and is known
        // at once. Block and if have to wait for their end.
        if (in.op == Op::Loop) in.a = static_cast<std::uint32_t>(code.size());
        open.push_back(code.size());
        break;
      }
      case 0x05:
        if (open.empty()) return fail("wasm: else without if");
        in.op = Op::Else;
        // The else is about to be stored at code.size(), so its arm starts one later. With an if
        // at 3 and its else at 6, b becomes 7.
        if (code[open.back()].op == Op::If) code[open.back()].b = code.size() + 1;
        break;
      case 0x0B:
        in.op = Op::End;
        // With nothing open, this end closes the function itself, so it must be the last byte of
        // the declared size.
        if (open.empty()) {
          code.push_back(in);
          if (r.pos() != end) return fail("wasm: function body ends before its size");
          return body;
        } else {
          // The reference stays valid because nothing is pushed to code until after the switch; a
          // push could move the storage.
          Instr& opener = code[open.back()];
          open.pop_back();
          // code.size() is the index this end is about to get. In block, nop, end, end the block
          // sits at 0 and gets a = 2.
          if (opener.op == Op::Block) opener.a = static_cast<std::uint32_t>(code.size());
          else if (opener.op == Op::If) {
            opener.a = static_cast<std::uint32_t>(code.size());
            // Zero means no else was seen, since an else sets b to at least 2. A false condition
            // then goes straight to the end.
            if (opener.b == 0) opener.b = code.size();
          }
        }
        break;
      case 0x0C: ok = index(Op::Br); break;
      case 0x0D: ok = index(Op::BrIf); break;
      case 0x0E: {
        auto count = r.u32();
        if (!count) return std::unexpected(count.error());
        std::vector<std::uint32_t> depths;
        // Every depth takes at least one byte, so the input bounds the list.
        if (r.pos() > r.size() || *count > r.size() - r.pos()) return fail(UNEXPECTED_END);
        depths.reserve(*count);
        for (std::uint32_t k = 0; k < *count; ++k) {
          auto d = r.u32();
          if (!d) return std::unexpected(d.error());
          depths.push_back(*d);
        }
        auto def = r.u32();
        if (!def) return std::unexpected(def.error());
        in.op = Op::BrTable;
        // a picks the depth list in body.tables and b holds the default depth. Depths stay
        // relative, as they do for br and br_if.
        in.a = static_cast<std::uint32_t>(body.tables.size());
        in.b = *def;
        body.tables.push_back(std::move(depths));
        break;
      }
      case 0x0F: in.op = Op::Return; break;
      case 0x10: ok = index(Op::Call); break;
      case 0x11: {
        ok = index(Op::CallIndirect);
        // The table byte is read only after the type index succeeded; otherwise a later read could
        // hide the first error.
        if (ok) {
          auto table = r.byte();
          if (!table) return std::unexpected(table.error());
          if (*table != 0) return fail("wasm: zero byte expected");
        }
        break;
      }
      case 0x1A: in.op = Op::Drop; break;
      case 0x1B: in.op = Op::Select; break;
      case 0x20: ok = index(Op::LocalGet); break;
      case 0x21: ok = index(Op::LocalSet); break;
      case 0x22: ok = index(Op::LocalTee); break;
      case 0x23: ok = index(Op::GlobalGet); break;
      case 0x24: ok = index(Op::GlobalSet); break;
      case 0x3F:
      case 0x40: {
        auto reserved = r.byte();
        if (!reserved) return std::unexpected(reserved.error());
        if (*reserved != 0) return fail("wasm: zero byte expected");
        in.op = op == 0x3F ? Op::MemorySize : Op::MemoryGrow;
        break;
      }
      case 0x41: {
        auto v = r.s32();
        if (!v) return std::unexpected(v.error());
        in.op = Op::I32Const;
        // The cast to 32 bits comes first so that the upper half of b stays zero: -1 is stored as
        // 0xFFFFFFFF, not as 64 one bits.
        in.b = static_cast<std::uint32_t>(*v);
        break;
      }
      case 0x42: {
        auto v = r.i64();
        if (!v) return std::unexpected(v.error());
        in.op = Op::I64Const;
        in.b = static_cast<std::uint64_t>(*v);
        break;
      }
      case 0x43:
      case 0x44: {
        auto bytes = r.raw(op == 0x43 ? 4 : 8);
        if (!bytes) return std::unexpected(bytes.error());
        // Builds the bit pattern from the low byte up with OR, which relies on b starting at zero
        // in a fresh Instr.
        for (std::size_t k = 0; k < bytes->size(); ++k) in.b |= static_cast<std::uint64_t>((*bytes)[k]) << (8 * k);
        in.op = op == 0x43 ? Op::F32Const : Op::F64Const;
        break;
      }
      case 0xFC: {
        auto sub = r.u32();
        if (!sub) return std::unexpected(sub.error());
        // Sub-opcodes 0 to 7 are the saturating truncations and have no operands. 8 to 11 are the
        // bulk memory operations, whose operands are read below.
        if (*sub >= 12) return fail("wasm: unsupported 0xfc op " + std::to_string(*sub));
        // memory.init names its data segment first and the memory second; only the segment is
        // kept, as the memory must be 0.
        if (*sub == 8) {
          auto seg = r.u32();
          if (!seg) return std::unexpected(seg.error());
          in.b = *seg;
          auto b = r.byte();
          if (!b) return std::unexpected(b.error());
          if (*b != 0) return fail("wasm: zero byte expected");
        } else if (*sub == 9) {
          auto seg = r.u32();
          if (!seg) return std::unexpected(seg.error());
          in.b = *seg;
        } else if (*sub >= 10) {
          // memory.copy has a byte each for the destination and source memory, memory.fill just
          // one.
          for (std::uint32_t k = 0; k < (*sub == 10 ? 2u : 1u); ++k) {
            auto b = r.byte();
            if (!b) return std::unexpected(b.error());
            if (*b != 0) return fail("wasm: zero byte expected");
          }
        }
        in.op = Op::Misc;
        in.a = *sub;
        break;
      }
      default:
        // Loads and stores. The format puts the alignment before the offset, but the offset goes
        // into a and the alignment, a power-of-two exponent, into b. The opcode itself is kept in
        // code to tell the accesses apart.
        if (op >= 0x28 && op <= 0x3E) {
          auto align = r.u32();
          if (!align) return std::unexpected(align.error());
          auto offset = r.u32();
          if (!offset) return std::unexpected(offset.error());
          in.op = Op::Mem;
          in.code = op;
          in.a = *offset;
          in.b = *align;
        } else if (op >= 0x45 && op <= 0xC4) {
          in.op = Op::Num;
          in.code = op;
        } else {
          return fail(hex_byte("wasm: unsupported opcode ", op));
        }
    }
    // The one place where errors from the index lambda surface. A new case that uses ok needs no
    // check of its own.
    if (!ok) return std::unexpected(ok.error());
    code.push_back(in);
  }
  // Reached when the bytes run out, or an operand crosses the end, before the function's own end
  // opcode was seen.
  return fail("wasm: function body without end");
}

namespace {

// Reads the contents of one section into the module.
struct SectionReader {
  Reader& r;
  Module& m;
  // Type indexes from the function section, in order. The code section comes later and pairs its
  // bodies with them by position.
  std::vector<std::uint32_t>& pending;
  std::size_t end = 0;  // where the current section ends

  // Nothing is reserved from count or from the list lengths. Each turn reads at least one byte, so
  // an inflated count stops at the end of the input instead of asking for a huge allocation.
  Result<void> types(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      auto form = r.byte();
      if (!form) return std::unexpected(form.error());
      if (*form != 0x60) return fail("wasm: expected func type");
      FuncType t;
      // Parameters and results have the same encoding and follow each other, so one loop fills
      // both lists.
      for (auto* list : {&t.params, &t.results}) {
        auto n = r.u32();
        if (!n) return std::unexpected(n.error());
        for (std::uint32_t k = 0; k < *n; ++k) {
          auto v = r.val_type();
          if (!v) return std::unexpected(v.error());
          list->push_back(*v);
        }
      }
      m.types.push_back(std::move(t));
    }
    return {};
  }

  Result<void> add_table(const Limits& l) {
    // Imports and the table section both come through here, so an imported table plus a defined
    // one is refused as well.
    if (m.has_table) return fail("wasm: multiple tables");
    if (l.max && *l.max < l.min) return fail("wasm: size minimum must not be greater than maximum");
    // Only the minimum is capped; a larger declared maximum is accepted.
    if (l.min > MAX_TABLE_SLOTS) return fail("wasm: table larger than 10000000 slots");
    m.has_table = true;
    m.table_min = l.min;
    m.table_max = l.max;
    return {};
  }

  // Checks the limits without touching the module, so each caller must test and set has_memory
  // itself.
  static Result<void> check_memory(const Limits& l) {
    if (l.min > MAX_PAGES || (l.max && *l.max > MAX_PAGES)) return fail("wasm: memory limits above 65536 pages");
    if (l.max && *l.max < l.min) return fail("wasm: size minimum must not be greater than maximum");
    return {};
  }

  Result<void> imports(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      auto module = r.name();
      if (!module) return std::unexpected(module.error());
      auto field = r.name();
      if (!field) return std::unexpected(field.error());
      auto kind = r.byte();
      if (!kind) return std::unexpected(kind.error());
      switch (*kind) {
        case 0: {
          auto type = r.u32();
          if (!type) return std::unexpected(type.error());
          m.func_imports.push_back({std::move(*module), std::move(*field), *type});
          // Imported functions take the first function indexes; code() uses this count to number
          // the defined ones after them.
          ++m.imported_funcs;
          break;
        }
        case 1: {
          if (auto elem = r.byte(); !elem) return std::unexpected(elem.error());
          auto l = read_limits(r);
          if (!l) return std::unexpected(l.error());
          if (auto ok = add_table(*l); !ok) return ok;
          m.table_import = ImportName{std::move(*module), std::move(*field)};
          break;
        }
        case 2: {
          auto l = read_limits(r);
          if (!l) return std::unexpected(l.error());
          if (auto ok = check_memory(*l); !ok) return ok;
          if (m.has_memory) return fail("wasm: multiple memories");
          m.memory_min = l->min;
          m.memory_max = l->max;
          m.memory_import = ImportName{std::move(*module), std::move(*field)};
          m.has_memory = true;
          break;
        }
        case 3: {
          auto type = r.val_type();
          if (!type) return std::unexpected(type.error());
          auto mut = r.byte();
          if (!mut) return std::unexpected(mut.error());
          if (*mut > 1) return fail("wasm: malformed mutability");
          // The zero value is a placeholder, and the initialiser type repeats the declared type.
          // Imports rank before the global section, so imported globals come first in m.globals
          // and entry k of global_imports belongs to globals[k].
          m.globals.push_back({0, std::nullopt, *type, *type, *mut == 1});
          m.global_imports.push_back({std::move(*module), std::move(*field)});
          break;
        }
        default: return fail(hex_byte("wasm: bad import kind ", *kind));
      }
    }
    return {};
  }

  Result<void> elements(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // The segment's flags: 0 active on table 0; 1 passive and 3 declared
      // (read and dropped, as this engine has no table.init); 2 active on an
      // explicit table. Segments of expressions (4 to 7) are not supported.
      auto flags = r.u32();
      if (!flags) return std::unexpected(flags.error());
      if (*flags > 3) return fail("wasm: unsupported element segment kind " + std::to_string(*flags));
      // These segments are still parsed in full, so malformed ones fail and the reader ends up at
      // the next segment.
      if (*flags == 1 || *flags == 3) {
        auto kind = r.byte();
        if (!kind) return std::unexpected(kind.error());
        if (*kind != 0) return fail("wasm: unsupported element kind");
        auto n = r.u32();
        if (!n) return std::unexpected(n.error());
        for (std::uint32_t k = 0; k < *n; ++k)
          if (auto f = r.u32(); !f) return std::unexpected(f.error());
        continue;
      }
      std::uint32_t table = 0;
      if (*flags == 2) {
        auto t = r.u32();
        if (!t) return std::unexpected(t.error());
        table = *t;
      }
      // Imports and the table section rank earlier, so has_table is already final here.
      if (table != 0 || !m.has_table) return fail("wasm: unknown table " + std::to_string(table));
      auto offset = decode_const_expr(r);
      if (!offset) return std::unexpected(offset.error());
      // The mismatch is recorded instead of returned, so a malformed byte further on is still
      // reported first. A global offset is skipped because its expression carries no type.
      if (!offset->global && offset->type != ValType::I32) m.bad_offset_type = true;
      // Kind 2 has an element kind byte after the offset; kind 0 goes straight to the function
      // count.
      if (*flags == 2) {
        auto kind = r.byte();
        if (!kind) return std::unexpected(kind.error());
        if (*kind != 0) return fail("wasm: unsupported element kind");
      }
      auto n = r.u32();
      if (!n) return std::unexpected(n.error());
      // The offset is taken as unsigned 32 bits, so i32.const -1 becomes 0xFFFFFFFF.
      ElemSegment seg{static_cast<std::uint32_t>(offset->value), offset->global, {}};
      for (std::uint32_t k = 0; k < *n; ++k) {
        auto f = r.u32();
        if (!f) return std::unexpected(f.error());
        seg.funcs.push_back(*f);
      }
      m.elems.push_back(std::move(seg));
    }
    return {};
  }

  Result<void> code(std::uint32_t count) {
    // Besides matching the format, this keeps pending[i] in range in the loop below.
    if (count != pending.size()) return fail("wasm: code/function count mismatch");
    for (std::uint32_t i = 0; i < count; ++i) {
      auto size = r.u32();
      if (!size) return std::unexpected(size.error());
      // The size covers the local declarations as well as the instructions, so end is taken before
      // the declarations are read.
      const std::size_t end = r.pos() + *size;
      auto decls = r.u32();
      if (!decls) return std::unexpected(decls.error());
      Func f;
      // 64 bits keep the sum from wrapping before the limit test: 2 + 0xFFFFFFFF would be 1 in 32
      // bits and pass.
      std::uint64_t total = 0;
      for (std::uint32_t k = 0; k < *decls; ++k) {
        auto n = r.u32();
        if (!n) return std::unexpected(n.error());
        auto type = r.val_type();
        if (!type) return std::unexpected(type.error());
        total += *n;
        if (total > MAX_LOCALS) return fail("wasm: more than 50000 locals in a function");
        // Locals stay as runs of count and type, so thousands of one type cost a single entry.
        // Empty runs are dropped.
        if (*n) f.locals.push_back({*n, *type});
        f.local_count = static_cast<std::uint32_t>(total);
      }
      auto body = decode_body(r, end, m);
      if (!body) return std::unexpected(body.error());
      // The body is shared and constant, so copies of a Func refer to the same decoded code.
      f.body = std::make_shared<const Body>(std::move(*body));
      f.type_index = pending[i];
      // With 3 imported functions, the first body gets index 3.
      f.func_index = m.imported_funcs + i;
      m.funcs.push_back(std::move(f));
      r.seek(end);
    }
    return {};
  }

  Result<void> data(std::uint32_t count) {
    // The data count section ranks before this one, so a declared count is already known.
    if (m.data_count && *m.data_count != count) return fail("wasm: data count and data section have inconsistent lengths");
    // Counts passive segments too, although they are not stored in m.data. The two sizes can
    // differ, and a position in m.data is not always the segment's index.
    m.data_segments = count;
    for (std::uint32_t i = 0; i < count; ++i) {
      // The flags: 0 active on memory 0, 1 passive, 2 active on an explicit memory.
      auto flags = r.u32();
      if (!flags) return std::unexpected(flags.error());
      if (*flags > 2) return fail("wasm: malformed data segment kind " + std::to_string(*flags));
      if (*flags == 2) {
        auto memory = r.u32();
        if (!memory) return std::unexpected(memory.error());
        if (*memory != 0) return fail("wasm: unknown memory " + std::to_string(*memory));
      }
      ConstExpr offset;
      if (*flags != 1) {
        if (!m.has_memory) return fail("wasm: unknown memory 0");
        auto o = decode_const_expr(r);
        if (!o) return std::unexpected(o.error());
        offset = *o;
        if (!offset.global && offset.type != ValType::I32) m.bad_offset_type = true;
      }
      auto len = r.u32();
      if (!len) return std::unexpected(len.error());
      auto bytes = r.raw(*len);
      if (!bytes) return std::unexpected(bytes.error());
      if (*flags != 1)
        m.data.push_back({static_cast<std::uint32_t>(offset.value),
                          std::vector<std::uint8_t>(bytes->begin(), bytes->end()), offset.global});
    }
    return {};
  }

  Result<void> section(std::uint8_t id) {
    // The start section holds a bare function index with no leading count, so it has to be handled
    // before the count is read.
    if (id == 8) {
      auto start = r.u32();
      if (!start) return std::unexpected(start.error());
      m.start = *start;
      return {};
    }
    auto count = r.u32();
    if (!count) return std::unexpected(count.error());
    switch (id) {
      case 1: return types(*count);
      case 2: return imports(*count);
      case 3:
        for (std::uint32_t i = 0; i < *count; ++i) {
          auto t = r.u32();
          if (!t) return std::unexpected(t.error());
          pending.push_back(*t);
        }
        return {};
      case 4:
        for (std::uint32_t i = 0; i < *count; ++i) {
          if (auto elem = r.byte(); !elem) return std::unexpected(elem.error());
          auto l = read_limits(r);
          if (!l) return std::unexpected(l.error());
          if (auto ok = add_table(*l); !ok) return ok;
        }
        return {};
      case 5:
        for (std::uint32_t i = 0; i < *count; ++i) {
          auto l = read_limits(r);
          if (!l) return std::unexpected(l.error());
          if (auto ok = check_memory(*l); !ok) return ok;
          if (m.has_memory) return fail("wasm: multiple memories");
          m.memory_min = l->min;
          m.memory_max = l->max;
          m.has_memory = true;
        }
        return {};
      case 6:
        for (std::uint32_t i = 0; i < *count; ++i) {
          auto type = r.val_type();
          if (!type) return std::unexpected(type.error());
          auto mut = r.byte();
          if (!mut) return std::unexpected(mut.error());
          if (*mut > 1) return fail("wasm: malformed mutability");
          auto init = decode_const_expr(r);
          if (!init) return std::unexpected(init.error());
          // The initialiser's type is stored beside the declared type; the two are not compared
          // here.
          m.globals.push_back({init->value, init->global, init->type, *type, *mut == 1});
        }
        return {};
      case 7:
        for (std::uint32_t i = 0; i < *count; ++i) {
          auto name = r.name();
          if (!name) return std::unexpected(name.error());
          auto kind = r.byte();
          if (!kind) return std::unexpected(kind.error());
          auto index = r.u32();
          if (!index) return std::unexpected(index.error());
          m.exports.push_back({std::move(*name), *kind, *index});
        }
        return {};
      case 9: return elements(*count);
      case 10: return code(*count);
      case 11: return data(*count);
      // decode() handles 0 and 12 itself and refuses anything above 12, so no section id ends up
      // here.
      default: return {};
    }
  }
};

}  // namespace

Result<Module> decode(std::span<const std::uint8_t> bytes) {
  // The magic is tested before the full header length, so a short input with wrong leading bytes
  // reports bad magic and not an unexpected end.
  if (bytes.size() < 4) return fail(UNEXPECTED_END);
  if (bytes[0] != 0x00 || bytes[1] != 0x61 || bytes[2] != 0x73 || bytes[3] != 0x6D) return fail("wasm: bad magic");
  if (bytes.size() < 8) return fail(UNEXPECTED_END);
  // Little-endian, so 01 00 00 00 is 1. The top byte is cast to unsigned first because shifting it
  // left by 24 as an int could reach the sign bit.
  const std::uint32_t version = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
  if (version != 1) return fail("wasm: unsupported version");
  Module m;
  std::vector<std::uint32_t> pending;
  Reader r(bytes);
  r.seek(8);
  SectionReader sections{r, m, pending};
  // Known sections come at most once each, in this order; the data count
  // section (12) sits between elements and code. Custom sections (0) go
  // anywhere.
  static constexpr int RANK[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 10};
  int last_rank = 0;
  bool saw_code = false;
  // An input of just the 8-byte header skips the loop and is treated as a module with no sections.
  while (r.pos() < r.size()) {
    auto id = r.byte();
    if (!id) return std::unexpected(id.error());
    auto size = r.u32();
    if (!size) return std::unexpected(size.error());
    if (*size > r.size() - r.pos()) return fail("wasm: section past end");
    const std::size_t end = r.pos() + *size;
    if (*id > 12) return fail(hex_byte("wasm: malformed section id ", *id));
    if (*id == 0) {
      // A custom section's name must be whole and valid UTF-8; its contents
      // are not read.
      auto name = r.name();
      if (!name) return std::unexpected(name.error());
      // The name's length was checked against the whole input only, so it may still cross the end
      // of its own section.
      if (r.pos() > end) return fail("wasm: section past end");
      r.seek(end);
      continue;
    }
    // Using <= refuses repeats as well as wrong order. The data count section has rank 10 and code
    // has 11, so a data count after code fails with 10 <= 11.
    if (RANK[*id] <= last_rank) return fail("wasm: unexpected section order");
    last_rank = RANK[*id];
    if (*id == 12) {
      auto count = r.u32();
      if (!count) return std::unexpected(count.error());
      m.data_count = *count;
    } else {
      sections.end = end;
      if (auto ok = sections.section(*id); !ok) return std::unexpected(ok.error());
    }
    if (*id == 10) saw_code = true;
    // Catches contents that stop early as well as contents that ran into the next section, since
    // the readers are bounded by the whole input, not by the section.
    if (r.pos() != end) return fail("wasm: section size mismatch");
  }
  // code() compares the counts only when its section is present. This covers functions declared
  // with no code section at all; an empty function section passes.
  if (!saw_code && !pending.empty()) return fail("wasm: code/function count mismatch");
  // Covers a declared data count with no data section, where data() never ran to compare them.
  if (m.data_count && *m.data_count != m.data_segments) return fail("wasm: data count and data section have inconsistent lengths");
  // Runs last because checks across sections need the complete module.
  if (auto ok = validate(m); !ok) return std::unexpected(ok.error());
  return m;
}

}  // namespace core_js::wasm::decode
