/*
 * Tests the tokenizer by turning token lists into short strings and comparing them. A table of
 * named cases covers whole documents through run(), while the later tests start the tokenizer as a
 * fragment or in a chosen state. The robustness tests check rules that hold for every input: one
 * Eof at the end, no empty character tokens and no two in a row. They also feed very large and
 * random inputs, so a hang or a quadratic step shows up as a slow test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core_base/utf8.h"

#include "core_html/tokenizer.h"

namespace {

using namespace core_html::tokenizer;

// Compact text form of a token list: one item per token, joined by " | ".
// Doctype: D(name,public,system,quirks) with "-" for a missing value;
// StartTag: <name a="v"/>; EndTag: </name>; Comment: !{text}; Character: "text".
std::string dump(const std::vector<Token>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    // The separator goes before each item but the first, so the result never ends in one.
    if (!out.empty()) out += " | ";
    if (auto* d = std::get_if<Doctype>(&t)) {
      auto opt = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
      out += "D(" + opt(d->name) + "," + opt(d->public_id) + "," + opt(d->system_id) + "," +
             (d->force_quirks ? "q" : "nq") + ")";
    } else if (auto* s = std::get_if<StartTag>(&t)) {
      out += "<" + s->name;
      for (const auto& a : s->attrs) out += " " + a.name + "=\"" + a.value + "\"";
      out += s->self_closing ? "/>" : ">";
    } else if (auto* e = std::get_if<EndTag>(&t)) {
      out += "</" + e->name + ">";
    } else if (auto* c = std::get_if<Comment>(&t)) {
      out += "!{" + c->text + "}";
    } else if (auto* ch = std::get_if<Character>(&t)) {
      out += "\"" + ch->text + "\"";
    } else {
      // Reached for whatever the branches above do not match, so a new token kind would be printed
      // as EOF until it gets its own branch.
      out += "EOF";
    }
  }
  return out;
}

// Tokenizes with the default document settings. The cases rely on these including tracking and
// scripting: title switches to RCDATA and noscript content is raw text.
std::string run(std::string_view input) { return dump(tokenize(input)); }

struct TokenCase {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this overload by its name and prints the case name on failure, in place of a
// dump of the raw strings.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class DocumentTokenizing : public ::testing::TestWithParam<TokenCase> {};

// Some cases pin rules that are easy to break. Foreign depth counts tags without pairing them:
// after <svg><math></svg> one is still open, so CDATA is recognised. Tags cut off by the end of
// input vanish, while unfinished comments and doctypes are still emitted. In a script, an inner
// <script> after <!-- makes the first </script> part of the text.
TEST_P(DocumentTokenizing, ProducesTokens) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(run(c.input), c.expected) << c.name;
}

// Strings holding a NUL pass their length, because a plain literal would end at it: the quoted a,
// NUL, b take 5 bytes, the separator 3 and EOF 3, giving 11. Literals are split after a hex escape
// when the next character is itself a hex digit, as in "a\xff" "b", or the escape would swallow
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentTokenizing,
    ::testing::Values(
        TokenCase{"empty", "", "EOF"},
        TokenCase{"newlines", "a\r\nb\rc\n\rd", "\"a\nb\nc\n\nd\" | EOF"},
        TokenCase{"invalid utf8", "a\xff" "b\xe2\x82", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\" | EOF"},
        TokenCase{"leading bom kept", "\xEF\xBB\xBFx", "\"\xEF\xBB\xBFx\" | EOF"},
        TokenCase{"nul in data passes", std::string("a\0b", 3), std::string("\"a\0b\" | EOF", 11)},
        TokenCase{"title is rcdata", "<title><b>x</b>&amp;</title>",
             "<title> | \"<b>x</b>&\" | </title> | EOF"},
        TokenCase{"textarea is rcdata", "<textarea></TEXTAREA >", "<textarea> | </textarea> | EOF"},
        TokenCase{"style is rawtext", "<style>&amp;<b></style>", "<style> | \"&amp;<b>\" | </style> | EOF"},
        TokenCase{"self-closing script stays markup", "<script/><b>", "<script/> | <b> | EOF"},
        TokenCase{"script data", "<script>a<b>&amp;</script>", "<script> | \"a<b>&amp;\" | </script> | EOF"},
        TokenCase{"script escaped", "<script><!--<script></script>--></script>x",
             "<script> | \"<!--<script></script>-->\" | </script> | \"x\" | EOF"},
        TokenCase{"plaintext never ends", "<plaintext></plaintext><b>", "<plaintext> | \"</plaintext><b>\" | EOF"},
        TokenCase{"noscript with scripting", "<noscript><b></noscript>", "<noscript> | \"<b>\" | </noscript> | EOF"},
        TokenCase{"style in svg is data", "<svg><style>&amp;</style></svg>",
             "<svg> | <style> | \"&\" | </style> | </svg> | EOF"},
        TokenCase{"style in svg title switches", "<svg><title><style><b></style></title></svg>",
             "<svg> | <title> | <style> | \"<b>\" | </style> | </title> | </svg> | EOF"},
        TokenCase{"title in svg is data", "<svg><title><b>", "<svg> | <title> | <b> | EOF"},
        TokenCase{"cdata in svg", "<svg><![CDATA[a<b>]]]></svg>", "<svg> | \"a<b>]\" | </svg> | EOF"},
        TokenCase{"cdata in html", "<![CDATA[a<b>]]>", "!{[CDATA[a<b} | \"]]>\" | EOF"},
        TokenCase{"cdata after self-closing svg", "<svg/><![CDATA[x]]>", "<svg/> | !{[CDATA[x]]} | EOF"},
        TokenCase{"cdata in foreignobject", "<svg><foreignObject><![CDATA[x]]>",
             "<svg> | <foreignobject> | !{[CDATA[x]]} | EOF"},
        TokenCase{"counters count tags", "<svg><math></svg><![CDATA[x]]>",
             "<svg> | <math> | </svg> | \"x\" | EOF"},
        TokenCase{"foreign depth back to zero", "<svg></svg><![CDATA[x]]>", "<svg> | </svg> | !{[CDATA[x]]} | EOF"},
        TokenCase{"stray svg end tag", "</svg><![CDATA[x]]>", "</svg> | !{[CDATA[x]]} | EOF"},
        TokenCase{"duplicate attributes", "<a b=1 b=2 B=3 c>", "<a b=\"1\" c=\"\"> | EOF"},
        TokenCase{"end tag attributes dropped", "</a b=1 c/>", "</a> | EOF"},
        TokenCase{"eof in attribute", "x<a b=\"1", "\"x\" | EOF"},
        TokenCase{"eof in tag name", "x<ab", "\"x\" | EOF"},
        TokenCase{"eof after lt", "x<", "\"x<\" | EOF"},
        TokenCase{"eof after end tag open", "x</", "\"x</\" | EOF"},
        TokenCase{"eof in rcdata end tag", "<title>a</tit", "<title> | \"a</tit\" | EOF"},
        TokenCase{"eof in comment", "<!--abc", "!{abc} | EOF"},
        TokenCase{"eof in bogus comment", "<?abc", "!{?abc} | EOF"},
        TokenCase{"eof in doctype", "<!DOCTYPE html", "D(html,-,-,q) | EOF"},
        TokenCase{"eof in bogus doctype", "<!DOCTYPE html x", "D(html,-,-,q) | EOF"},
        TokenCase{"doctype full", "<!doctype HTML PUBLIC \"-//W3C\" 'x.dtd'>", "D(html,-//W3C,x.dtd,nq) | EOF"},
        TokenCase{"doctype system", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">",
             "D(html,-,about:legacy-compat,nq) | EOF"},
        TokenCase{"doctype no name", "<!DOCTYPE>", "D(-,-,-,q) | EOF"},
        TokenCase{"comments", "<!---->a<!-- x -- y --!>b<!-->", "!{} | \"a\" | !{ x -- y } | \"b\" | !{} | EOF"},
        TokenCase{"nested comment", "<!-- <!-- x -->", "!{ <!-- x } | EOF"},
        TokenCase{"lt not a tag", "a < b <3", "\"a < b <3\" | EOF"},
        TokenCase{"end tag with no name", "a</>b", "\"ab\" | EOF"},
        TokenCase{"character runs coalesce", "a&amp;b&#65;c", "\"a&bAc\" | EOF"},
        TokenCase{"upper-case names lowered", "<DIV ID=X></DIV>", "<div id=\"X\"> | </div> | EOF"},
        TokenCase{"nul in tag name", std::string("<a\0>", 4), "<a\xEF\xBF\xBD> | EOF"},
        TokenCase{"unquoted attribute refs", "<a href=x&amp;y&ampz>", "<a href=\"x&y&ampz\"> | EOF"},
        // Characters of two to four bytes where a state looks at one
        // character and hands it back, and in the runs taken whole.
        TokenCase{"multibyte after lt", "a<\xC3\xA9" "b<\xF0\x9F\x98\x80", "\"a<\xC3\xA9" "b<\xF0\x9F\x98\x80\" | EOF"},
        TokenCase{"multibyte in names and values",
             "<d\xC3\x89V \xE2\x82\xACX=\xC3\x89 y='\xE2\x82\xAC'>\xC3\xA9</d\xC3\x89v>",
             "<d\xC3\x89v \xE2\x82\xACx=\"\xC3\x89\" y=\"\xE2\x82\xAC\"> | \"\xC3\xA9\" | </d\xC3\x89v> | EOF"},
        TokenCase{"multibyte after end tag open", "<title></\xC3\xA9</title>",
             "<title> | \"</\xC3\xA9\" | </title> | EOF"},
        TokenCase{"multibyte after amp", "&\xC3\xA9&#\xC3\xA9", "\"&\xC3\xA9&#\xC3\xA9\" | EOF"},
        TokenCase{"multibyte in comment", "<!--\xC3\xA9-\xC3\xA9--\xC3\xA9-->", "!{\xC3\xA9-\xC3\xA9--\xC3\xA9} | EOF"},
        TokenCase{"invalid bytes and cr in markup", "<a b='\xff\r\n'>\r\xC3", "<a b=\"\xEF\xBF\xBD\n\"> | \"\n\xEF\xBF\xBD\" | EOF"}),
    [](const ::testing::TestParamInfo<TokenCase>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "title is
      // rcdata" becomes title_is_rcdata. Two names that differ only in punctuation would collide,
      // and the suite needs them unique.
      std::string n = info.param.name;
      for (char& ch : n) {
        // The cast matters: isalnum is undefined for the negative values a plain char may hold.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

std::string run_fragment(std::string_view input, std::string_view context, ContextNamespace ns) {
  // Scripting is on, which is why a noscript context reads its content as raw text.
  return dump(Tokenizer::new_fragment(input, context, ns, Scripting::On).tokenize());
}

TEST(FragmentTokenizer, InitialStateFollowsContext) {
  EXPECT_EQ(run_fragment("<b></textarea>", "textarea", ContextNamespace::Html), "\"<b></textarea>\" | EOF");
  // The context name is matched without regard to case for HTML. References are decoded in title
  // but not in style, which is the difference between RCDATA and raw text.
  EXPECT_EQ(run_fragment("&amp;</title>", "TITLE", ContextNamespace::Html), "\"&</title>\" | EOF");
  EXPECT_EQ(run_fragment("&amp;<b>", "style", ContextNamespace::Html), "\"&amp;<b>\" | EOF");
  EXPECT_EQ(run_fragment("<b>", "noscript", ContextNamespace::Html), "\"<b>\" | EOF");
  EXPECT_EQ(run_fragment("a<!--b", "script", ContextNamespace::Html), "\"a<!--b\" | EOF");
  EXPECT_EQ(run_fragment("</plaintext>", "plaintext", ContextNamespace::Html), "\"</plaintext>\" | EOF");
  EXPECT_EQ(run_fragment("<b>", "div", ContextNamespace::Html), "<b> | EOF");
  // No start tag is ever emitted in RCDATA, so no end tag becomes appropriate.
  EXPECT_EQ(run_fragment("</textarea><textarea>x</textarea>y", "textarea", ContextNamespace::Html),
            "\"</textarea><textarea>x</textarea>y\" | EOF");
}

TEST(FragmentTokenizer, ForeignContexts) {
  // A foreign context counts as being inside foreign content from the start, so CDATA becomes text
  // and a style element does not switch to raw text.
  EXPECT_EQ(run_fragment("<![CDATA[x]]>", "svg", ContextNamespace::Foreign), "\"x\" | EOF");
  EXPECT_EQ(run_fragment("<style>&amp;", "svg", ContextNamespace::Foreign), "<style> | \"&\" | EOF");
  EXPECT_EQ(run_fragment("<style>&amp;", "foreignobject", ContextNamespace::Foreign), "<style> | \"&amp;\" | EOF");
  // The mixed-case spelling is not an integration point.
  EXPECT_EQ(run_fragment("<style>&amp;", "foreignObject", ContextNamespace::Foreign), "<style> | \"&\" | EOF");
  EXPECT_EQ(run_fragment("<style>&amp;", "annotation-xml", ContextNamespace::Foreign), "<style> | \"&amp;\" | EOF");
}

TEST(BuildTokenizer, InitialStateAndLastStartTag) {
  // Tracking is off, so the state passed in and the last start tag alone decide how the input is
  // read.
  auto run_state = [](std::string_view in, std::uint8_t st, std::optional<std::string> last) {
    return dump(Tokenizer::build(in, st, std::move(last), Tracking::Off, Scripting::On).tokenize());
  };
  // An end tag leaves raw text only if it matches the last start tag. With none given, </xmp> is
  // text; with "xmp" it ends the run, in any letter case and with its attributes dropped.
  EXPECT_EQ(run_state("a</xmp>b", STATE_RAWTEXT, std::nullopt), "\"a</xmp>b\" | EOF");
  EXPECT_EQ(run_state("a</xmp>b", STATE_RAWTEXT, "xmp"), "\"a\" | </xmp> | \"b\" | EOF");
  EXPECT_EQ(run_state("a</XMP x=1/>b", STATE_RAWTEXT, "xmp"), "\"a\" | </xmp> | \"b\" | EOF");
  // A string_view made from this literal stops at the NUL and is empty, so only Eof comes out. The
  // next check passes a length of 1 and really feeds one NUL, which becomes U+FFFD.
  EXPECT_EQ(run_state("\0", STATE_PLAINTEXT, std::nullopt), "EOF");
  EXPECT_EQ(run_state(std::string("\0", 1), STATE_PLAINTEXT, std::nullopt), "\"\xEF\xBF\xBD\" | EOF");
  // Without tracking nothing switches.
  EXPECT_EQ(run_state("<title><b>", STATE_DATA, std::nullopt), "<title> | <b> | EOF");
  // States outside the text states fall back to data.
  EXPECT_EQ(run_state("<b>", 77, std::nullopt), "<b> | EOF");
}

TEST(TokenizerRobustness, EveryInputEndsWithOneEof) {
  // Each input stops in the middle of a construct, so end of input is reached from many different
  // states.
  const char* inputs[] = {"<", "</", "<!", "<!-", "<!--", "<!--->", "<!DOCTYPE", "<a", "<a ", "<a b",
                          "<a b=", "<a b='", "&", "&#", "&#x", "&#x1", "&am", "<script><!--<script>",
                          "<svg><![CDATA[", "<svg><![CDATA[]", "<svg><![CDATA[]]"};
  for (const char* in : inputs) {
    auto tokens = tokenize(in);
    ASSERT_FALSE(tokens.empty()) << in;
    EXPECT_TRUE(std::holds_alternative<Eof>(tokens.back())) << in;
    std::size_t eofs = 0;
    bool prev_char = false;
    for (const auto& t : tokens) {
      // Adds 1 for each Eof. Together with the check on the last token, a total of 1 proves there
      // is none earlier.
      eofs += std::holds_alternative<Eof>(t);
      bool is_char = std::holds_alternative<Character>(t);
      // Adjacent text must be merged into one token, even where the tokenizer backs out of a
      // failed construct such as "&#x".
      EXPECT_FALSE(is_char && prev_char) << in;
      if (is_char) {
        EXPECT_FALSE(std::get<Character>(t).text.empty()) << in;
      }
      prev_char = is_char;
    }
    EXPECT_EQ(eofs, 1u) << in;
  }
}

TEST(TokenizerRobustness, HostileInputsFinish) {
  // Many attributes, all duplicates but the first.
  std::string many = "<a";
  // The names run from x0 to x49999 and then repeat, so half the attributes are duplicates. A
  // linear search for each new name would need billions of comparisons.
  for (int i = 0; i < 100000; ++i) many += " x" + std::to_string(i % 50000) + "=1";
  many += ">";
  auto tokens = tokenize(many);
  // The start tag and Eof. This is fatal because tokens[0] is read below.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(std::get<StartTag>(tokens[0]).attrs.size(), 50000u);
  EXPECT_EQ(std::get<StartTag>(tokens[0]).attrs.front().name, "x0");

  // Deep nesting of foreign and raw-text tags is just counting.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<svg><title>";
  // Each ampersand starts a reference that fails at once. Handling must not rescan the rest of the
  // run for each one.
  deep += std::string(100000, '&');
  EXPECT_TRUE(std::holds_alternative<Eof>(tokenize(deep).back()));

  std::string refs;
  // The name lacks its last letter, so matching fails only after a long common prefix, and the
  // number is too large for 32 bits. Both are repeated 20000 times to expose costly backtracking.
  for (int i = 0; i < 20000; ++i) refs += "&CounterClockwiseContourIntegra&#99999999999999";
  EXPECT_TRUE(std::holds_alternative<Eof>(tokenize(refs).back()));
}

TEST(TokenizerRobustness, RandomMarkupKeepsInvariants) {
  // Pieces chosen to reach every state: tag and comment syntax, references,
  // raw-text and foreign tags, CDATA, NUL, CR and invalid UTF-8.
  const std::vector<std::string> pieces = {
      "<", ">", "/", "!", "-", "--", "?", "=", "\"", "'", "`", "&", "#", "x", ";", "a", "Z", "9", " ",
      "\n", "\r", std::string(1, '\0'), "\xff", "\xe2\x82", "\xC3\xA9", "[CDATA[", "]]", "]",
      "DOCTYPE", "PUBLIC", "SYSTEM", "script", "<script>", "</script>", "<!--", "-->", "<svg>", "</svg>",
      "<math>", "<title>", "</title>", "<textarea>", "<style>", "<plaintext>", "<noscript>",
      "<foreignObject>", "</foreignObject>", "&amp", "&notit", "&#x", "&#", "amp", "lt;"};
  // The fixed seed makes a failure repeatable with the same standard library. The distributions
  // may give other sequences with another one.
  std::mt19937 rng(12345);
  // Both bounds are inclusive, hence the size minus one. A length of 0 is allowed below, so empty
  // input is covered too.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> len(0, 60);
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    for (int i = len(rng); i > 0; --i) in += pieces[pick(rng)];
    // The same input is read as a document, as a foreign fragment and from a fixed starting state,
    // since the rules must hold for each.
    std::vector<std::vector<Token>> runs;
    runs.push_back(tokenize(in));
    runs.push_back(Tokenizer::new_fragment(in, "svg", ContextNamespace::Foreign, Scripting::On).tokenize());
    // Cycles through starting states 0 to 4. Naming script as the last start tag lets the
    // </script> piece end a text state.
    runs.push_back(Tokenizer::build(in, static_cast<std::uint8_t>(round % 5), "script", Tracking::Off,
                                      Scripting::On).tokenize());
    for (const auto& tokens : runs) {
      ASSERT_FALSE(tokens.empty());
      ASSERT_TRUE(std::holds_alternative<Eof>(tokens.back())) << in;
      // Stops before the last token, which was checked above, so tokens[i + 1] always exists and
      // any Eof seen here is out of place.
      for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        ASSERT_FALSE(std::holds_alternative<Eof>(tokens[i])) << in;
        if (auto* c = std::get_if<Character>(&tokens[i])) {
          ASSERT_FALSE(c->text.empty()) << in;
          ASSERT_FALSE(std::holds_alternative<Character>(tokens[i + 1])) << in;
          // Holds even though some pieces are broken UTF-8, because invalid bytes are replaced
          // before they reach a token.
          ASSERT_TRUE(core_base::is_valid_utf8(c->text)) << in;
        }
        if (auto* t = std::get_if<StartTag>(&tokens[i])) {
          ASSERT_FALSE(t->name.empty()) << in;
          for (std::size_t a = 0; a < t->attrs.size(); ++a) {
            // Compares every pair, as a repeated attribute name must have been dropped. The inputs
            // have at most 60 pieces, so this stays cheap.
            for (std::size_t b = a + 1; b < t->attrs.size(); ++b) ASSERT_NE(t->attrs[a].name, t->attrs[b].name);
          }
        }
      }
    }
  }
}

}  // namespace
