/*
 * Checks the readers that the conformance runner relies on, using small inputs written inline
 * rather than real test files. The cases cover the tokenizer JSON format with its escapes, the
 * sectioned tree-construction format, fragment contexts and the departures list. Neither the
 * tokenizer nor the tree builder is run here, so a failure points to the reading or printing of
 * test data.
 */
#include <gtest/gtest.h>

#include "departures.h"
#include "html5lib_tokenizer_format.h"
#include "html5lib_tree_format.h"

namespace {

using namespace conformance;

// The first test sets every optional field and the second none, so both the values read and the
// defaults are checked.
TEST(TokenizerFormat, ReadsTokensStatesAndLastStartTag) {
  std::string error;
  auto file = parse_tokenizer_file(R"({"tests": [
    {"description": "all kinds", "input": "x",
     "output": [["DOCTYPE", "html", null, "s", false], ["StartTag", "a", {"z": "1", "b": "2"}],
                ["StartTag", "br", {}, true], ["EndTag", "a"], ["Comment", "c"],
                ["Character", "x"], ["Character", "y"], "ParseError"],
     "initialStates": ["RCDATA state", "RAWTEXT state"], "lastStartTag": "textarea",
     "errors": [{"code": "x", "line": 1, "col": 1}]},
    {"description": "defaults", "input": "", "output": []}
  ]})", error);
  // The tests below index into the result, so a failed parse has to stop here, with the parser's
  // message shown.
  ASSERT_TRUE(file) << error;
  ASSERT_EQ(file->tests.size(), 2u);
  const auto& t = file->tests[0];
  EXPECT_EQ(t.description, "all kinds");
  // Eight entries become six: "ParseError" is dropped and the two Character tokens merge into one.
  ASSERT_EQ(t.output.size(), 6u);
  EXPECT_EQ(t.output[0].kind, TokenRecord::Kind::Doctype);
  EXPECT_EQ(t.output[0].doctype_name, "html");
  // null in the file must come back as an absent value, not as an empty string.
  EXPECT_EQ(t.output[0].public_id, std::nullopt);
  EXPECT_EQ(t.output[0].system_id, "s");
  EXPECT_FALSE(t.output[0].correct);
  // Attributes are kept sorted by name.
  ASSERT_EQ(t.output[1].attrs.size(), 2u);
  EXPECT_EQ(t.output[1].attrs[0].first, "b");
  EXPECT_FALSE(t.output[1].self_closing);
  EXPECT_TRUE(t.output[2].self_closing);
  EXPECT_EQ(t.output[3].kind, TokenRecord::Kind::EndTag);
  EXPECT_EQ(t.output[4].data, "c");
  // Adjacent characters are merged.
  EXPECT_EQ(t.output[5].data, "xy");
  EXPECT_EQ(t.initial_states, (std::vector<std::string>{"RCDATA state", "RAWTEXT state"}));
  EXPECT_EQ(t.last_start_tag, "textarea");
  EXPECT_EQ(file->tests[1].initial_states, std::vector<std::string>{"Data state"});
  EXPECT_EQ(file->tests[1].last_start_tag, std::nullopt);
}

TEST(TokenizerFormat, DoubleEscaped) {
  std::string error;
  auto file = parse_tokenizer_file(R"({"tests": [
    {"description": "d", "doubleEscaped": true, "input": "\\u0000\\uD83D\\uDE00",
     "output": [["Character", "\\uFFFD"], ["StartTag", "\\u0041", {"\\u0062": "\\u0063"}]]}]})",
                                   error);
  ASSERT_TRUE(file) << error;
  const auto& t = file->tests[0];
  // The length is given because the string starts with a NUL, at which a plain literal would end:
  // one byte for it and four for U+1F600.
  EXPECT_EQ(t.input, std::string("\0\xF0\x9F\x98\x80", 5));
  EXPECT_EQ(t.output[0].data, "\xEF\xBF\xBD");
  EXPECT_EQ(t.output[1].name, "A");
  // Shows that attribute names are unescaped as well as values.
  EXPECT_EQ(t.output[1].attrs[0], (std::pair<std::string, std::string>{"b", "c"}));
}

TEST(TokenizerFormat, Unescape) {
  // The expected literal is split because "\xA9b" would be read as one longer hex escape.
  EXPECT_EQ(unescape_u_sequences("a\\u00e9b"), "a\xC3\xA9" "b");
  EXPECT_EQ(unescape_u_sequences("\\uD800x"), "\xED\xA0\x80x");  // lone surrogate kept visible
  // Too few digits, so the text is copied unchanged.
  EXPECT_EQ(unescape_u_sequences("\\u12"), "\\u12");
  EXPECT_EQ(unescape_u_sequences("\\x0041"), "\\x0041");
}

