#pragma once
// Blob, File (W3C File API 3 and 4) and FileReader (6) as plain script objects:
// a Blob's bytes sit in a Uint8Array in its "__blob__" slot, a File is a Blob
// with "name", "webkitRelativePath" and "lastModified" and the class "File".
// Reading happens inside the read call; only the events are queued.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/builtins/bytes.h"
#include "core_js/values/value_repr.h"
#include "core_js/interp/exec.h"

namespace core_js::web_files {

using value_repr::NativeResult;
using value_repr::Value;

// Inserts "Blob", "File" and "FileReader" with fresh constructor objects.
void install(vm::Globals& globals);
// A fresh constructor object {__construct__, __brand__} for "Blob", "File" or
// "FileReader"; undefined for any other name.
Value global_for(std::string_view name);

// A new Blob object over the bytes (taken over) with the type as given.
Value make_blob(bytes::ByteVector bytes, std::string type);
// A copy of the bytes in the value's own "__blob__"; none when it has none.
std::optional<bytes::ByteVector> blob_bytes(const Value& v);
// True for an object with an own "__blob__" (Blobs and Files).
bool is_blob(const Value& v);
// The bytes of a Blob parts argument: an array element by element, undefined
// nothing, any other value as one part.
bytes::ByteVector parts_to_bytes(const Value& parts);
// One part: a blob's bytes, else bytes_of, else the UTF-8 of its text.
bytes::ByteVector part_bytes(const Value& part);
// The "type" member of the options: "" for undefined or null, else its text
// with A to Z lowered.
std::string options_type(const Value& options);

// What a FileReader read produces.
enum class ReadKind { Text, DataUrl, ArrayBuffer, BinaryString };
// The FileReader constructor native: a new reader, "readyState" 0.
NativeResult construct_reader(const Value& this_value, std::span<const Value> args);
// The read shared by the four read natives: sets "readyState", "result" or
// "error" at once and queues the events.
void read_as(const Value& reader, std::span<const Value> args, ReadKind kind);
// Sets an own property of the reader (nothing when it is not an object).
void set(const Value& reader, std::string_view name, Value value);
// Queues the "on" + event handler, then the matching listeners, each with one
// new event object {type, target, currentTarget}.
void deliver(const Value& reader, std::string_view event);

}  // namespace core_js::web_files
