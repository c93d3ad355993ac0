// The own property names of the built-in prototype objects, as node lists them:
// a prototype that answers its methods by name (its "__proto_kind__") lists the
// ones of these names it has. The table is the output of
// tests/builtins/objects/oracle/builtin_names.mjs; sorted by owner.
#include <algorithm>
#include <iterator>

#include "core_js/builtins/natives.h"

namespace core_js::vm {

namespace {

// Answers which own property names a built-in prototype has from a constant table, without looking
// at the prototype object itself. Each row pairs an owner with one string of names, and
// standard_own_names finds the row by binary search and cuts that string into views. No characters
// are copied: the views point into string literals, so they stay valid for the whole run, and
// there is no state to set up before the first call.
struct OwnNames {
  std::string_view owner;
  std::string_view names;  // separated by single spaces
};

// The rows must stay in ascending byte order of owner, or the binary search below misses some of
// them. That is why "%TypedArray%" comes first ('%' sorts before letters) and "Array.prototype"
// precedes "ArrayBuffer.prototype" ('.' sorts before 'B'). Adjacent literals are joined as they
// stand, so a piece that continues on the next line has to end in a space; otherwise two names
// would fuse into one.
constexpr OwnNames BUILTIN_OWN_NAMES[] = {
    {"%TypedArray%.prototype",
     "at buffer byteLength byteOffset constructor copyWithin entries every fill filter find findIndex "
     "findLast findLastIndex forEach includes indexOf join keys lastIndexOf length map reduce reduceRight "
     "reverse set slice some sort subarray toLocaleString toReversed toSorted toString values with"},
    {"Array.prototype",
     "at concat constructor copyWithin entries every fill filter find findIndex findLast findLastIndex "
     "flat flatMap forEach includes indexOf join keys lastIndexOf length map pop push reduce reduceRight "
     "reverse shift slice some sort splice toLocaleString toReversed toSorted toSpliced toString unshift "
     "values with"},
    {"ArrayBuffer.prototype",
     "byteLength constructor maxByteLength resizable resize slice"},
    {"BigInt.prototype",
     "constructor toLocaleString toString valueOf"},
    {"Boolean.prototype",
     "constructor toString valueOf"},
    {"DataView.prototype",
     "buffer byteLength byteOffset constructor getBigInt64 getBigUint64 getFloat32 getFloat64 getInt16 "
     "getInt32 getInt8 getUint16 getUint32 getUint8 setBigInt64 setBigUint64 setFloat32 setFloat64 "
     "setInt16 setInt32 setInt8 setUint16 setUint32 setUint8"},
    {"Date.prototype",
     "constructor getDate getDay getFullYear getHours getMilliseconds getMinutes getMonth getSeconds "
     "getTime getTimezoneOffset getUTCDate getUTCDay getUTCFullYear getUTCHours getUTCMilliseconds "
     "getUTCMinutes getUTCMonth getUTCSeconds getYear setDate setFullYear setHours setMilliseconds "
     "setMinutes setMonth setSeconds setTime setUTCDate setUTCFullYear setUTCHours setUTCMilliseconds "
     "setUTCMinutes setUTCMonth setUTCSeconds setYear toDateString toGMTString toISOString toJSON "
     "toLocaleDateString toLocaleString toLocaleTimeString toString toTimeString toUTCString valueOf"},
    {"Error.prototype",
     "constructor message name toString"},
    {"Function.prototype",
     "apply arguments bind call caller constructor length name toString"},
    {"Map.prototype",
     "clear constructor delete entries forEach get has keys set size values"},
    {"Number.prototype",
     "constructor toExponential toFixed toLocaleString toPrecision toString valueOf"},
    {"Object.prototype",
     "__defineGetter__ __defineSetter__ __lookupGetter__ __lookupSetter__ __proto__ constructor "
     "hasOwnProperty isPrototypeOf propertyIsEnumerable toLocaleString toString valueOf"},
    {"Promise.prototype",
     "catch constructor finally then"},
    {"RegExp.prototype",
     "compile constructor dotAll exec flags global hasIndices ignoreCase multiline source sticky test "
     "toString unicode unicodeSets"},
    {"Set.prototype",
     "add clear constructor delete entries forEach has keys size values"},
    {"String.prototype",
     "anchor at big blink bold charAt charCodeAt codePointAt concat constructor endsWith fixed fontcolor "
     "fontsize includes indexOf isWellFormed italics lastIndexOf length link localeCompare match matchAll "
     "normalize padEnd padStart repeat replace replaceAll search slice small split startsWith strike sub "
     "substr substring sup toLocaleLowerCase toLocaleUpperCase toLowerCase toString toUpperCase "
     "toWellFormed trim trimEnd trimLeft trimRight trimStart valueOf"},
    {"Symbol.prototype",
     "constructor description toString valueOf"},
    {"WeakMap.prototype",
     "constructor delete get has set"},
    {"WeakSet.prototype",
     "add constructor delete has"},
};

}  // namespace

std::vector<std::string_view> standard_own_names(std::string_view owner) {
  const auto* end = std::end(BUILTIN_OWN_NAMES);
  // Finds the first row whose owner is not less than the one asked for, which for an unknown owner
  // is a later row or the end.
  const auto* it = std::lower_bound(std::begin(BUILTIN_OWN_NAMES), end, owner,
                                    [](const OwnNames& row, std::string_view o) { return row.owner < o; });
  std::vector<std::string_view> out;
  // Both tests are needed, the end check first because the end must not be dereferenced. An
  // unknown owner gives an empty list, not an error.
  if (it == end || it->owner != owner) return out;
  for (std::string_view rest = it->names; !rest.empty();) {
    // For the last name find returns npos, which min turns into the remaining length, so the final
    // name needs no trailing space.
    const std::size_t space = std::min(rest.find(' '), rest.size());
    out.push_back(rest.substr(0, space));
    // Steps over the name and its space, clamped for the last name. With "add constructor delete
    // has" the first pass takes 3 characters and drops 4; the last takes "has" and drops 3, which
    // empties rest and ends the loop.
    rest.remove_prefix(std::min(space + 1, rest.size()));
  }
  return out;
}

}  // namespace core_js::vm
