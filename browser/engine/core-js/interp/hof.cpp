// Vm::run_hof: the intrinsic id picks the group that runs it; the group's result,
// a value or a thrown value, is passed on unchanged.
#include "hof.h"
#include "core_js/interp/hooks.h"
#include "core_js/values/array_intrinsics.h"
#include "core_js/values/view_intrinsics.h"
#include "array_walks.h"

namespace core_js::vm {

// Routes an intrinsic call by trying tests in a fixed order, and the first match returns. The
// view, regexp, array and iteration families come first because they have their own enums; what is
// left is cast to Hof and sorted by numeric range. Many ranges check one bound only and rely on
// earlier returns for the other, so moving a test or renumbering Hof can silently change the
// group.
ExecResult Vm::run_hof(std::span<const Op> ops, std::uint8_t id, Value this_value, std::span<const Value> args) {
  if (is_view_method(id)) return run_view_hof(*this, ops, static_cast<Hof>(base_intrinsic(id)), std::move(this_value), args);
  if (auto regexp = as_regexp_intrinsic(id)) return run_regexp_intrinsic(*this, ops, *regexp, this_value, args);
  if (auto array = as_array_intrinsic(id)) {
    // Whatever in this family is not a search goes to the copy group, so a new array id lands
    // there by default.
    if (is_array_search(*array)) return run_array_search(*this, ops, *array, this_value, args);
    return run_array_copy(*this, ops, *array, this_value, args);
  }
  if (auto iteration = as_iteration_intrinsic(id)) return run_iteration_intrinsic(*this, ops, *iteration, this_value, args);
  const auto hof = static_cast<Hof>(id);
  // ArrayJoin is named because its id, 38, lies outside the array range 0-15; by number alone it
  // would pass the DOM range, which ends at 37.
  if (id <= static_cast<std::uint8_t>(Hof::ArrayFrom) || hof == Hof::ArrayJoin)
    return run_array_hof(*this, ops, hof, std::move(this_value), args);
  if (id <= static_cast<std::uint8_t>(Hof::JsonParse)) return run_text_hof(*this, ops, hof, std::move(this_value), args);
  if (id <= static_cast<std::uint8_t>(Hof::Eval)) return run_call_hof(*this, ops, hof, std::move(this_value), args);
  if (id <= static_cast<std::uint8_t>(Hof::CreateElement))
    return interpreter_hooks().dom_intrinsic(*this, ops, hof, std::move(this_value), args);
  if (hof == Hof::LexicalsPending) return mark_lexicals_pending(*this, args);
  if (hof == Hof::HIterReturn) return run_gen_hof(*this, ops, hof, std::move(this_value), args);
  // From here the ranges are cut from the top: id 75 stops here, so the for-of test below sees
  // only ids under StrMatch.
  if (id >= static_cast<std::uint8_t>(Hof::StrMatch) && id < static_cast<std::uint8_t>(Hof::None))
    return run_regexp_hof(*this, ops, hof, std::move(this_value), args);
  if (id >= static_cast<std::uint8_t>(Hof::ForOfOpen) && id < static_cast<std::uint8_t>(Hof::None))
    return run_for_of_hof(*this, ops, hof, args);
  if (id >= static_cast<std::uint8_t>(Hof::ReflectGet) && id < static_cast<std::uint8_t>(Hof::None))
    return run_proxy_hof(*this, ops, hof, this_value, args);
  if (id < static_cast<std::uint8_t>(Hof::None)) return run_gen_hof(*this, ops, hof, std::move(this_value), args);
  // Reached by None and by larger ids that no family above claimed.
  return hof_unsupported(hof);
}

}  // namespace core_js::vm
