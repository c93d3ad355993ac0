// The module model's lookups and the instance's memory operations.
#include "core_js/wasm/wasm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace core_js::wasm {

const Func* Module::find_func(std::uint32_t func_index) const {
  // Function records normally sit at their index less the imports; the scan
  // covers any other order.
  if (func_index >= imported_funcs) {
    // With 2 imports, function index 5 is tried at funcs[3]; the record's own index is compared
    // before it is used.
    const std::size_t at = func_index - imported_funcs;
    if (at < funcs.size() && funcs[at].func_index == func_index) return &funcs[at];
  }
  for (const Func& f : funcs)
    if (f.func_index == func_index) return &f;
  return nullptr;
}

const FuncType* Module::type_at(std::uint32_t type_index) const {
  return type_index < types.size() ? &types[type_index] : nullptr;
}

Val Val::f32(float f) { return f32_bits(std::bit_cast<std::uint32_t>(f)); }
Val Val::f64(double d) { return f64_bits(std::bit_cast<std::uint64_t>(d)); }

// Kind 0 marks a function, so an export of another kind with the same name is passed over. The
// first match wins.
std::optional<std::uint32_t> Instance::export_func(std::string_view name) const {
  for (const Export& e : module.exports)
    if (e.kind == 0 && e.name == name) return e.index;
  return std::nullopt;
}

std::optional<FuncType> Instance::export_sig(std::string_view name) const {
  const auto index = export_func(name);
  if (!index) return std::nullopt;
  std::uint32_t type_index = 0;
  // Function indices count the imports first: a low index takes its type from the import record,
  // the others from the function records.
  if (*index < module.imported_funcs) {
    if (*index >= module.func_imports.size()) return std::nullopt;
    type_index = module.func_imports[*index].type_index;
  } else {
    const Func* f = module.find_func(*index);
    if (!f) return std::nullopt;
    type_index = f->type_index;
  }
  const FuncType* t = module.type_at(type_index);
  if (!t) return std::nullopt;
  return *t;
}

bool Instance::seed_memory(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t>& memory = mem->bytes;
  if (bytes.size() > ENGINE_MAX_PAGES * PAGE_BYTES) return false;
  // Storage is needed only past the capacity, and the check is on the increase over the bytes
  // already counted.
  if (bytes.size() > memory.capacity() && !vm::heap_fits(bytes.size() - mem->counted.bytes())) return false;
  try {
    if (memory.size() < bytes.size()) memory.resize(bytes.size(), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The capacity is counted, not the size, because resize may reserve more than was asked for.
  mem->counted.set(memory.capacity());
  std::copy(bytes.begin(), bytes.end(), memory.begin());
  // The segments go in after the copy and so win where they overlap it. The sum is 64-bit so it
  // cannot wrap, and a segment that does not fit is skipped whole.
  for (const DataSegment& seg : module.data)
    if (static_cast<std::uint64_t>(seg.offset) + seg.bytes.size() <= memory.size())
      std::copy(seg.bytes.begin(), seg.bytes.end(), memory.begin() + seg.offset);
  return true;
}

std::int64_t Memory::grow(std::uint64_t delta_pages) {
  const std::uint64_t old_pages = bytes.size() / PAGE_BYTES;
  // Growing by zero still moves the generation on, so a script buffer made earlier counts as
  // stale.
  if (delta_pages == 0) {
    ++generation;
    return static_cast<std::int64_t>(old_pages);
  }
  const std::uint64_t limit = std::min<std::uint64_t>(max.value_or(MAX_PAGES), ENGINE_MAX_PAGES);
  // The first test keeps the sum from wrapping for a huge delta.
  if (delta_pages > limit || old_pages + delta_pages > limit) return -1;
  try {
    // Capacity grows geometrically up to the limit, so growing page by page
    // does not copy the whole memory each time.
    // Near the script heap limit the capacity is only what was asked for, and
    // past it the memory does not grow.
    const std::size_t size = bytes.size() + delta_pages * PAGE_BYTES;
    if (size > bytes.capacity()) {
      // For example, 4 full pages growing by 1 reserve 8 pages if the limit allows, so the next
      // three single-page grows do not reallocate.
      std::size_t capacity = std::min<std::size_t>(std::max(size, bytes.capacity() * 2), limit * PAGE_BYTES);
      if (!vm::heap_fits(capacity - counted.bytes())) capacity = size;
      if (!vm::heap_fits(capacity - counted.bytes())) return -1;
      bytes.reserve(capacity);
    }
    bytes.resize(size, 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  counted.set(bytes.capacity());
  ++generation;
  return static_cast<std::int64_t>(old_pages);
}

}  // namespace core_js::wasm

namespace core_js::wasm {

// Returns the old slot count, or -1 with the table unchanged. Existing slots keep their references
// and the new ones are filled with `init`.
std::int64_t Table::grow(std::uint64_t delta, const FuncRef& init) {
  const std::uint64_t old = elems.size();
  const std::uint64_t limit = std::min<std::uint64_t>(max.value_or(0xFFFFFFFFu), MAX_TABLE_SLOTS);
  if (delta > limit || old + delta > limit) return -1;
  try {
    elems.resize(old + delta, init);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<std::int64_t>(old);
}

}  // namespace core_js::wasm
