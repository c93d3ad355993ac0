#pragma once
// The native tier: hot loops of the baseline tier compiled to x86-64 machine
// code, its switches and executable-memory probe, the runtime helpers that
// generated code calls, and the property cache of native loops.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core_js::jit {
struct FastOp;
struct InlineBody;
}  // namespace core_js::jit

namespace core_js::jit_native {

namespace gen {
class CodeMapping;
}

// Set once the native tier is known to be unusable in this process.
extern std::atomic<bool> NATIVE_BROKEN;

// Whether the native tier may run: false when TOLVAR_NO_NATIVE_JIT is exactly "1",
// otherwise the answer of exec_mem_allowed. Read once per process; when the probe
// fails the first time, a notice goes to standard error (once per process).
bool native_enabled();

// Whether this process may map executable memory for generated code: a child
// process maps a page writable, makes it executable with mprotect and runs one
// return instruction from it; the probe passes when the child exits normally.
bool exec_mem_allowed();

// The notice printed when the probe fails.
inline constexpr const char* PROBE_DESCRIPTION =
    "executable-memory probe (hardened runtime without the JIT entitlements?)";

// Breaks the native tier for the process; the first call writes
// "tolvar core-js: native JIT disabled for this process (<what> failed; the
// baseline tier takes over)".
void mark_native_broken(std::string_view what);

// Test seam: the next code-generator set-up on this thread fails at the stage
// named by its text ("isa setup", "symbol declaration", "function
// declaration", "function definition", "executable mapping").
void fail_next_stage(std::string_view stage);

// ---------------------------------------------------------------------------
// Runtime helpers (the functions behind the runtime symbols)

std::int32_t n_to_int32(double x);
double n_fmod(double a, double b);
double n_pow(double a, double b);
double nm_round(double x);
double nm_sign(double x);
double nm_cbrt(double x);
double nm_sin(double x);
double nm_cos(double x);
double nm_tan(double x);
double nm_exp(double x);
double nm_log(double x);
double nm_log2(double x);
double nm_log10(double x);
double nm_atan2(double y, double x);
double nm_min1(double x);
double nm_max1(double x);
double nm_min2(double a, double b);
double nm_max2(double a, double b);
double nm_hypot1(double a);
double nm_hypot2(double a, double b);
double nm_imul(double a, double b);
double nm_clz32(double x);
double nm_fround(double x);
double nm_asin(double x);
double nm_acos(double x);
double nm_atan(double x);
double nm_sinh(double x);
double nm_cosh(double x);
double nm_tanh(double x);
double nm_log1p(double x);
double nm_expm1(double x);
void n_ta_store(std::uintptr_t base, std::int32_t kind, std::int64_t index, double value);
std::int32_t n_get_prop(std::int64_t object, std::int32_t slot, std::uintptr_t out);
std::int32_t n_set_prop_ok(std::int64_t object, std::int32_t slot);
void n_set_prop(std::int64_t object, std::int32_t slot, std::int64_t value);

// Installs a loop's property names in the thread's property cache (every
// cached position reset). `protected_objects` are property lists that native
// writes leave to the interpreter (the global object, Math, built-in prototypes).
void install_prop_names(std::span<const std::string> names, std::vector<const void*> protected_objects = {});
// The address of the value of an own property (by installed name slot) that
// holds a number, for native code to read, and to write when `written` (the
// write checks of n_set_prop_ok passed); nothing otherwise. `object` is a
// boxed object word.
std::uint64_t* direct_prop_slot(std::int64_t object, std::int32_t slot, bool written);

// How a Math call is lowered.
struct MathLowering {
  enum class Kind : std::uint8_t { Inline, Call1, Call2, Unsupported };
  Kind kind = Kind::Unsupported;
  // Inline: 0 abs, 1 ceil, 2 floor, 3 trunc, 4 sqrt.
  int inline_op = 0;
  const char* symbol = nullptr;
};
MathLowering math_lower(std::string_view name, std::size_t argc);
bool inline_body_check(std::span<const jit::FastOp> body, std::uint16_t locals, std::size_t argc, std::size_t params);

// ---------------------------------------------------------------------------
// Native loops

struct MethodGuard {
  std::string name;
  std::uint16_t reg = 0;
  std::uint16_t body = 0;
};

struct NativeRunResult {
  std::uint8_t outcome = 0;  // 0 left, 1 budget at the back edge, 2 budget inside, 3 guard
  std::int64_t count = 0;    // iterations completed (outcomes 0 and 1)
  std::uint8_t completion_state = 0;
  double completion = 0;
};

// The element writes an iteration has made so far, with what each element
// held before: element writes go straight to memory, and an iteration that is
// not completed (a guard, or the budget spent at an inner back edge) is undone
// from this log before the interpreter takes over, so that it sees the heap as
// the iteration found it.
struct UndoEntry {
  std::uint64_t where;  // the element's address, its width in bytes in the top byte
  std::uint64_t old;    // its bytes before the write
};
struct UndoLog {
  UndoEntry* entries = nullptr;
  std::int64_t count = 0;
  std::int64_t capacity = 0;
  std::vector<UndoEntry>* storage = nullptr;
};
// Makes room for more entries; 0 when the log may grow no further (the
// iteration then leaves through its guard exit).
std::int32_t n_undo_grow(UndoLog* log);
// Restores the logged elements, the latest first, and empties the log.
void undo_writes(UndoLog& log);

struct NativeLoop {
  std::shared_ptr<gen::CodeMapping> code;
  std::vector<std::uint8_t> reg_ty;
  std::vector<std::uint8_t> written;
  std::vector<std::optional<std::uint16_t>> bindings;
  std::vector<std::string> prop_names;
  std::vector<MethodGuard> guards;
  // Properties reached through their value's address: (register, name slot)
  // pairs, whose addresses follow the registers' handles, and whether the
  // loop writes each.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> direct_props;
  std::vector<std::uint8_t> direct_written;
  void* entry = nullptr;

  NativeRunResult run(std::uint64_t* numbers, std::uint64_t* handles, std::int64_t* lengths,
                      std::int64_t budget) const;
};

// Type codes of registers.
inline constexpr std::uint8_t TY_NUMBER = 11, TY_ARRAY = 12, TY_FUNCTION = 14, TY_STRING = 15, TY_OBJECT = 16,
                              TY_UNKNOWN = 17;

std::optional<NativeLoop> compile(std::span<const jit::FastOp> region, std::size_t reg_count,
                                  std::span<const std::string> math_names, std::span<const jit::InlineBody> bodies,
                                  std::span<const std::uint8_t> hints, std::span<const std::string> prop_names);

}  // namespace core_js::jit_native
