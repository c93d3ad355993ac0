// The binary decoder: LEB128 readings, the module header, section handling,
// constant expressions, element and data segments, body translation with its
// resolved targets, the failure messages and the engine's size bounds.
#include "wasm_test_util.h"

namespace {

using namespace wasm_test;
namespace wd = core_js::wasm::decode;
using core_js::wasm::Op;

TEST(WasmDecode, Leb128Readings) {
  struct U32Case {
    Bytes bytes;
    std::optional<std::uint32_t> value;  // nothing: "wasm: LEB128 overflow"
  };
  const U32Case u32_cases[] = {
      {{0x80, 0x80, 0x80, 0x80, 0x10}, 0},  // the bit above 32 bits is dropped
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0},  // ten bytes, the last ends it
      {{0xE5, 0x8E, 0x26}, 624485},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
  };
  for (const auto& c : u32_cases) {
    wd::Reader r(c.bytes);
    auto v = r.u32();
    if (c.value) {
      ASSERT_TRUE(v.has_value()) << v.error();
      EXPECT_EQ(*v, *c.value);
      EXPECT_EQ(r.pos(), c.bytes.size());
    } else {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), "wasm: LEB128 overflow");
    }
  }
  struct I64Case {
    Bytes bytes;
    std::int64_t value;
  };
  const I64Case i64_cases[] = {
      {{0x7F}, -1},
      {{0x3F}, 63},
      {{0x40}, -64},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, INT64_MIN},  // a tenth byte gives bit 63 only
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, INT64_MAX},
  };
  for (const auto& c : i64_cases) {
    wd::Reader r(c.bytes);
    auto v = r.i64();
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(*v, c.value);
  }
  const Bytes too_long(10, 0x80);
  wd::Reader r(too_long);
  EXPECT_EQ(r.i64().error(), "wasm: LEB128 overflow");
  const Bytes cut = {0x80, 0x80};
  wd::Reader r2(cut);
  EXPECT_EQ(r2.u32().error(), "wasm: unexpected end");
}

