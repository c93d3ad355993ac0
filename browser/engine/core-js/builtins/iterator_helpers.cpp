// The Iterator prototype of a script thread and the helper iterator objects.
#include "core_js/builtins/iterator_helpers.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

namespace {

// Narrows the enumerator to the single byte that Value::intrinsic is given, so a Hof value has to
// fit in 0 to 255.
Value intrinsic(Hof id) { return Value::intrinsic(static_cast<std::uint8_t>(id)); }

// Every call makes a new object. Iterators share one prototype only because get() calls this when
// no earlier one is still alive.
Value build_prototype() {
  return make_object(BorrowedPairs{{"@@iterator", Value::native(&constant::this_value)},
                                   {"map", intrinsic(Hof::IterMap)},
                                   {"filter", intrinsic(Hof::IterFilter)},
                                   {"take", intrinsic(Hof::IterTake)},
                                   {"drop", intrinsic(Hof::IterDrop)},
                                   {"flatMap", intrinsic(Hof::IterFlatMap)},
                                   {"reduce", intrinsic(Hof::IterReduce)},
                                   {"toArray", intrinsic(Hof::IterToArray)},
                                   {"forEach", intrinsic(Hof::IterForEach)},
                                   {"some", intrinsic(Hof::IterSome)},
                                   {"every", intrinsic(Hof::IterEvery)},
                                   {"find", intrinsic(Hof::IterFind)},
                                   {"@@toStringTag", Value::string("Iterator")}});
}

}  // namespace

namespace iterator_prototype {

// The thread keeps only a weak reference, so the prototype lives as long as some iterator or
// script value holds it. While one does, each call returns that same object; after the last holder
// is gone, the next call builds another.
Value get() {
  thread_local value_repr::Weak<PropList> PROTO;
  if (value_repr::PropsRc held = PROTO.upgrade()) return Value::object_rc(std::move(held));
  Value made = build_prototype();
  // The weak reference owns nothing: the returned value is the only strong one, and a caller that
  // drops it frees the prototype.
  PROTO = value_repr::Weak<PropList>(made.props());
  return made;
}

}  // namespace iterator_prototype

// Nothing is pulled from the source here. The operation name, source, argument and progress are
// stored as properties of the new object, where the shared HIterNext and HIterReturn intrinsics
// can reach them. Progress starts at zero, not done, with no inner iterator.
Value make_helper_iter(Value source, std::string_view operation, Value argument) {
  return make_object(BorrowedPairs{{"__hop__", Value::string(operation)},
                                   {"__hsrc__", std::move(source)},
                                   {"__harg__", std::move(argument)},
                                   {"__hstate__", Value::number(0)},
                                   {"__hdone__", Value::boolean(false)},
                                   {"__hinner__", Value()},
                                   {"__hi__", Value::number(0)},
                                   {"next", intrinsic(Hof::HIterNext)},
                                   {"return", intrinsic(Hof::HIterReturn)},
                                   {"@@iterator", Value::native(&constant::this_value)},
                                   {"__proto_override__", iterator_prototype::get()}});
}

}  // namespace core_js::vm