// In turn: broken JSON, an object without a known list, a test without output, and a token of
// unknown kind.
TEST(TokenizerFormat, RejectsMalformedFiles) {
  std::string error;
  EXPECT_FALSE(parse_tokenizer_file("{", error));
  EXPECT_FALSE(parse_tokenizer_file(R"({"other": []})", error));
  EXPECT_FALSE(parse_tokenizer_file(R"({"tests": [{"input": "x"}]})", error));
  EXPECT_FALSE(parse_tokenizer_file(R"({"tests": [{"input": "x", "output": [["Bogus"]]}]})", error));
  EXPECT_FALSE(error.empty());
}

// The quotes inside the attribute value must come out escaped, and the self-closing flag as a
// fourth element.
TEST(TokenizerFormat, Describe) {
  TokenRecord t;
  t.kind = TokenRecord::Kind::StartTag;
  t.name = "a";
  t.attrs = {{"b", "\"1\""}};
  t.self_closing = true;
  EXPECT_EQ(describe(t), R"(["StartTag", "a", {"b": "\"1\""}, true])");
}

// Three tests in one text: one with both error sections, one with a fragment context and scripting
// off, and one with scripting on and a blank line inside its document.
TEST(TreeFormat, ReadsSections) {
  auto tests = parse_tree_file(
      "#data\n<p>One\n\n#errors\n(1,3): expected-doctype\n#new-errors\n(1:1) x\n#document\n| <html>\n|   "
      "<head>\n\n"
      "#data\n<b>\n#errors\n#document-fragment\nsvg path\n#script-off\n#document\n| <svg b>\n\n"
      "#data\nx\n#errors\n#script-on\n#document\n| \"x\n\ny\"\n");
  ASSERT_EQ(tests.size(), 3u);
  EXPECT_EQ(tests[0].line, 1u);
  // The blank line before "#errors" is part of the input, because only the line that ends a whole
  // test is a separator. It shows up as the final newline.
  EXPECT_EQ(tests[0].data, "<p>One\n");
  EXPECT_EQ(tests[0].errors, std::vector<std::string>{"(1,3): expected-doctype"});
  EXPECT_EQ(tests[0].new_errors, std::vector<std::string>{"(1:1) x"});
  // Here the blank line stands before the next "#data", so it is dropped.
  EXPECT_EQ(tests[0].document, "| <html>\n|   <head>");
  EXPECT_EQ(tests[0].fragment_context, std::nullopt);
  EXPECT_EQ(tests[0].scripting, TreeTest::Scripting::Both);
  EXPECT_EQ(tests[1].data, "<b>");
  // A heading followed directly by another one leaves its list empty.
  EXPECT_TRUE(tests[1].errors.empty());
  EXPECT_EQ(tests[1].fragment_context, "svg path");
  EXPECT_EQ(tests[1].scripting, TreeTest::Scripting::Off);
  EXPECT_EQ(tests[1].document, "| <svg b>");
  EXPECT_EQ(tests[2].scripting, TreeTest::Scripting::On);
  // A blank line inside a text node stays.
  EXPECT_EQ(tests[2].document, "| \"x\n\ny\"");
}

// Without a "#data" heading there is no test, whatever other headings appear.
TEST(TreeFormat, EmptyAndHeadless) {
  EXPECT_TRUE(parse_tree_file("").empty());
  EXPECT_TRUE(parse_tree_file("junk\n#document\n").empty());
  // The last line has no newline and must still be read.
  auto tests = parse_tree_file("#data\n#errors\n#document\n| <html>");
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0].data, "");
  EXPECT_EQ(tests[0].document, "| <html>");
}

// The prefix is removed from the name and decides the namespace number.
TEST(TreeFormat, FragmentContext) {
  auto svg = parse_fragment_context("svg path");
  EXPECT_EQ(svg.name, "path");
  EXPECT_EQ(svg.ns, 1);
  auto math = parse_fragment_context("math mi");
  EXPECT_EQ(math.name, "mi");
  EXPECT_EQ(math.ns, 2);
  auto html = parse_fragment_context("td");
  EXPECT_EQ(html.name, "td");
  EXPECT_EQ(html.ns, 0);
}

// The description may contain the separator itself: the file is expected to end at the first one
// and the reason to start after the last. The comment, the blank line and the carriage return must
// leave no trace.
TEST(Departures, Parse) {
  std::string error;
  auto list = parse_departures(
      "# comment\n\ntokenizer/test3.test | a | b | c | reason text\r\nx.test | d | r\n", error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].file, "tokenizer/test3.test");
  EXPECT_EQ((*list)[0].description, "a | b | c");
  EXPECT_EQ((*list)[0].reason, "reason text");
  EXPECT_NE(find_departure(*list, "x.test", "d"), nullptr);
  EXPECT_EQ(find_departure(*list, "x.test", "e"), nullptr);
  // Two fields are too few, and in the next line the description is empty; both must be refused.
  EXPECT_FALSE(parse_departures("only | two\n", error));
  EXPECT_FALSE(parse_departures("a |  | c\n", error));
}

}  // namespace
