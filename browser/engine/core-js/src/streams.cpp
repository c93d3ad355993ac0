// Readable streams in their least form: no stream can be read yet.
#include "core_js/streams.h"

#include "vm_run.h"

namespace core_js::streams {

vm::ExecResult read_impl(const Value&, const ScriptCall&) {
  return std::unexpected(vm::type_error("Readable streams are not supported yet"));
}

}  // namespace core_js::streams
