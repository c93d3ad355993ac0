/*
 * Runs the HTTP/1 code over byte strings in memory, with no socket: building requests, parsing
 * responses, and undoing chunk framing and content codings. The parse tests feed whole responses
 * through parse_response, which cuts the body by length or chunks and then decodes its coding,
 * while the chunked, gzip and coding tests call those inner steps directly with hand-built bytes.
 * Failures are compared by their error text, so the wording of those messages is part of what is
 * pinned here. The tests share only a fixed URL and can run in any order.
 */
#include "core_net/http1.h"

#include <gtest/gtest.h>

#include "core_net/response.h"

namespace {

using core_net::Bytes;

// A literal becomes a string_view that ends at its first zero byte, so input holding zeros has to
// be built as Bytes instead.
Bytes http1_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
const core_url::Url URL = *core_url::Url::parse("http://h.test/");

TEST(Http1Request, GetFormWithRefererRules) {
  const std::string head = "GET /p?q HTTP/1.1\r\nHost: h.test\r\nUser-Agent: " + std::string(core_net::USER_AGENT) +
                           "\r\nAccept: text/html\r\nAccept-Language: en-US,en;q=0.9\r\n"
                           "Accept-Encoding: gzip, deflate, br\r\n";
  struct Case {
    std::optional<std::string_view> referer;
    std::string middle;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"null", ""},
      {"http://r.test/", "Referer: http://r.test//\r\nSec-Fetch-Dest: image\r\nSec-Fetch-Mode: no-cors\r\n"
                         "Sec-Fetch-Site: cross-site\r\n"},
  };
  for (const Case& c : cases) {
    auto built = core_net::build_get_request({"/p?q", "h.test", "text/html", c.referer, "a=1", "\"e\"", "d"});
    ASSERT_TRUE(built);
    EXPECT_EQ(text(*built), head + c.middle +
                                "Cookie: a=1\r\nIf-None-Match: \"e\"\r\nIf-Modified-Since: d\r\n"
                                "Connection: keep-alive\r\n\r\n");
  }
}

TEST(Http1Request, GeneralFormWithoutBodyHasNoContentLength) {
  // The caller's Host and User-Agent must be dropped because the builder writes its own; keeping
  // both would send each header twice.
  auto built = core_net::build_request("GET", "/", "h.test", std::nullopt, {{"Host", "x"}, {"User-Agent", "x"}},
                                       std::nullopt);
  ASSERT_TRUE(built);
  EXPECT_EQ(text(*built).find("Content-Length"), std::string::npos);
  EXPECT_EQ(text(*built).find("Host: x"), std::string::npos);
  EXPECT_EQ(text(*built).find("User-Agent: x"), std::string::npos);
}

