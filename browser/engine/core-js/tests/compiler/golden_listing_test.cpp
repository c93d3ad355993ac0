// Golden listings of the compiler: each case is a source text and the exact op
// listing of its stand-alone compilation (hoisting, statements, the last expression
// statement left on the stack). Every listing also passes the stack check.
#include <gtest/gtest.h>

#include "compile_helpers.h"

namespace {

// Pins the compiler's output op by op. Rows of script text and expected listing sit in three
// tables, and a single checker takes a table, compiles each row into a fresh chunk, prints its ops
// and compares the text exactly, then runs the stack verifier over the same ops. Rows share no
// state, so they can be added or moved freely. Because the numbers in front of the ops and inside
// the jumps are absolute positions, a change that adds or removes one op shifts the rest of that
// listing and the jump targets beyond it.
struct GoldenCase {
  // Only a label: it is attached to failures through the trace in check_cases and takes no part in
  // the comparison. A name that is unique across the tables keeps a failure easy to find.
  const char* name;
  // Compiled as a whole script, so declarations in it also produce the hoisting ops at the top of
  // the listing. Several statements can share a row; a PopCompletion then separates their values.
  // The js delimiter of the raw string lets the source hold quotes, backslashes and closing
  // parentheses without escapes.
  const char* source;
  // Opens with a line break, because the raw string starts on the line above op 0, and ends with
  // one after the last op. A jump operand is the index of the op to go to, and may equal the
  // number of ops, which means the end of the script: in logical_and, JumpIfFalse(4) leaves a
  // listing whose last op is 3. Spaces and line breaks count in the comparison.
  const char* listing;
};

// JumpIfFalse leaves the tested value on the stack, so both ways on must deal with it. In a && b a
// false a jumps to the end and is itself the result, while a true one is popped before b loads. A
// postfix update keeps the old number with Dup and pops the new one after the store; a prefix
// update needs neither. An optional chain tests a copy: when nullish, a?.[k] pops the copy and the
// object, and a.b?.() pops a third value, the receiver, before PushUndef supplies the result.
const GoldenCase EXPRESSION_CASES[] = {
    {"literals_and_names", R"js(1.5; 10n; "s"; true; null; undefined; x; __newtarget__)js",
     R"js(
0 PushNum(1.5)
1 PopCompletion
2 PushBigInt(10)
3 PopCompletion
4 PushStr("s")
5 PopCompletion
6 PushBool(true)
7 PopCompletion
8 PushNull
9 PopCompletion
10 PushUndef
11 PopCompletion
12 Load("x", 0)
13 PopCompletion
14 LoadOrUndefined("__newtarget__", 0)
)js"},
    {"sequence", R"js((a, b, c))js",
     R"js(
0 Load("a", 0)
1 Pop
2 Load("b", 0)
3 Pop
4 Load("c", 0)
)js"},
    {"unary_operators", R"js(typeof x; typeof x.y; delete o.p; delete o[k]; delete x; void 0; !a; -a; +a; ~a)js",
     R"js(
0 LoadOrUndefined("x", 0)
1 Typeof
2 PopCompletion
3 Load("x", 0)
4 GetMember("y")
5 Typeof
6 PopCompletion
7 Load("o", 0)
8 DeleteMember("p")
9 PopCompletion
10 Load("o", 0)
11 Load("k", 0)
12 DeleteIndex
13 PopCompletion
14 Load("x", 0)
15 Pop
16 PushBool(true)
17 PopCompletion
18 PushNum(0)
19 Pop
20 PushUndef
21 PopCompletion
22 Load("a", 0)
23 Not
24 PopCompletion
25 Load("a", 0)
26 Neg
27 PopCompletion
28 Load("a", 0)
29 ToNum
30 PopCompletion
31 Load("a", 0)
32 BitNot
)js"},
    {"binary_operators", R"js(a + b; a instanceof B; k in o; a ** b; a >>> b; a !== b)js",
     R"js(
0 Load("a", 0)
1 Load("b", 0)
2 Bin("+")
3 PopCompletion
4 Load("a", 0)
5 Load("B", 0)
6 InstanceOf
7 PopCompletion
8 Load("k", 0)
9 Load("o", 0)
10 In
11 PopCompletion
12 Load("a", 0)
13 Load("b", 0)
14 Bin("**")
15 PopCompletion
16 Load("a", 0)
17 Load("b", 0)
18 Bin(">>>")
19 PopCompletion
20 Load("a", 0)
21 Load("b", 0)
22 Bin("!==")
)js"},
    {"logical_and", R"js(a && b)js",
     R"js(
0 Load("a", 0)
1 JumpIfFalse(4)
2 Pop
3 Load("b", 0)
)js"},
    {"logical_or", R"js(a || b)js",
     R"js(
0 Load("a", 0)
1 JumpIfFalse(3)
2 Jump(5)
3 Pop
4 Load("b", 0)
)js"},
    {"nullish", R"js(a ?? b)js",
     R"js(
0 Load("a", 0)
1 JumpIfNotNullish(4)
2 Pop
3 Load("b", 0)
)js"},
    {"conditional", R"js(a ? b : c)js",
     R"js(
0 Load("a", 0)
1 JumpIfFalse(5)
2 Pop
3 Load("b", 0)
4 Jump(7)
5 Pop
6 Load("c", 0)
)js"},
    {"calls", R"js(o.m(1, 2); o[k](x); eval(s); eval(...s); f(a); f(...a); (0, o.m)())js",
     R"js(
0 Load("o", 0)
1 Dup
2 GetMember("m")
3 PushNum(1)
4 PushNum(2)
5 CallMethod(2, "o.m")
6 PopCompletion
7 Load("o", 0)
8 Dup
9 Load("k", 0)
10 GetIndex
11 Load("x", 0)
12 CallMethod(1, "o[k]")
13 PopCompletion
14 Load("s", 0)
15 DirectEval(1)
16 PopCompletion
17 Load("eval", 0)
18 Load("s", 0)
19 MakeArraySpread([true])
20 CallSpread
21 PopCompletion
22 Load("f", 0)
23 Load("a", 0)
24 Call(1, "f")
25 PopCompletion
26 Load("f", 0)
27 Load("a", 0)
28 MakeArraySpread([true])
29 CallSpread
30 PopCompletion
31 PushNum(0)
32 Pop
33 Load("o", 0)
34 GetMember("m")
35 Call(0, "m")
)js"},
    {"new", R"js(new C(a); new o.C(...a))js",
     R"js(
0 Load("C", 0)
1 Load("a", 0)
2 New(1, "C")
3 PopCompletion
4 Load("o", 0)
5 GetMember("C")
6 Load("a", 0)
7 MakeArraySpread([true])
8 NewSpread
)js"},
    {"array_and_object_literals", R"js([a, b]; [a, ...b]; ({a: 1, [k]: v}); ({[k]: v, ...s, n: 1}))js",
     R"js(
0 Load("a", 0)
1 Load("b", 0)
2 MakeArray(2)
3 PopCompletion
4 Load("a", 0)
5 Load("b", 0)
6 MakeArraySpread([false, true])
7 PopCompletion
8 PushNum(1)
9 Load("k", 0)
10 Load("v", 0)
11 MakeObject(["a", -])
12 PopCompletion
13 Load("k", 0)
14 Load("v", 0)
15 Load("s", 0)
16 PushNum(1)
17 MakeObjectSpread([Computed, Spread, Named("n")])
)js"},
    {"updates", R"js(x++; ++x; x--; o.p++; --o[k])js",
     R"js(
0 Load("x", 0)
1 ToNum(numeric, 0)
2 Dup
3 ToNum(numeric, 1)
4 Store("x", 0)
5 Pop
6 PopCompletion
7 Load("x", 0)
8 ToNum(numeric, 1)
9 Store("x", 0)
10 PopCompletion
11 Load("x", 0)
12 ToNum(numeric, 0)
13 Dup
14 ToNum(numeric, -1)
15 Store("x", 0)
16 Pop
17 PopCompletion
18 Load("o", 0)
19 GetMember("p")
20 ToNum(numeric, 0)
21 Load("o", 0)
22 Load("o", 0)
23 GetMember("p")
24 ToNum(numeric, 1)
25 SetMember("p")
26 Pop
27 PopCompletion
28 Load("o", 0)
29 Load("k", 0)
30 Load("o", 0)
31 Load("k", 0)
32 GetIndex
33 ToNum(numeric, -1)
34 SetIndex
)js"},
    // An invalid literal such as /(/ is refused when the script is parsed, as
    // node refuses it: the regex pattern-syntax tests hold those.
    {"regex_literals", R"js(/a+/g)js",
     R"js(
0 PushRegex(/a+/g)
)js"},
    {"optional_chains", R"js(a?.b(x); f?.(); a.b?.(); a?.[k]; (a?.b).c)js",
     R"js(
0 Load("a", 0)
1 Dup
2 JumpIfNotNullish(6)
3 Pop
4 Pop
5 Jump(12)
6 Pop
7 Dup
8 GetMember("b")
9 Load("x", 0)
10 CallMethod(1, "expression")
11 Jump(13)
12 PushUndef
13 PopCompletion
14 Load("f", 0)
15 Dup
16 JumpIfNotNullish(20)
17 Pop
18 Pop
19 Jump(23)
20 Pop
21 Call(0, "f")
22 Jump(24)
23 PushUndef
24 PopCompletion
25 Load("a", 0)
26 Dup
27 GetMember("b")
28 Dup
29 JumpIfNotNullish(34)
30 Pop
31 Pop
32 Pop
33 Jump(37)
34 Pop
35 CallMethod(0, "a.b")
36 Jump(38)
37 PushUndef
38 PopCompletion
39 Load("a", 0)
40 Dup
41 JumpIfNotNullish(45)
42 Pop
43 Pop
44 Jump(49)
45 Pop
46 Load("k", 0)
47 GetIndex
48 Jump(50)
49 PushUndef
50 PopCompletion
51 Load("a", 0)
52 Dup
53 JumpIfNotNullish(57)
54 Pop
55 Pop
56 Jump(61)
57 Pop
58 GetMember("b")
59 GetMember("c")
60 Jump(62)
61 PushUndef
)js"},
    {"assignments", R"js(x = 1; o.p = 2; o[k] = 3)js",
     R"js(
0 PushNum(1)
1 Store("x", 0)
2 PopCompletion
3 Load("o", 0)
4 PushNum(2)
5 SetMember("p")
6 PopCompletion
7 Load("o", 0)
8 Load("k", 0)
9 PushNum(3)
10 SetIndex
)js"},
    {"yield_and_delegation", R"js(function* g() { yield; yield 1; yield* h(); })js",
     R"js(
0 LoadOrUndefined("g", 0)
1 Declare("g")
2 Jump(34)
3 PushUndef
4 Yield
5 Pop
6 PushNum(1)
7 Yield
8 Pop
9 Load("h", 0)
10 Call(0, "h")
11 GetIterator
12 PushUndef
13 PushNum(0)
14 IterNextSend
15 IterNextSend(1)
16 JumpIfFalse(27)
17 Pop
18 JumpIfFalse(23)
19 Pop
20 Swap
21 Pop
22 Return
23 Pop
24 Swap
25 Pop
26 Jump(31)
27 Pop
28 Pop
29 Yield(1)
30 Jump(14)
31 Pop
32 PushUndef
33 Return
34 MakeFunction("g", entry=3, [])
35 Declare("g")
)js"},
};

// Exits must leave the stack and scopes as the normal path does. In for_with_let_break_continue
// the test value is popped at op 8, so break jumps to 23, past the Pop at 22 that serves a false
// test, and still reaches PopScope; continue goes to 17, where i is stepped. In the switch row x
// stays on the stack while the clauses run and is popped at 24, where break lands too. Blocks that
// declare nothing make no scope, so break_pops_only_the_scopes_made has two PopScope ops before
// the break's jump and three before the continue in the catch.
const GoldenCase STATEMENT_CASES[] = {
    {"declarations", R"js(var a; var b = 1; let c; const d = 2; var f = function () {}; let g = function* () {};)js",
     R"js(
0 LoadOrUndefined("a", 0)
1 Declare("a")
2 LoadOrUndefined("b", 0)
3 Declare("b")
4 LoadOrUndefined("f", 0)
5 Declare("f")
6 Load("__lexicals_pending", 0)
7 PushStr("c")
8 PushStr("d")
9 PushStr("g")
10 Call(3, -)
11 Pop
12 PushNum(1)
13 Declare("b")
14 PushUndef
15 DeclareLet("c")
16 PushNum(2)
17 DeclareLet("d")
18 Jump(21)
19 PushUndef
20 Return
21 MakeFunction("f", entry=19, [])
22 Declare("f")
23 Jump(26)
24 PushUndef
25 Return
26 MakeFunction("g", entry=24, [])
27 DeclareLet("g")
)js"},
    {"if_else", R"js(if (a) b; else c;)js",
     R"js(
0 ClearCompletion
1 Load("a", 0)
2 JumpIfFalse(7)
3 Pop
4 Load("b", 0)
5 PopCompletion
6 Jump(10)
7 Pop
8 Load("c", 0)
9 PopCompletion
)js"},
    {"while_loop", R"js(while (a) { b; })js",
     R"js(
0 ClearCompletion
1 Load("a", 0)
2 JumpIfFalse(7)
3 Pop
4 Load("b", 0)
5 PopCompletion
6 Jump(1)
7 Pop
)js"},
    {"do_while_loop", R"js(do a; while (b))js",
     R"js(
0 ClearCompletion
1 Load("a", 0)
2 PopCompletion
3 Load("b", 0)
4 JumpIfFalse(7)
5 Pop
6 Jump(1)
7 Pop
)js"},
    {"for_with_let_break_continue", R"js(for (let i = 0; i < n; i++) { if (i) break; continue; })js",
     R"js(
0 ClearCompletion
1 PushScope
2 PushNum(0)
3 DeclareLet("i")
4 Load("i", 0)
5 Load("n", 0)
6 Bin("<")
7 JumpIfFalse(22)
8 Pop
9 ClearCompletion
10 Load("i", 0)
11 JumpIfFalse(15)
12 Pop
13 Jump(23)
14 Jump(16)
15 Pop
16 Jump(17)
17 Load("i", 0)
18 ToNum(numeric, 1)
19 Store("i", 0)
20 Pop
21 Jump(4)
22 Pop
23 PopScope
)js"},
    {"for_without_parts", R"js(for (;;) { break; })js",
     R"js(
0 ClearCompletion
1 Jump(3)
2 Jump(1)
)js"},
    {"switch_default_in_middle", R"js(switch (x) { case 1: a; default: b; case 2: c; break; })js",
     R"js(
0 ClearCompletion
1 Load("x", 0)
2 Dup
3 PushNum(1)
4 Bin("===")
5 JumpIfFalse(8)
6 Pop
7 Jump(17)
8 Pop
9 Dup
10 PushNum(2)
11 Bin("===")
12 JumpIfFalse(15)
13 Pop
14 Jump(21)
15 Pop
16 Jump(19)
17 Load("a", 0)
18 PopCompletion
19 Load("b", 0)
20 PopCompletion
21 Load("c", 0)
22 PopCompletion
23 Jump(24)
24 Pop
)js"},
    {"labelled_block_break", R"js(L: { break L; c; })js",
     R"js(
0 Jump(3)
1 Load("c", 0)
2 PopCompletion
)js"},
    {"try_catch", R"js(try { a } catch (e) { b })js",
     R"js(
0 PushHandler(5)
1 Load("a", 0)
2 PopCompletion
3 PopHandler
4 Jump(10)
5 PushScope
6 DeclareLet("e")
7 Load("b", 0)
8 PopCompletion
9 PopScope
)js"},
    {"try_finally", R"js(try { a } finally { b })js",
     R"js(
0 PushFinally(9)
1 PushHandler(6)
2 Load("a", 0)
3 PopCompletion
4 PopHandler
5 Jump(8)
6 SetPendingThrow
7 Jump(8)
8 PopFinally
9 Load("b", 0)
10 Pop
11 EndFinally
)js"},
    {"try_catch_finally", R"js(try { a } catch { b } finally { c })js",
     R"js(
0 PushFinally(15)
1 PushHandler(6)
2 Load("a", 0)
3 PopCompletion
4 PopHandler
5 Jump(14)
6 Pop
7 PushHandler(12)
8 Load("b", 0)
9 PopCompletion
10 PopHandler
11 Jump(14)
12 SetPendingThrow
13 Jump(14)
14 PopFinally
15 Load("c", 0)
16 Pop
17 EndFinally
)js"},
    {"break_through_block_and_try", R"js(while (a) { { try { break } catch (e) {} } })js",
     R"js(
0 ClearCompletion
1 Load("a", 0)
2 JumpIfFalse(13)
3 Pop
4 PushHandler(9)
5 PopHandler
6 Jump(14)
7 PopHandler
8 Jump(12)
9 PushScope
10 DeclareLet("e")
11 PopScope
12 Jump(1)
13 Pop
)js"},
    {"with_body_slots", R"js(with (o) { x = y; function h() { return z; } } q;)js",
     R"js(
0 LoadOrUndefined("h", 0)
1 Declare("h")
2 ClearCompletion
3 Load("o", 0)
4 EnterWith
5 PushScope
6 PushUndef
7 DeclareLet("h")
8 Jump(13)
9 Load("z", -2)
10 Return
11 PushUndef
12 Return
13 MakeFunction("h", entry=9, [])
14 DeclareLet("h")
15 Load("y", -2)
16 Store("x", -2)
17 PopCompletion
18 Load("h", -2)
19 Declare("h")
20 PopScope
21 PopScope
22 Load("q", 0)
)js"},
    {"imports", R"js(import d, { a as b } from "m"; import "side"; import * as ns from "m2";)js",
     R"js(
0 Load("__module_get__", 0)
1 PushStr("m")
2 PushStr("default")
3 Call(2, "__module_get__")
4 DeclareLet("d")
5 Load("__module_get__", 0)
6 PushStr("m")
7 PushStr("a")
8 Call(2, "__module_get__")
9 DeclareLet("b")
10 Load("__module_get__", 0)
11 PushStr("side")
12 PushNull
13 Call(2, "__module_get__")
14 PopCompletion
15 Load("__module_get__", 0)
16 PushStr("m2")
17 PushNull
18 Call(2, "__module_get__")
19 DeclareLet("ns")
)js"},
    {"exports", R"js(export { a as b }; export * from "m3"; export var v = 1;)js",
     R"js(
0 Load("__module_set__", 0)
1 PushStr("b")
2 Load("a", 0)
3 Call(2, "__module_set__")
4 PopCompletion
5 Load("__module_star__", 0)
6 PushStr("m3")
7 Call(1, "__module_star__")
8 PopCompletion
9 PushNum(1)
10 Declare("v")
11 Load("__module_set__", 0)
12 PushStr("v")
13 Load("v", 0)
14 Call(2, "__module_set__")
15 PopCompletion
)js"},
    {"labels_and_stray_jumps", R"js(L: while (a) { continue L; } M: { continue M; } break;)js",
     R"js(
0 ClearCompletion
1 Load("a", 0)
2 JumpIfFalse(6)
3 Pop
4 Jump(1)
5 Jump(1)
6 Pop
)js"},
    {"function_statements_drop_values", R"js(function f(o, i) { i++; o.p++; o.q -= i; for (;; i--) { let k; { break; } } })js",
     R"js(
0 LoadOrUndefined("f", 0)
1 Declare("f")
2 Jump(35)
3 Load("i", 0)
4 ToNum(numeric, 1)
5 Store("i", 0)
6 Pop
7 Load("o", 0)
8 Dup
9 GetMember("p")
10 ToNum(numeric, 1)
11 SetMember("p")
12 Pop
13 Load("o", 0)
14 Dup
15 GetMember("q")
16 Load("i", 0)
17 Bin("-")
18 SetMember("q")
19 Pop
20 PushScope
21 PushUndef
22 DeclareLet("k")
23 PushUndef
24 DeclareLet("k")
25 PopScope
26 Jump(33)
27 PopScope
28 Load("i", 0)
29 ToNum(numeric, -1)
30 Store("i", 0)
31 Pop
32 Jump(20)
33 PushUndef
34 Return
35 MakeFunction("f", entry=3, ["o", "i"])
36 Declare("f")
)js"},
    {"block_with_direct_eval_keeps_its_scope", R"js({ eval(s); } { x; })js",
     R"js(
0 PushScope
1 Load("s", 0)
2 DirectEval(1)
3 PopCompletion
4 PopScope
5 Load("x", 0)
6 PopCompletion
)js"},
    {"break_pops_only_the_scopes_made", R"js(while (a) { let x; { { let y; try { break } catch (e) { continue } } } })js",
     R"js(
0 ClearCompletion
1 Load("a", 0)
2 JumpIfFalse(31)
3 Pop
4 PushScope
5 PushUndef
6 DeclareLet("x")
7 PushUndef
8 DeclareLet("x")
9 PushScope
10 PushUndef
11 DeclareLet("y")
12 PushUndef
13 DeclareLet("y")
14 PushHandler(21)
15 PopHandler
16 PopScope
17 PopScope
18 Jump(32)
19 PopHandler
20 Jump(28)
21 PushScope
22 DeclareLet("e")
23 PopScope
24 PopScope
25 PopScope
26 Jump(1)
27 PopScope
28 PopScope
29 PopScope
30 Jump(1)
31 Pop
)js"},
    {"member_store_on_this_copies_it", R"js(function C() { this.a = this.b + 1; this.c = this; this.d = x.e; })js",
     R"js(
0 LoadOrUndefined("C", 0)
1 Declare("C")
2 Jump(21)
3 Load("this", 0)
4 Dup
5 GetMember("b")
6 PushNum(1)
7 Bin("+")
8 SetMember("a")
9 Pop
10 Load("this", 0)
11 Dup
12 SetMember("c")
13 Pop
14 Load("this", 0)
15 Load("x", 0)
16 GetMember("e")
17 SetMember("d")
18 Pop
19 PushUndef
20 Return
21 MakeFunction("C", entry=3, [])
22 Declare("C")
)js"},
    {"function_jumps_go_to_the_last_target", R"js(function f(a, b) { while (a) { if (a && b) { g(); } else { h(); } } })js",
     R"js(
0 LoadOrUndefined("f", 0)
1 Declare("f")
2 Jump(24)
3 Load("a", 0)
4 JumpIfFalse(21)
5 Pop
6 Load("a", 0)
7 JumpIfFalse(16)
8 Pop
9 Load("b", 0)
10 JumpIfFalse(16)
11 Pop
12 Load("g", 0)
13 Call(0, "g")
14 Pop
15 Jump(20)
16 Pop
17 Load("h", 0)
18 Call(0, "h")
19 Pop
20 Jump(3)
21 Pop
22 PushUndef
23 Return
24 MakeFunction("f", entry=3, ["a", "b"])
25 Declare("f")
)js"},
};

// A jump out of try carries its own copy of the finally block. In break_runs_finally, ops 3 and 4
// drop the handler and the finally entry, 5 to 7 are the copied f(), and 8 leaves the loop; the
// block at 14 serves the normal and the throwing path, which end in EndFinally. With nested blocks
// the copies run from the inside out, g() before k(). A jump out of a switch pops one discriminant
// for each switch it leaves. In rest_parameter_keeps_array only b is set to undefined, since doing
// the same for a would lose the argument array.
const GoldenCase MEND_CASES[] = {
    {"break_runs_finally", R"js(for (;;) { try { break; } finally { f(); } })js",
     R"js(
0 ClearCompletion
1 PushFinally(14)
2 PushHandler(11)
3 PopHandler
4 PopFinally
5 Load("f", 0)
6 Call(0, "f")
7 PopCompletion
8 Jump(19)
9 PopHandler
10 Jump(13)
11 SetPendingThrow
12 Jump(13)
13 PopFinally
14 Load("f", 0)
15 Call(0, "f")
16 Pop
17 EndFinally
18 Jump(1)
)js"},
    {"continue_runs_nested_finallies", R"js(while (a) { try { try { continue; } finally { g(); } } catch (e) { h(); } finally { k(); } })js",
     R"js(
0 ClearCompletion
1 Load("a", 0)
2 JumpIfFalse(48)
3 Pop
4 PushFinally(43)
5 PushHandler(30)
6 PushFinally(24)
7 PushHandler(21)
8 PopHandler
9 PopFinally
10 Load("g", 0)
11 Call(0, "g")
12 PopCompletion
13 PopHandler
14 PopFinally
15 Load("k", 0)
16 Call(0, "k")
17 PopCompletion
18 Jump(1)
19 PopHandler
20 Jump(23)
21 SetPendingThrow
22 Jump(23)
23 PopFinally
24 Load("g", 0)
25 Call(0, "g")
26 Pop
27 EndFinally
28 PopHandler
29 Jump(42)
30 PushScope
31 DeclareLet("e")
32 PushHandler(39)
33 Load("h", 0)
34 Call(0, "h")
35 PopCompletion
36 PopHandler
37 PopScope
38 Jump(42)
39 SetPendingThrow
40 PopScope
41 Jump(42)
42 PopFinally
43 Load("k", 0)
44 Call(0, "k")
45 Pop
46 EndFinally
47 Jump(1)
48 Pop
)js"},
    {"continue_pops_discriminant", R"js(for (;;) { switch (x) { case 1: continue; } })js",
     R"js(
0 ClearCompletion
1 ClearCompletion
2 Load("x", 0)
3 Dup
4 PushNum(1)
5 Bin("===")
6 JumpIfFalse(9)
7 Pop
8 Jump(11)
9 Pop
10 Jump(13)
11 Pop
12 Jump(14)
13 Pop
14 Jump(1)
)js"},
    {"break_label_pops_two_discriminants", R"js(L: for (;;) { switch (x) { default: switch (y) { default: break L; } } })js",
     R"js(
0 ClearCompletion
1 ClearCompletion
2 Load("x", 0)
3 Jump(4)
4 ClearCompletion
5 Load("y", 0)
6 Jump(7)
7 Pop
8 Pop
9 Jump(13)
10 Pop
11 Pop
12 Jump(1)
)js"},
    {"labelled_for_of_continue_and_break", R"js(L: for (x of a) { if (x) continue L; break L; })js",
     R"js(
0 LoadOrUndefined("__fe_aiter20", 0)
1 Declare("__fe_aiter20")
2 LoadOrUndefined("__fe_ai20_s", 0)
3 Declare("__fe_ai20_s")
4 LoadOrUndefined("__fe_ai20_a", 0)
5 Declare("__fe_ai20_a")
6 LoadOrUndefined("__fe_ai20_n", 0)
7 Declare("__fe_ai20_n")
8 LoadOrUndefined("__fe_ai20_d", 0)
9 Declare("__fe_ai20_d")
10 LoadOrUndefined("__fe_ai20", 0)
11 Declare("__fe_ai20")
12 LoadOrUndefined("__fe_ael5", 0)
13 Declare("__fe_ael5")
14 LoadOrUndefined("__fe_ai20_c", 0)
15 Declare("__fe_ai20_c")
16 Load("a", 0)
17 Declare("__fe_ai20_s")
18 Load("__forof_open", 0)
19 Load("__fe_ai20_s", 0)
20 Call(1, "__forof_open")
21 Declare("__fe_aiter20")
22 Load("__fe_aiter20", 0)
23 Load("__fe_ai20_s", 0)
24 Bin("===")
25 JumpIfFalse(29)
26 Pop
27 Load("__fe_aiter20", 0)
28 Jump(33)
29 Pop
30 Load("__fe_aiter20", 0)
31 PushNum(4)
32 GetIndex
33 Declare("__fe_ai20_a")
34 PushNum(0)
35 Declare("__fe_ai20_n")
36 PushBool(false)
37 Declare("__fe_ai20_d")
38 PushNum(0)
39 Declare("__fe_ai20")
40 PushFinally(126)
41 PushHandler(110)
42 ClearCompletion
43 Load("__fe_ai20_n", 0)
44 Load("__fe_ai20_a", 0)
45 GetMember("length")
46 Bin("<")
47 JumpIfFalse(49)
48 Jump(62)
49 Pop
50 Load("__forof_step", 0)
51 Load("__fe_aiter20", 0)
52 Call(1, "__forof_step")
53 Store("__fe_ai20", 0)
54 Load("__fe_aiter20", 0)
55 Bin("!==")
56 JumpIfFalse(58)
57 Jump(62)
58 Pop
59 PushBool(true)
60 Store("__fe_ai20_d", 0)
61 Not
62 JumpIfFalse(107)
63 Pop
64 Load("__fe_ai20_n", 0)
65 Load("__fe_ai20_a", 0)
66 GetMember("length")
67 Bin("<")
68 JumpIfFalse(74)
69 Pop
70 Load("__fe_ai20_a", 0)
71 Load("__fe_ai20_n", 0)
72 GetIndex
73 Jump(76)
74 Pop
75 Load("__fe_ai20", 0)
76 Declare("__fe_ael5")
77 Load("__fe_ael5", 0)
78 Store("x", 0)
79 Pop
80 PushUndef
81 PopCompletion
82 ClearCompletion
83 Load("x", 0)
84 JumpIfFalse(87)
85 Pop
86 Jump(88)
87 Pop
88 PopHandler
89 PopFinally
90 Load("__fe_ai20_d", 0)
91 JumpIfFalse(95)
92 Pop
93 PushNum(0)
94 Jump(100)
95 Pop
96 Load("__forof_close", 0)
97 Load("__fe_aiter20", 0)
98 Load("__fe_ai20_n", 0)
99 Call(2, "__forof_close")
100 Declare("__fe_ai20_c")
101 Jump(138)
102 Load("__fe_ai20_n", 0)
103 ToNum(numeric, 1)
104 Store("__fe_ai20_n", 0)
105 Pop
106 Jump(43)
107 Pop
108 PopHandler
109 Jump(125)
110 PushScope
111 DeclareLet("__fe_ai20_e")
112 PushHandler(122)
113 Load("__forof_close", 0)
114 Load("__fe_aiter20", 0)
115 Load("__fe_ai20_n", 0)
116 Load("__fe_ai20_e", 0)
117 Call(3, "__forof_close")
118 PopCompletion
119 PopHandler
120 PopScope
121 Jump(125)
122 SetPendingThrow
123 PopScope
124 Jump(125)
125 PopFinally
126 Load("__fe_ai20_d", 0)
127 JumpIfFalse(131)
128 Pop
129 PushNum(0)
130 Jump(136)
131 Pop
132 Load("__forof_close", 0)
133 Load("__fe_aiter20", 0)
134 Load("__fe_ai20_n", 0)
135 Call(2, "__forof_close")
136 Declare("__fe_ai20_c")
137 EndFinally
)js"},
    {"rest_parameter_keeps_array", R"js(function f(...a) { var a, b; let c; return a })js",
     R"js(
0 LoadOrUndefined("f", 0)
1 Declare("f")
2 Jump(13)
3 PushUndef
4 Declare("b")
5 PushUndef
6 DeclareLet("c")
7 PushUndef
8 DeclareLet("c")
9 Load("a", 0)
10 Return
11 PushUndef
12 Return
13 MakeFunction("f", entry=3, ["\u{0}rest:a"])
14 Declare("f")
)js"},
    {"label_not_taken_by_loop_in_head", R"js(L: while (f(function () { while (b) {} })) { continue L; })js",
     R"js(
0 ClearCompletion
1 Load("f", 0)
2 Jump(10)
3 Load("b", 0)
4 JumpIfFalse(7)
5 Pop
6 Jump(3)
7 Pop
8 PushUndef
9 Return
10 MakeFunction("", entry=3, [])
11 Call(1, "f")
12 JumpIfFalse(16)
13 Pop
14 Jump(1)
15 Jump(1)
16 Pop
)js"},
    {"empty_function", R"js((function () {}))js",
     R"js(
0 Jump(3)
1 PushUndef
2 Return
3 MakeFunction("", entry=1, [])
)js"},
    {"function_hoisting_order", R"js(function o(x) { var x, y; let x2; function x() {} if (a) { function inner() {} } })js",
     R"js(
0 LoadOrUndefined("o", 0)
1 Declare("o")
2 Jump(34)
3 PushUndef
4 Declare("y")
5 PushUndef
6 DeclareLet("x2")
7 PushUndef
8 DeclareLet("inner")
9 Jump(12)
10 PushUndef
11 Return
12 MakeFunction("x", entry=10, [])
13 DeclareLet("x")
14 PushUndef
15 DeclareLet("x2")
16 Load("a", 0)
17 JumpIfFalse(31)
18 Pop
19 PushScope
20 PushUndef
21 DeclareLet("inner")
22 Jump(25)
23 PushUndef
24 Return
25 MakeFunction("inner", entry=23, [])
26 DeclareLet("inner")
27 Load("inner", 0)
28 Declare("inner")
29 PopScope
30 Jump(32)
31 Pop
32 PushUndef
33 Return
34 MakeFunction("o", entry=3, ["x"])
35 Declare("o")
)js"},
};

// Takes a half-open range, so end is never read and an empty table passes without a check. The
// checks are the non-fatal EXPECT kind: a row that fails is reported and the loop goes on, which
// shows in one run how many listings a compiler change has touched.
void check_cases(const GoldenCase* begin, const GoldenCase* end) {
  // Walks by pointer, since the tables have different lengths and a plain array loses its length
  // when passed to a function.
  for (const GoldenCase* c = begin; c != end; ++c) {
    // Lives until the end of this pass of the loop, so it labels the failures below and also one
    // raised inside compile_source. It has to come before the compile for that; without it a
    // failure would give the line in this function but not the row.
    SCOPED_TRACE(c->name);
    // A source that does not parse is reported inside the helper, which then returns an empty
    // chunk. The row goes on with no ops and fails the listing comparison as well, so the parse
    // error is the message to read first. The chunk is kept in a local because the listing and the
    // stack check both read its ops.
    const core_js::vm::Chunk chunk = compiler_test::compile_source(c->source);
    // The added line break matches the one that opens each expected raw string; without it the two
    // would differ at their first character. Adding it also makes the left side a std::string, so
    // the comparison is of text and not of pointers.
    EXPECT_EQ("\n" + core_js::vm::op_listing(chunk.ops), c->listing);
    // Independent of the expected text: a listing updated to match new output can still fail here
    // if the ops do not balance the stack. Paths that meet are the delicate part, as in the
    // conditional row, where both arms must arrive at op 7 with one value.
    auto checked = core_js::vm::verify_stack(chunk.ops);
    // The error is read only when the check failed, because a successful result holds none; the
    // message then explains what the verifier objected to.
    EXPECT_TRUE(checked.has_value()) << (checked ? "" : checked.error());
  }
}

// Rows about the value an expression leaves behind. Most of them end without a PopCompletion,
// because the value of the last expression statement stays on the stack as the result of the
// script.
TEST(CompilerGolden, ExpressionRows) { check_cases(std::begin(EXPRESSION_CASES), std::end(EXPRESSION_CASES)); }
// Rows about control flow, scopes and hoisting. Inside functions the listings differ from script
// code: values are dropped with Pop instead of PopCompletion, and i++ as a statement is the plain
// step, store and pop, with no copy of the old number, since nobody reads it. Jumps there go
// straight to their last target, so a false a in if (a && b) lands on the else branch at op 16.
TEST(CompilerGolden, StatementRows) { check_cases(std::begin(STATEMENT_CASES), std::end(STATEMENT_CASES)); }
// Rows where a jump crosses a try, a switch or a lowered loop, together with the order of hoisting
// inside functions. When one of these changes, follow each exit by hand and count the handlers,
// finally entries, scopes and discriminants it drops: in break_label_pops_two_discriminants the
// break must pop both y and x, at ops 7 and 8, before it leaves for 13.
TEST(CompilerGolden, JumpsOutOfTrySwitchAndLoweredLoops) { check_cases(std::begin(MEND_CASES), std::end(MEND_CASES)); }

}  // namespace
