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
    std::optional<std::uint32_t> value;
    std::string_view error = "";
  };
  const U32Case u32_cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u},
      {{0x80, 0x80, 0x80, 0x80, 0x00}, 0},  // padded to five bytes
      {{0xE5, 0x8E, 0x26}, 624485},
      {{0x80, 0x80, 0x80, 0x80, 0x10}, std::nullopt, "wasm: integer too large"},  // bit 32 set
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, std::nullopt, "wasm: integer too large"},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt, "wasm: integer representation too long"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt,
       "wasm: integer representation too long"},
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
      EXPECT_EQ(v.error(), c.error);
    }
  }
  struct S32Case {
    Bytes bytes;
    std::optional<std::int32_t> value;
  };
  const S32Case s32_cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x07}, INT32_MAX},
      {{0x80, 0x80, 0x80, 0x80, 0x78}, INT32_MIN},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, -1},               // padded -1
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, std::nullopt},     // 0xFFFFFFFF is not a signed 32-bit value
      {{0x80, 0x80, 0x80, 0x80, 0x70}, std::nullopt},     // sign bits disagree
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt},  // six bytes
  };
  for (const auto& c : s32_cases) {
    wd::Reader r(c.bytes);
    auto v = r.s32();
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (c.value) EXPECT_EQ(*v, *c.value);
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
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, INT64_MIN},  // the tenth byte: sign bits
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
  EXPECT_EQ(r.i64().error(), "wasm: integer representation too long");
  const Bytes bad_sign = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  wd::Reader r3(bad_sign);
  EXPECT_EQ(r3.i64().error(), "wasm: integer too large");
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
      {with({0x00, 0x03, 0x02, 'b', 'c'}), ""},                  // custom section: name, contents unread
      {with({0x00, 0x03, 0x05, 'b', 'c'}), "wasm: unexpected end"},  // its name runs past the input
      {with({0x00, 0x03, 0x03, 'b', 'c', 0x00}), "wasm: section past end"},  // and past the section
      {with({0x00, 0x02, 0x01, 0xFF}), "wasm: bad utf8 name"},
      {with({0x0C, 0x01, 0x00}), ""},                            // a data count section
      {with({0x0D, 0x00}), "wasm: malformed section id 0xd"},
      {with({0x03, 0x01, 0x00, 0x01, 0x01, 0x00}), "wasm: unexpected section order"},
      {with({0x01, 0x01, 0x00, 0x01, 0x01, 0x00}), "wasm: unexpected section order"},  // repeated
      {with({0x03, 0x02, 0x01, 0x00}), "wasm: code/function count mismatch"},  // no code section
      {with({0x01, 0x03, 0x01, 0x61, 0x00}), "wasm: expected func type"},
      {with({0x01, 0x04, 0x01, 0x60, 0x01, 0x70}), "wasm: unsupported value type 0x70"},
      {with({0x02, 0x05, 0x01, 0x00, 0x00, 0x04, 0x00}), "wasm: bad import kind 0x4"},
      {with({0x07, 0x04, 0x01, 0x01, 0xFF, 0x00}), "wasm: bad utf8 name"},
      {with({0x06, 0x05, 0x01, 0x7F, 0x00, 0x23, 0x00}), "wasm: unexpected end"},  // global.get, no end byte
      {with({0x06, 0x06, 0x01, 0x7F, 0x00, 0x24, 0x00, 0x0B}), "wasm: unsupported const expr op 0x24"},
      {with({0x06, 0x06, 0x01, 0x7F, 0x02, 0x41, 0x00, 0x0B}), "wasm: malformed mutability"},
      {with({0x06, 0x06, 0x01, 0x7F, 0x00, 0x41, 0x00, 0x00}), "wasm: const expr missing end"},
      {with({0x03, 0x02, 0x01, 0x00, 0x0A, 0x01, 0x00}), "wasm: code/function count mismatch"},
      {with({0x0A, 0x01, 0x00}), ""},  // no function section, no bodies
      {with({0x05, 0x03, 0x01, 0x02, 0x01}), "wasm: bad limits flags"},
      {with({0x04, 0x01, 0x01}), "wasm: unexpected end"},
      // A type section declaring more room than its entries need.
      {with({0x01, 0x06, 0x01, 0x60, 0x00, 0x00, 0xAA, 0xBB, 0x00, 0x00}), "wasm: section size mismatch"},
      // A data segment of memory 1 (length and bytes only) is skipped.
      {with({0x0B, 0x04, 0x01, 0x01, 0x01, 0x55}), ""},
      // An export of an unknown kind does not decode.
      {with({0x07, 0x04, 0x01, 0x00, 0x07, 0x00}), "wasm: malformed export kind"},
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
  // Globals: f64 1.5 and f32 1.5; a custom section between type and function;
  // one function, a table of 6 slots and a memory of one page.
  const Bytes bytes = module_bytes({
      section(1, {0x01, 0x60, 0x00, 0x00}),
      section(0, {0x01, 'x'}),
      section(3, {0x01, 0x00}),
      section(4, {0x01, 0x70, 0x00, 0x06}),
      section(5, {0x01, 0x00, 0x01}),
      section(6, {0x02, 0x7C, 0x00, 0x44, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x0B, 0x7D, 0x01, 0x43, 0, 0, 0xC0, 0x3F,
                  0x0B}),
      // Element segments at offset 4 with 2 entries and at offset 1 with one; a
      // passive segment (flags 1) is read and dropped.
      section(9, {0x03, 0x00, 0x41, 0x04, 0x0B, 0x02, 0x00, 0x00, 0x00, 0x41, 0x01, 0x0B, 0x01, 0x00, 0x01, 0x00,
                  0x01, 0x00}),
      section(10, {0x01, 0x02, 0x00, 0x0B}),
      // An active segment at -1 and a passive one (flags 1), which is dropped.
      section(11, {0x02, 0x00, 0x41, 0x7F, 0x0B, 0x01, 0xAA, 0x01, 0x01, 0xBB}),
  });
  auto m = wd::decode(bytes);
  ASSERT_TRUE(m.has_value()) << m.error();
  ASSERT_EQ(m->globals.size(), 2u);
  EXPECT_EQ(static_cast<std::uint64_t>(m->globals[0].init), 0x3FF8000000000000ull);
  EXPECT_EQ(static_cast<std::uint64_t>(m->globals[1].init), 0x3FC00000ull);
  EXPECT_TRUE(m->globals[1].mutable_);
  EXPECT_TRUE(m->has_table);
  EXPECT_EQ(m->table_min, 6u);
  ASSERT_EQ(m->elems.size(), 2u);
  EXPECT_EQ(m->elems[0].offset, 4u);
  EXPECT_EQ(m->elems[0].funcs, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(m->elems[1].offset, 1u);
  ASSERT_EQ(m->data.size(), 1u);  // the passive segment is dropped
  EXPECT_EQ(m->data[0].offset, 0xFFFFFFFFu);  // the low 32 bits of -1
  EXPECT_EQ(m->data_segments, 2u);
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
  // block, end, end, nop: bytes after the body's final end are refused.
  auto done = wd::decode(one_function({}, {0x00, 0x02, 0x40, 0x0B, 0x0B, 0x01}));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "wasm: function body ends before its size");
  // i32.const -1 padded to five bytes keeps the bits of -1; 0xFFFFFFFF written
  // as a positive number does not fit a signed 32-bit constant.
  auto c = wd::decode(one_function({0x7F}, {0x00, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x0B}));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->funcs[0].body->code[0].b, 0xFFFFFFFFu);
  auto wide = wd::decode(one_function({0x7F}, {0x00, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x0B}));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error(), "wasm: integer too large");
  // A block type naming a type index: (i32) -> (i32, i32) reads one parameter
  // and two results.
  auto multi = wd::decode(module_bytes({section(1, {0x02, 0x60, 0x00, 0x00, 0x60, 0x01, 0x7F, 0x02, 0x7F, 0x7F}),
                                        section(3, {0x01, 0x00}),
                                        section(10, {0x01, 0x0B, 0x00, 0x41, 0x01, 0x02, 0x01, 0x41, 0x02, 0x0B, 0x1A,
                                                     0x1A, 0x0B})}));
  ASSERT_TRUE(multi.has_value()) << multi.error();
  EXPECT_EQ(multi->funcs[0].body->code[1].params, 1u);
  EXPECT_EQ(multi->funcs[0].body->code[1].code, 2u);

  struct Case {
    Bytes body;
    std::string_view error;
  };
  const Case cases[] = {
      {{0x00, 0x02, 0x7B, 0x0B, 0x0B}, "wasm: unsupported block type 0x7b"},  // a negative type index
      {{0x00, 0x02, 0x05, 0x0B, 0x0B}, "wasm: unknown block type"},
      {{0x00, 0x02, 0x7F, 0x41, 0x00, 0x0B, 0x1A, 0x0B}, ""},
      {{0x00, 0x02, 0x7C, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0x0B, 0x1A, 0x0B}, ""},
      {{0x00, 0x02, 0x80, 0x00, 0x0B, 0x0B}, ""},  // type index 0 written in two bytes
      {{0x00, 0x1C, 0x0B}, "wasm: unsupported opcode 0x1c"},
      {{0x00, 0xFC, 0x0C, 0x0B}, "wasm: unsupported 0xfc op 12"},
      {{0x00, 0x05, 0x0B}, "wasm: else without if"},
      {{0x00, 0x02, 0x40, 0x01}, "wasm: function body without end"},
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
  // An element segment at offset -1 (a huge unsigned index) decodes and fails
  // at instantiation without growing the table.
  auto table = wd::decode(module_bytes({section(1, {0x01, 0x60, 0x00, 0x00}), section(3, {0x01, 0x00}),
                                        section(4, {0x01, 0x70, 0x00, 0x00}),
                                        section(9, {0x01, 0x00, 0x41, 0x7F, 0x0B, 0x01, 0x00}),
                                        section(10, {0x01, 0x02, 0x00, 0x0B})}));
  ASSERT_TRUE(table.has_value()) << table.error();
  auto placed = core_js::wasm::Instance::create(std::move(*table));
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(), "wasm: elements segment does not fit");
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
