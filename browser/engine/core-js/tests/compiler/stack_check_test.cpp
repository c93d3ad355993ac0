// The stack check: what it rejects, and that the compiler's output over real code
// and the parser conformance corpus passes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "compile_helpers.h"

namespace {

using namespace core_js;
using compiler_test::compile_source;
using vm::Op;
using vm::OpCode;

std::string violation(std::span<const Op> ops) {
  auto r = vm::verify_stack(ops);
  return r ? std::string("ok") : r.error();
}

TEST(StackCheck, CatchesTheDiscriminantLeakOfAContinueOutOfASwitch) {
  // The continue pops the switch's discriminant before its jump; without that Pop
  // every pass of the loop would leave one value behind.
  vm::Chunk chunk = compile_source("for (;;) { switch (x) { case 1: continue; } }");
  EXPECT_EQ(violation(chunk.ops), "ok");
  // 11 Pop, 12 Jump(14) is the continue.
  ASSERT_EQ(vm::op_listing_text(chunk.ops[11]), "Pop");
  ASSERT_EQ(vm::op_listing_text(chunk.ops[12]), "Jump(14)");
  chunk.ops[11] = Op::simple(OpCode::ClearCompletion);
  EXPECT_EQ(violation(chunk.ops), "op 1 ClearCompletion: reached with heights 0 and 1 (jump from op 14)");
}

TEST(StackCheck, Violations) {
  auto ops = [](std::initializer_list<Op> list) { return std::vector<Op>(list); };
  EXPECT_EQ(violation(ops({Op::simple(OpCode::Pop)})), "op 0 Pop: pops 1 from height 0");
  EXPECT_EQ(violation(ops({Op::jump(OpCode::Jump, 5)})), "op 0 Jump: target 5 out of range");
  EXPECT_EQ(violation(ops({Op::push_bool(true), Op::jump(OpCode::JumpIfFalse, 3), Op::simple(OpCode::Pop)})),
            "end of code: reached with heights 1 and 0 (fall-through from op 2)");
  EXPECT_EQ(violation(ops({Op::make_function(vm::FnDef::make({}, 7, {}, {}))})),
            "op 0 MakeFunction: function entry 7 out of range");
  // A function body starts at height 0: a Pop there underflows although the code
  // before it has a value on the stack.
  EXPECT_EQ(violation(ops({Op::jump(OpCode::Jump, 2), Op::simple(OpCode::Pop),
                           Op::make_function(vm::FnDef::make({}, 1, {}, {}))})),
            "op 1 Pop: pops 1 from height 0");
  // A handler target is reached with the thrown value on top; a finally target with
  // the height at its push.
  EXPECT_EQ(violation(ops({Op::jump(OpCode::PushHandler, 2), Op::jump(OpCode::Jump, 3), Op::simple(OpCode::Pop)})),
            "ok");
  EXPECT_EQ(violation(ops({Op::jump(OpCode::PushFinally, 2), Op::jump(OpCode::Jump, 3), Op::simple(OpCode::Pop)})),
            "op 2 Pop: pops 1 from height 0");
  // Calls pop their callee (and receiver) and every argument.
  EXPECT_EQ(violation(ops({Op::simple(OpCode::PushUndef), Op::simple(OpCode::PushUndef),
                           Op::call(OpCode::CallMethod, 1, std::nullopt)})),
            "op 2 CallMethod: pops 3 from height 2");
}

// ---------------------------------------------------------------------------
// Corpus: every parser conformance file that parses, and four large libraries.

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parses, compiles and checks one source; "" when it does not parse.
std::string check_source(const std::string& source) {
  auto program = parser::parse_program(source);
  if (!program) return "";
  const vm::Chunk chunk = vm::compile_script(*program);
  return violation(chunk.ops);
}

TEST(StackCheckCorpus, ParserConformancePassFiles) {
  const std::filesystem::path dir = std::filesystem::path(TOLVAR_SHARED_DIR) / "conformance/test262-parser/pass";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".js") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int verified = 0, unparsed = 0;
  for (const auto& path : files) {
    auto source = read_file(path);
    ASSERT_TRUE(source) << path;
    const std::string verdict = check_source(*source);
    if (verdict.empty()) {
      ++unparsed;
      continue;
    }
    EXPECT_EQ(verdict, "ok") << path;
    ++verified;
  }
  std::printf("%d verified, %d not parsed\n", verified, unparsed);
  EXPECT_GE(verified, 925);  // floor: the files the parser accepts today (929)
}

TEST(StackCheckCorpus, LargeLibraries) {
  const char* const paths[] = {"/usr/share/javascript/jquery/jquery.js", "/usr/share/javascript/three/three.js",
                               "/usr/share/nodejs/acorn/dist/acorn.js",
                               "/usr/share/nodejs/typescript/lib/typescript.js"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    auto source = read_file(path);
    if (!source) {
      ADD_FAILURE() << "missing " << path << " (run scripts/deps.sh)";
      continue;
    }
    EXPECT_EQ(check_source(*source), "ok");
  }
}

}  // namespace