TEST(Http1Request, RefusesSmuggling) {
  // Each input would change how the request is split into lines or fields: a space inside the
  // method, a line feed in a value, a colon in a name. The message shows the refused text escaped,
  // so the line feed appears as \n.
  EXPECT_EQ(core_net::build_request("G T", "/", "h", std::nullopt, {}, std::nullopt).error(), "bad method \"G T\"");
  EXPECT_EQ(core_net::build_request("GET", "/", "h", std::nullopt, {{"A", "b\nc"}}, std::nullopt).error(),
            "bad header value \"b\\nc\"");
  EXPECT_EQ(core_net::build_request("GET", "/", "h", std::nullopt, {{"A:", "b"}}, std::nullopt).error(),
            "bad header name \"A:\"");
  // The short GET form applies the same rule to its own fields: here the Accept value, and below
  // it the If-None-Match value, where a lone carriage return is enough to be refused.
  EXPECT_FALSE(core_net::build_get_request({"/", "h", "a\r\nb", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(core_net::build_get_request({"/", "h", "a", std::nullopt, std::nullopt, "x\r", std::nullopt}));
}

TEST(Http1Parse, StatusHeadersAndLengthCut) {
  // A lenient parse: the plus sign before 200 is accepted, blanks around the name and value are
  // trimmed, and the line without a colon is skipped. That leaves four headers, since both
  // content-type lines are kept.
  auto r = core_net::parse_response(http1_bytes("HTTP/1.1 +200 OK\r\n Name : v \r\nno colon\r\nContent-Length: 3\r\n"
                                          "content-type: a\r\nContent-Type: b\r\n\r\nabcdef"),
                                    URL);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ASSERT_EQ(r->headers.size(), 4u);
  EXPECT_EQ(r->headers[0], (std::pair<std::string, std::string>{"Name", "v"}));
  // Lookup ignores case and returns the first match, so "a" wins over the later "b".
  EXPECT_EQ(r->header("CONTENT-TYPE"), "a");
  EXPECT_EQ(text(r->body), "abc");
  EXPECT_FALSE(r->incomplete);
  // Ten bytes are promised and six arrive: the body keeps the six and is marked incomplete instead
  // of failing. With a length of 3, as above, the surplus "def" is dropped and the body counts as
  // complete.
  auto longer = core_net::parse_response(http1_bytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcdef"), URL);
  EXPECT_EQ(text(longer->body), "abcdef");
  EXPECT_TRUE(longer->incomplete);
}

TEST(Http1Parse, Errors) {
  EXPECT_EQ(core_net::parse_response(http1_bytes("HTTP/1.1 200 OK\r\n"), URL).error(), "no header terminator");
  EXPECT_EQ(core_net::parse_response(http1_bytes("abc"), URL).error(), "no header terminator");
  EXPECT_EQ(core_net::parse_response(http1_bytes("HTTP/1.1 OK\t\r\n\r\n"), URL).error(), "bad status line \"HTTP/1.1 OK\\t\"");
  // 65536 is the first number that does not fit in 16 bits, so the status must be refused and not
  // wrap to 0.
  EXPECT_EQ(core_net::parse_response(http1_bytes("HTTP/1.1 65536 X\r\n\r\n"), URL).error(),
            "bad status line \"HTTP/1.1 65536 X\"");
}

TEST(Http1Parse, ChunkedWinsOverLengthAndSeveralCodingsStayRaw) {
  // If the length were used, the body would be the single byte "3" from the chunk framing. The
  // coding name also matches in mixed case.
  auto r = core_net::parse_response(
      http1_bytes("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"), URL);
  ASSERT_TRUE(r);
  EXPECT_EQ(text(r->body), "abc");
  auto coded = core_net::parse_response(http1_bytes("HTTP/1.1 200 OK\r\nContent-Encoding: gzip, br\r\n\r\nraw"), URL);
  EXPECT_EQ(text(coded->body), "raw");
  auto unknown = core_net::parse_response(http1_bytes("HTTP/1.1 200 OK\r\nContent-Encoding: zstd\r\n\r\nraw"), URL);
  EXPECT_EQ(text(unknown->body), "raw");
}

// The held bytes are turned into the body in place: the header block and the
// chunk framing move out of the one buffer. Both forms give the same response.
TEST(Http1Parse, HeldBytesAndAViewGiveTheSameResponse) {
  const std::string_view cases[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef",
      "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
      "HTTP/1.1 200 OK\r\n\r\nuntil the end",
      "HTTP/1.1 204 No Content\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n3;x=1\r\ncde\r\n1\r\nf\r\n0\r\nT: v\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nA\r\ncdef",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab",
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8b",
      "HTTP/1.1 200 OK\r\n",
  };
  // The span leaves the held bytes untouched, while the temporary copy can be consumed. Every case
  // must agree on success first, then on the error text or on all parts of the response.
  for (std::string_view raw : cases) {
    const Bytes held = http1_bytes(raw);
    auto viewed = core_net::parse_response(std::span<const std::uint8_t>(held), URL);
    auto owned = core_net::parse_response(Bytes(held), URL);
    ASSERT_EQ(viewed.has_value(), owned.has_value()) << raw;
    if (!viewed) {
      EXPECT_EQ(viewed.error(), owned.error()) << raw;
      continue;
    }
    EXPECT_EQ(owned->status, viewed->status) << raw;
    EXPECT_EQ(text(owned->body), text(viewed->body)) << raw;
    EXPECT_EQ(owned->incomplete, viewed->incomplete) << raw;
    EXPECT_EQ(owned->headers, viewed->headers) << raw;
  }
  // This and the next check pick cases by index, so new entries belong after them. Here chunks of
  // 2, 3 and 1 bytes join to "abcdef", with the extension and the trailer left out.
  auto chunks = core_net::parse_response(http1_bytes(cases[4]), URL);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(text(chunks->body), "abcdef");
  // The size line A promises ten bytes but only "cdef" follows, so the body is "ab" plus those
  // four and is marked incomplete.
  auto cut = core_net::parse_response(http1_bytes(cases[5]), URL);
  ASSERT_TRUE(cut);
  EXPECT_EQ(text(cut->body), "abcdef");
  EXPECT_TRUE(cut->incomplete);
}

TEST(Http1Chunked, Table) {
  struct Case {
    std::string_view in;
    std::optional<std::string> out;
    std::string error;
    bool cut = false;
  };
  // Data that ends inside a chunk is a cut, not an error: size A with four bytes returns "abcd".
  // Data that ends where a size line is due is an error, even after a whole chunk. A leading plus
  // is accepted but a minus is not, and 10000000000000000 in hex is 2 to the 64th, one past the
  // largest 64-bit size.
  const Case cases[] = {
      {"3\r\nabc\r\n0\r\n\r\n", "abc", ""},
      {"3;ext=1\r\nabc\r\n0\r\nTrailer: x\r\n\r\n", "abc", ""},
      {"+3\r\nabc\r\n0\r\n\r\n", "abc", ""},
      {"A\r\nabcd", "abcd", "", true},
      {"3\r\nabc\r\n", std::nullopt, "chunk size line missing"},
      {"3\r\nabc", std::nullopt, "chunk size line missing"},
      {"x", std::nullopt, "chunk size line missing"},
      {"3", std::nullopt, "chunk size line missing"},
      {"zz \r\nabc", std::nullopt, "bad chunk size \"zz \""},
      {"-3\r\nabc", std::nullopt, "bad chunk size \"-3\""},
      {"+\r\n", std::nullopt, "bad chunk size \"+\""},
      {"10000000000000000\r\n", std::nullopt, "bad chunk size \"10000000000000000\""},
  };
  for (const Case& c : cases) {
    auto got = core_net::decode_chunked_framed(http1_bytes(c.in));
    if (c.out) {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(text(got->bytes), *c.out) << c.in;
      EXPECT_EQ(got->cut, c.cut) << c.in;
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error(), c.error) << c.in;
    }
  }
}

TEST(Http1Gzip, HeaderFlags) {
  Bytes base = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  Bytes tail(8, 0);
  // Lays out a gzip member: the ten fixed header bytes with the given flags, the optional header
  // fields, three payload bytes and an eight-byte trailer. With no extra fields that is 21 bytes,
  // and the payload is the half-open range 10 to 13.
  auto with = [&](std::uint8_t flags, Bytes extra) {
    Bytes out = base;
    out[3] = flags;
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), {1, 2, 3});
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  EXPECT_EQ(core_net::gzip_deflate_range(with(0, {})), (std::pair<std::size_t, std::size_t>{10, 13}));
  EXPECT_EQ(core_net::gzip_deflate_range(with(8, {'n', 0})), (std::pair<std::size_t, std::size_t>{12, 15}));
  // The optional fields follow in the order gzip fixes: a two-byte little-endian length of 1 with
  // its byte 'x', the comment "c" with its zero, then two header checksum bytes. Those seven bytes
  // move the payload from 10 to 17.
  EXPECT_EQ(core_net::gzip_deflate_range(with(4 | 16 | 2, {1, 0, 'x', 'c', 0, 9, 9})),
            (std::pair<std::size_t, std::size_t>{17, 20}));
  // The name has no zero of its own, so the first one found is in the trailer at index 15. The
  // payload would then start at 16, past its end at 15.
  EXPECT_FALSE(core_net::gzip_deflate_range(with(8, {'n', 'o'})));
  // A ten-byte header and an eight-byte trailer need at least 18 bytes, so 17 are too few.
  EXPECT_FALSE(core_net::gzip_deflate_range(Bytes(17, 0x1F)));
  Bytes wrong_method = with(0, {});
  wrong_method[2] = 7;
  EXPECT_FALSE(core_net::gzip_deflate_range(wrong_method));
  // The extra field claims 65535 bytes, far past the end of the buffer.
  EXPECT_FALSE(core_net::gzip_deflate_range(with(4, {0xFF, 0xFF})));
  // A gzip body too short for its header fails the response, never passes as the body.
  auto raw = core_net::parse_response(http1_bytes("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8b"), URL);
  EXPECT_EQ(raw.error(), "content decoding failed (gzip): bad gzip header");
}

TEST(Http1Coding, EachCodingDecodesAndBadDataFailsTheResponse) {
  const Bytes stored = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};  // one stored DEFLATE block
  Bytes gzip = {0x1F, 0x8B, 8, 8, 0, 0, 0, 0, 0, 3, 'n', 0};
  gzip.insert(gzip.end(), stored.begin(), stored.end());
  gzip.insert(gzip.end(), {0xC2, 0x41, 0x24, 0x35, 3, 0, 0, 0});  // CRC-32 and length of "abc"
  Bytes zlib = {0x78, 0x01};
  zlib.insert(zlib.end(), stored.begin(), stored.end());
  // These four bytes stand where zlib keeps its Adler-32. Zero is not the sum of "abc", yet the
  // decode below is expected to succeed.
  zlib.insert(zlib.end(), 4, 0);
  const Bytes br = {11, 1, 128, 'a', 'b', 'c', 3};
  struct Case {
    std::string_view coding;
    Bytes data;
  };
  // "deflate" appears twice because it must decode both with the zlib wrapper and as a bare
  // DEFLATE stream.
  for (const Case& c : {Case{"gzip", gzip}, Case{"x-gzip", gzip}, Case{"deflate", zlib}, Case{"deflate", stored},
                        Case{"br", br}}) {
    auto decoded = core_net::decode_content_encoding(c.coding, c.data);
    ASSERT_TRUE(decoded) << c.coding;
    EXPECT_EQ(text(*decoded), "abc") << c.coding;
  }
  EXPECT_FALSE(core_net::decode_content_encoding("zstd", stored));
  Bytes broken = gzip;
  // The header takes ten bytes and the name two, so index 12 is the first DEFLATE byte. In 0x07
  // the low bit marks the last block and the next two bits, both set, give the type.
  broken[12] = 0x07;  // a reserved block type
  EXPECT_FALSE(core_net::decode_content_encoding("gzip", broken));
  // The coding is trimmed and lowercased before it is matched, and the error message shows the
  // lowercased name.
  Bytes raw = http1_bytes("HTTP/1.1 200 OK\r\nContent-Encoding:  GZIP \r\n\r\n");
  raw.insert(raw.end(), broken.begin(), broken.end());
  auto failed = core_net::parse_response(raw, URL);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("content decoding failed (gzip): ")) << failed.error();
  raw = http1_bytes("HTTP/1.1 200 OK\r\nContent-Encoding: Gzip\r\n\r\n");
  raw.insert(raw.end(), gzip.begin(), gzip.end());
  EXPECT_EQ(text(core_net::parse_response(raw, URL)->body), "abc");
  // Corrupt, cut short, a wrong gzip length, or past the decode cap: each an
  // error, and the cap is named.
  Bytes wrong_length = gzip;
  // The trailer ends with the length in little-endian order, so this byte turns 3 into 4. The byte
  // at size minus 8 changed below is the lowest one of the CRC.
  wrong_length[wrong_length.size() - 4] = 4;
  Bytes wrong_crc = gzip;
  wrong_crc[wrong_crc.size() - 8] ^= 1;
  Bytes cut_br(br.begin(), br.end() - 2);
  // Five bytes hold the zlib header, the block's first byte and its length, so the data stops
  // before the length's complement.
  Bytes cut_zlib(zlib.begin(), zlib.begin() + 5);
  for (const auto& [coding, data] : {std::pair{"gzip", wrong_length}, std::pair{"gzip", wrong_crc}, std::pair{"br", cut_br}, std::pair{"deflate", cut_zlib}}) {
    auto bad = core_net::decode_coding_checked(coding, data);
    ASSERT_FALSE(bad) << coding;
    EXPECT_TRUE(bad.error().starts_with("content decoding failed (" + std::string(coding) + "): ")) << bad.error();
  }
  // "abc" decodes to three bytes, one over the cap of two, and must give an error, not the first
  // two bytes.
  EXPECT_EQ(core_net::decode_coding_checked("gzip", gzip, 2).error(), "decoded gzip body over the 2 bytes cap");
  EXPECT_EQ(core_net::decode_coding_checked("br", br, 2).error(), "decoded br body over the 2 bytes cap");
  // An empty body under a coding (a HEAD answer) and codings not decoded here pass as they are.
  EXPECT_TRUE(core_net::parse_response(http1_bytes("HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 9\r\n\r\n"), URL));
}

TEST(Records, QuotingAndBodyText) {
  EXPECT_EQ(core_net::quoted("a\"b\\c\t\r\n"), "\"a\\\"b\\\\c\\t\\r\\n\"");
  // The explicit length is needed because the text starts with a zero byte and would otherwise be
  // empty.
  EXPECT_EQ(core_net::quoted(std::string_view("\0\x1b", 2)), "\"\\0\\u{1b}\"");
  EXPECT_EQ(core_net::quoted("é"), "\"é\"");
  core_net::Response r;
  r.body = {'a', 0xFF, 'b'};
  // 0xFF is never valid in UTF-8 and becomes U+FFFD, three bytes long. The literal is split
  // because "b" is a hex digit and would be read as part of the last escape.
  EXPECT_EQ(r.body_text(), "a\xEF\xBF\xBD" "b");
  // Pins the exact length, so any edit to the user agent string that changes its size has to
  // update this number too.
  EXPECT_EQ(core_net::USER_AGENT.size(), 117u);
}

}  // namespace
