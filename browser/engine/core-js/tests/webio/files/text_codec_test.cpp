// TextEncoder, TextDecoder, atob and btoa as page scripts see them.
#include <gtest/gtest.h>

#include "page_support.h"

namespace {

using files_test::Case;
using files_test::page_output;

// Prints a string's code units, so results with control characters read plainly.
constexpr const char* CODES = "function codes(s) { return Array.from(s, c => c.charCodeAt(0)).join(','); }\n";

// Whitespace is skipped wherever it stands, including U+00A0, U+3000 and U+2028, and missing or
// surplus padding is accepted. A lone 'Y' carries 6 bits, too few for a byte, so it gives an empty
// string and no error.
TEST(Atob, LenientDecodingAndErrors) {
  // atob() without an argument decodes the text "undefined": its first 8 characters give 6 bytes,
  // and the ninth leaves 6 bits that are dropped.
  const Case cases[] = {
      {"console.log('[' + codes(atob('')) + ']', '[' + codes(atob('====')) + ']')", "[] []"},
      {"console.log(atob('YQ'), atob('YQ=='), atob('YQ====='))", "a a a"},
      {"console.log('[' + atob('Y') + ']', atob('YWJj\\nZA'), atob('Y Q = ='))", "[] abcd a"},
      {"console.log(atob('Y\\u00a0Q\\u3000==\\u2028'))", "a"},
      {"console.log(codes(atob()))", "186,119,94,126,41,222"},
      {"console.log(codes(atob('/w==')), codes(atob('gA')))", "255 128"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_output(std::string(CODES) + c.script), c.expected) << c.script;
  // Leniency ends at data after padding, at the URL-safe characters - and _, and at letters
  // outside ASCII. '=a' is refused although '====' is accepted, because a data character follows
  // the padding.
  for (const char* bad : {"YQ==YQ==", "YQ-", "YQ_", "Y\\u00e9", "=a"}) {
    EXPECT_EQ(page_output(std::string("try { atob('") + bad + "'); } catch (e) { console.log(e.name, e.message); }"),
              "InvalidCharacterError atob: invalid base64")
        << bad;
  }
}

TEST(Btoa, ByteTextOnly) {
  // The character U+00E9 is taken as the single byte E9, not as UTF-8. A missing argument and null
  // are encoded as their names, and the empty result of btoa('') accounts for the trailing space.
  EXPECT_EQ(page_output("console.log(btoa('\\u00e9'), btoa(), btoa(null), btoa(''))"), "6Q== dW5kZWZpbmVk bnVsbA== ");
  EXPECT_EQ(page_output("try { btoa('a\\u20ac'); } catch (e) { console.log(e.name, e.message); }"),
            "InvalidCharacterError btoa: character out of latin1 range");
  // This round trip covers each byte value once. 256 bytes make 86 groups of up to 3, and 86 * 4 =
  // 344 characters.
  EXPECT_EQ(page_output("var s = ''; for (var i = 0; i < 256; i++) s += String.fromCharCode(i);"
                        "console.log(atob(btoa(s)) === s, btoa(s).length)"),
            "true 344");
}

TEST(TextEncoder, Encode) {
  // encode() without an argument gives an empty array, whereas null is encoded as the text "null".
  // The last case calls encode without its object, so the method must not depend on this.
  const Case cases[] = {
      {"var e = new TextEncoder(); console.log(e.encoding, Object.keys(e).join())", "utf-8 encoding,encode"},
      {"var u = new TextEncoder().encode(); console.log(u.length, u instanceof Uint8Array)", "0 true"},
      {"console.log(Array.from(new TextEncoder().encode('\\u20ac')).join())", "226,130,172"},
      {"console.log(Array.from(new TextEncoder().encode(null)).join())", "110,117,108,108"},
      {"var enc = new TextEncoder().encode; console.log(enc('\\u00e9').length)", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_output(c.script), c.expected) << c.script;
}

TEST(TextDecoder, LabelsAndDecoding) {
  // The label is lowered and reported back, but it does not select a decoder: under 'latin1' the
  // byte E9 still decodes as broken UTF-8, 65533. An empty label and 'UNDEFINED' count as utf-8. A
  // plain array of numbers is decoded like bytes, while a string gives empty text.
  const Case cases[] = {
      {"console.log(new TextDecoder().encoding, new TextDecoder('UNDEFINED').encoding, new TextDecoder('UTF8').encoding, "
       "new TextDecoder('').encoding, new TextDecoder('Shift_JIS').encoding)",
       "utf-8 utf-8 utf8 utf-8 shift_jis"},
      {"console.log(codes(new TextDecoder('latin1').decode(new Uint8Array([0xe9]))))", "65533"},
      {"console.log(codes(new TextDecoder().decode(new Uint8Array([0xef, 0xbb, 0xbf, 0x41]))))", "65279,65"},
      {"console.log(codes(new TextDecoder().decode(new Uint8Array([0xc3]))))", "65533"},
      {"console.log(new TextDecoder().decode([104, 105]), '[' + new TextDecoder().decode('hi') + ']', "
       "'[' + new TextDecoder().decode() + ']')",
       "hi [] []"},
      // Maximal subparts: F0 80 is two, E0 A0 (truncated) one, ED A0 80 (a surrogate) three, C0 AF two.
      {"console.log(codes(new TextDecoder().decode(new Uint8Array([0xf0, 0x80, 0x41, 0xe0, 0xa0, 0x42]))))",
       "65533,65533,65,65533,66"},
      {"console.log(codes(new TextDecoder().decode(new Uint8Array([0xed, 0xa0, 0x80, 0xc0, 0xaf]))))",
       "65533,65533,65533,65533,65533"},
      {"console.log(new TextDecoder().decode(new Uint8Array([0x61, 0x62, 0x63]).subarray(1)))", "bc"},
      {"var d = new TextDecoder().decode; console.log(d(new Uint8Array([0x6f, 0x6b])))", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_output(std::string(CODES) + c.script), c.expected) << c.script;
}

}  // namespace