TEST(WasmDecode, HeaderAndSectionMessages) {
  struct Case {
    Bytes bytes;
    std::string_view error;  // empty: decodes
  };
  const Bytes header = {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00};
  const auto with = [&](Bytes tail) {
    Bytes b = header;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const Case cases[] = {
      {header, ""},
      {{0x00, 0x61, 0x73, 0x6D, 0x02, 0x00, 0x00, 0x00}, "wasm: unsupported version"},
      {{0x00, 0x61, 0x73}, "wasm: unexpected end"},
      {{0x01, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00, 0x00}, "wasm: bad magic"},
      {{0x00, 0x61, 0x73, 0x6D, 0x01}, "wasm: unexpected end"},
      {with({0x01, 0x05, 0x00}), "wasm: section past end"},
      {with({0x00, 0x03, 'a', 'b', 'c'}), ""},                   // custom section skipped
      {with({0x0C, 0x02, 0xFF, 0xFF}), ""},                      // id 12 skipped
      {with({0x01, 0x03, 0x01, 0x61, 0x00}), "wasm: expected func type"},
      {with({0x01, 0x04, 0x01, 0x60, 0x01, 0x70}), "wasm: unsupported value type 0x70"},
      {with({0x02, 0x05, 0x01, 0x00, 0x00, 0x04, 0x00}), "wasm: bad import kind 0x4"},
      {with({0x07, 0x04, 0x01, 0x01, 0xFF, 0x00}), "wasm: bad utf8 name"},
      {with({0x06, 0x05, 0x01, 0x7F, 0x00, 0x23, 0x00}), "wasm: unsupported const expr op 0x23"},
      {with({0x06, 0x06, 0x01, 0x7F, 0x00, 0x41, 0x00, 0x00}), "wasm: const expr missing end"},
      {with({0x03, 0x02, 0x01, 0x00, 0x0A, 0x01, 0x00}), "wasm: code/function count mismatch"},
      {with({0x0A, 0x01, 0x00}), ""},  // no function section, no bodies
      {with({0x05, 0x03, 0x01, 0x02, 0x01}), ""},  // flag 2: no maximum read
      {with({0x04, 0x01, 0x01}), "wasm: unexpected end"},
      // A type section declaring more room than its entries need.
      {with({0x01, 0x06, 0x01, 0x60, 0x00, 0x00, 0xAA, 0xBB, 0x00, 0x00}), ""},
      // A data segment of memory 1 (length and bytes only) is skipped.
      {with({0x0B, 0x04, 0x01, 0x01, 0x01, 0x55}), ""},
      // Exports of an unknown kind are kept.
      {with({0x07, 0x04, 0x01, 0x00, 0x07, 0x00}), ""},
  };
  for (const auto& c : cases) {
    auto m = wd::decode(c.bytes);
    if (c.error.empty()) EXPECT_TRUE(m.has_value()) << m.error();
    else {
      ASSERT_FALSE(m.has_value());
      EXPECT_EQ(m.error(), c.error);
    }
  }
}

TEST(WasmDecode, ConstantsGlobalsAndSegments) {
  // Globals: f64 1.5 and f32 1.5; a custom section between type and import.
  const Bytes bytes = module_bytes({
      section(1, {0x01, 0x60, 0x00, 0x00}),
      section(0, {0x01, 'x'}),
      section(6, {0x02, 0x7C, 0x00, 0x44, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x0B, 0x7D, 0x01, 0x43, 0, 0, 0xC0, 0x3F,
                  0x0B}),
      // Element segment at offset 4 with 2 entries; a second section whose first
      // segment names table 1 applies nothing after it.
      section(9, {0x01, 0x00, 0x41, 0x04, 0x0B, 0x02, 0x07, 0x08}),
      section(9, {0x02, 0x01, 0x00, 0x41, 0x00, 0x0B, 0x01, 0x09}),
      section(9, {0x01, 0x00, 0x41, 0x01, 0x0B, 0x01, 0x05}),  // repeated sections append
      section(11, {0x02, 0x00, 0x41, 0x7F, 0x0B, 0x01, 0xAA, 0x01, 0x01, 0xBB}),
  });
  auto m = wd::decode(bytes);
  ASSERT_TRUE(m.has_value()) << m.error();
  ASSERT_EQ(m->globals.size(), 2u);
  EXPECT_EQ(static_cast<std::uint64_t>(m->globals[0].init), 0x3FF8000000000000ull);
  EXPECT_EQ(static_cast<std::uint64_t>(m->globals[1].init), 0x3FC00000ull);
  EXPECT_TRUE(m->globals[1].mutable_);
  const std::vector<std::uint32_t> table = {0xFFFFFFFF, 5, 0xFFFFFFFF, 0xFFFFFFFF, 7, 8};
  EXPECT_EQ(m->table, table);
  ASSERT_EQ(m->data.size(), 1u);  // the memory-1 segment is dropped
  EXPECT_EQ(m->data[0].offset, 0xFFFFFFFFu);  // the low 32 bits of -1
}

TEST(WasmDecode, BodiesCarryTheirTargets) {
  // if (2 instructions) else (2 instructions) end at positions 0 to 6.
  auto m = wd::decode(one_function({}, {0x00, 0x41, 0x01, 0x04, 0x40, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0B, 0x0B}));
  ASSERT_TRUE(m.has_value()) << m.error();
  const auto& code = m->funcs[0].body->code;
  EXPECT_EQ(code[1].op, Op::If);
  EXPECT_EQ(code[1].b, 5u);  // else target: after the else
  EXPECT_EQ(code[1].a, 7u);  // end index
  // if without else: its else target is its end.
  auto plain = wd::decode(one_function({}, {0x00, 0x41, 0x01, 0x04, 0x40, 0x01, 0x0B, 0x0B}));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->funcs[0].body->code[1].b, plain->funcs[0].body->code[1].a);
  // block, end, end, nop: the second end completes the body.
  auto done = wd::decode(one_function({}, {0x00, 0x02, 0x40, 0x0B, 0x0B, 0x01}));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->funcs[0].body->code.size(), 3u);
  // i32.const 0xFFFFFFFF as a signed LEB keeps the bits of -1.
  auto c = wd::decode(one_function({0x7F}, {0x00, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x0B}));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->funcs[0].body->code[0].b, 0xFFFFFFFFu);

  struct Case {
    Bytes body;
    std::string_view error;
  };
  const Case cases[] = {
      {{0x00, 0x02, 0x7B, 0x0B, 0x0B}, "wasm: multi-value block types are unsupported"},
      {{0x00, 0x02, 0x7F, 0x41, 0x00, 0x0B, 0x1A, 0x0B}, ""},
      {{0x00, 0x02, 0x7C, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0x0B, 0x1A, 0x0B}, ""},
      {{0x00, 0x02, 0x80, 0x0B, 0x0B}, ""},  // 0x80 is a one-byte result type here
      {{0x00, 0x1C, 0x0B}, "wasm: unsupported opcode 0x1c"},
      {{0x00, 0xFC, 0x0C, 0x0B}, "wasm: unsupported 0xfc op 12"},
      {{0x00, 0x05, 0x0B}, "wasm: else without if"},
      {{0x00, 0x02, 0x40, 0x01}, ""},  // open constructs at the end are no error
  };
  for (const auto& cs : cases) {
    auto r = wd::decode(one_function({}, cs.body));
    if (cs.error.empty()) EXPECT_TRUE(r.has_value()) << r.error();
    else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), cs.error);
    }
  }
}

TEST(WasmDecode, SizeBoundsComeBeforeAllocation) {
  // 4,294,967,295 locals of one declaration.
  auto locals = wd::decode(one_function({}, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x7F, 0x0B}));
  ASSERT_FALSE(locals.has_value());
  EXPECT_EQ(locals.error(), "wasm: more than 50000 locals in a function");
  // Exactly 50,000 locals decode.
  EXPECT_TRUE(wd::decode(one_function({}, {0x01, 0xD0, 0x86, 0x03, 0x7F, 0x0B})).has_value());
  // An element segment at offset -1 (a huge unsigned index).
  auto table = wd::decode(module_bytes({section(9, {0x01, 0x00, 0x41, 0x7F, 0x0B, 0x01, 0x00})}));
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error(), "wasm: table larger than 10000000 slots");
  // Memory limits beyond 65,536 pages fail to decode; 65,536 decodes but passes
  // the engine's limit of 16,384 pages at instantiation.
  auto memory = wd::decode(module_bytes({section(5, {0x01, 0x00, 0x81, 0x80, 0x04})}));
  ASSERT_FALSE(memory.has_value());
  EXPECT_EQ(memory.error(), "wasm: memory limits above 65536 pages");
  auto big = wd::decode(module_bytes({section(5, {0x01, 0x00, 0x80, 0x80, 0x04})}));
  ASSERT_TRUE(big.has_value());
  auto inst = core_js::wasm::Instance::create(std::move(*big));
  ASSERT_FALSE(inst.has_value());
  EXPECT_EQ(inst.error(), "wasm: memory above the engine limit of 16384 pages");
  // A br_table claiming more depths than the input holds.
  auto br = wd::decode(one_function({}, {0x00, 0x0E, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x0B}));
  ASSERT_FALSE(br.has_value());
  EXPECT_EQ(br.error(), "wasm: unexpected end");
}

}  // namespace
