/*
 * Checks DNS message reading on hand-made bytes, then whole CNAME lookups against a server on
 * loopback addresses. The early tests call read_name and the seams functions directly. The
 * CnameChain tests call cname_chain and then ask the server which addresses received a query.
 * Results, even empty ones, are cached by host, so a lookup that must reach the server needs a
 * host name not looked up before.
 */
#include "core_net/dns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../src/dns_seams.h"
#include "loopback_dns.h"

namespace {

using core_net::dns::cname_chain;
using core_net::dns::lookup_cost;
using core_net::dns::read_name;
namespace seams = core_net::dns::seams;
using Names = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Twelve zero bytes stand in for the message header, so the tail starts at offset 12, and
// compression pointers count from the message start.
Bytes header_then(std::initializer_list<int> tail) {
  Bytes m(12, 0);
  for (int b : tail) m.push_back(static_cast<std::uint8_t>(b));
  return m;
}

TEST(ReadName, LabelsPointersAndLimits) {
  // The position returned is just past the end byte: 12 + 2 + 3 + 4 + 1 = 22.
  Bytes m = header_then({1, 'a', 2, 'b', 'c', 3, 'd', 'e', 'f', 0});
  auto n = read_name(m, 12);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first, "a.bc.def");
  EXPECT_EQ(n->second, 22u);

  // A forward pointer and a backward pointer: the position is after the first pointer.
  Bytes fwd = header_then({0xC0, 18, 1, 'y', 0, 0xFF, 1, 'x', 0xC0, 14});
  // Offset 12 jumps to 18 for x, which jumps back to 14 for y; the 0xFF at 17 is never read.
  n = read_name(fwd, 12);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first, "x.y");
  EXPECT_EQ(n->second, 14u);

  // A name that ends in a pointer to itself: 64 steps, then the labels so far.
  Bytes self = header_then({1, 'a', 1, 'b', 0xC0, 16});
  n = read_name(self, 12);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first, "a.b");
  EXPECT_EQ(n->second, 18u);

  // 64 labels without a pointer: the walk ends after the 64th label.
  Bytes many(12, 0);
  for (int i = 0; i < 70; ++i) many.insert(many.end(), {1, 'z'});
  many.push_back(0);
  n = read_name(many, 12);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first.size(), 64u * 2 - 1);
  EXPECT_EQ(n->second, 12u + 128);

  // Invalid UTF-8 in a label is replaced.
  n = read_name(header_then({2, 0xFF, 'a', 0}), 12);
  ASSERT_TRUE(n);
  // The literal is split so that the a is not read as another hex digit of the escape.
  EXPECT_EQ(n->first, "\xEF\xBF\xBD" "a");

  EXPECT_FALSE(read_name(header_then({3, 'a', 'b'}), 12));   // label runs off the end
  EXPECT_FALSE(read_name(header_then({1, 'a'}), 12));        // no end byte
  EXPECT_FALSE(read_name(header_then({0xC0}), 12));          // pointer cut
  EXPECT_FALSE(read_name(header_then({0xC0, 200}), 12));     // pointer outside the message
  EXPECT_FALSE(read_name(header_then({0}), 13));             // position outside
  n = read_name(header_then({0}), 12);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first, "");
  EXPECT_EQ(n->second, 13u);
}

TEST(ReplyReading, PairsChainsAndMalformedReplies) {
  // Header: one question, two answers. Question "a" A IN; answers a CNAME b, b A.
  Bytes m = {0, 0, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0,
             1, 'a', 0, 0, 1, 0, 1,
             0xC0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 3, 1, 'B', 0,
             1, 'b', 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 2, 3, 4};
  auto pairs = seams::read_cname_pairs(m);
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 1u);
  EXPECT_EQ((*pairs)[0], (std::pair<std::string, std::string>{"a", "b"}));
  // The message is 51 bytes, so cuts run from 12 to 46. The header promises two answers, and a
  // reply that breaks off early is refused whole rather than yielding the pairs read so far.
  for (std::size_t cut = 12; cut < m.size() - 4; ++cut)  // cut before the last record's data
    EXPECT_FALSE(seams::read_cname_pairs(Bytes(m.begin(), m.begin() + cut))) << cut;
  EXPECT_FALSE(seams::read_cname_pairs(Bytes(5, 0)));

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(seams::build_chain("a", Pairs{{"b", "c"}, {"a", "b"}}), (Names{"b", "c"}));
  // Loops end the walk: coming back to the start lists it once and stops, and b pointing at itself
  // adds nothing. Of two records for one name, the first is followed.
  EXPECT_EQ(seams::build_chain("a", Pairs{{"a", "b"}, {"b", "a"}}), (Names{"b", "a"}));
  EXPECT_EQ(seams::build_chain("a", Pairs{{"a", "b"}, {"a", "x"}, {"b", "b"}}), (Names{"b"}));
  Pairs ten;
  for (int i = 0; i < 10; ++i) ten.emplace_back(i ? "n" + std::to_string(i) : "a", "n" + std::to_string(i + 1));
  // The ten links would reach n10, but the chain stops after eight names.
  EXPECT_EQ(seams::build_chain("a", ten), (Names{"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"}));
  EXPECT_EQ(seams::build_chain("a", Pairs{{"x", "y"}}), Names{});
}

TEST(Query, QuestionAndReplyMatching) {
  auto q = seams::question_for("ab.c");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (Bytes{2, 'a', 'b', 1, 'c', 0, 0, 1, 0, 1}));
  EXPECT_TRUE(seams::question_for(std::string(63, 'x') + ".y"));
  // A label holds at most 63 bytes, as the top two bits of the length byte mark pointers.
  EXPECT_FALSE(seams::question_for(std::string(64, 'x') + ".y"));
  // Empty labels are refused, and a trailing dot counts as one.
  EXPECT_FALSE(seams::question_for("a..b"));
  EXPECT_FALSE(seams::question_for("a.b."));

  Bytes reply = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 2, 'A', 'B', 1, 'c', 0, 0, 1, 0, 1};
  EXPECT_TRUE(seams::answers_query(reply, 0x1234, *q));  // letter case may differ
  EXPECT_FALSE(seams::answers_query(reply, 0x1235, *q));
  EXPECT_FALSE(seams::answers_query(reply, 0x1234, *seams::question_for("ab.d")));
  Bytes two_questions = reply;
  two_questions[5] = 2;
  EXPECT_FALSE(seams::answers_query(two_questions, 0x1234, *q));
  EXPECT_FALSE(seams::answers_query(Bytes(reply.begin(), reply.end() - 1), 0x1234, *q));
}

TEST(ResolvConf, ServerLines) {
  auto texts = [](std::string_view conf) {
    Names out;
    for (const auto& s : seams::servers_from(conf, 53)) out.push_back(s.text());
    return out;
  };
  EXPECT_EQ(texts("# comment\r\n  nameserver   10.0.0.1  \r\nnameserver ::1\nsearch x\nnameserver 10.0.0.3\n"),
            (Names{"10.0.0.1:53", "[::1]:53", "10.0.0.3:53"}));
  EXPECT_EQ(texts("nameserver1.2.3.4\n"), Names{"1.2.3.4:53"});  // only the first 10 bytes are the word
  // Used when no line yields a server; one good line is enough to keep them out.
  const Names fallbacks = {"9.9.9.9:53", "1.1.1.1:53"};
  EXPECT_EQ(texts(""), fallbacks);
  EXPECT_EQ(texts("nameserver fe80::1%eth0\n"), fallbacks);  // a zone suffix is refused
  EXPECT_EQ(texts("Nameserver 10.0.0.1\nnameserver\nnameserver x.y\noptions ndots:1\n"), fallbacks);
  // A leading zero is refused, as 010 may be read as octal 8 or decimal 10.
  EXPECT_EQ(texts("nameserver 010.0.0.1\n"), fallbacks);
  EXPECT_EQ(texts("nameserver 10.0.0.9"), Names{"10.0.0.9:53"});
}

// Uses two loopback addresses, so that servers_asked shows whether a lookup went on to the second
// server.
class CnameChain : public core_net_test::LoopbackDnsTest {
 protected:
  // The first server misbehaves as the name asks; the second answers well.
  std::string resolv_conf() const override { return "nameserver 127.0.0.2\nnameserver 127.0.0.1\n"; }
};

struct ChainCase {
  const char* host;
  Names chain;
  Names asked;  // servers that received the query, in order
};

TEST_F(CnameChain, Table) {
  // The asked column shows what counts as an answer. The wrongid, wrongq, cut, silent and
  // otherport cases go on to the second server; wrongidthenright stays with the first, since a
  // stray reply does not end the wait. A well-formed reply without a CNAME is final, so nocname
  // asks once, while cutall fails at both and ends empty.
  const ChainCase cases[] = {
      {"ok-1.plain.test", {}, {"127.0.0.2"}},
      {"ok-2.chain.test", {"b.chain.test", "c.chain.test"}, {"127.0.0.2"}},
      {"ok-3.loop.test", {"b.loop.test", "ok-3.loop.test"}, {"127.0.0.2"}},
      {"ok-4.ten.test",
       {"n1.ten.test", "n2.ten.test", "n3.ten.test", "n4.ten.test", "n5.ten.test", "n6.ten.test", "n7.ten.test",
        "n8.ten.test"},
       {"127.0.0.2"}},
      {"OK-5.Upper.TEST", {"b.upper.test"}, {"127.0.0.2"}},
      {"wrongid-1.chain.test", {"b.chain.test", "c.chain.test"}, {"127.0.0.2", "127.0.0.1"}},
      {"wrongidthenright-1.chain.test", {"b.chain.test", "c.chain.test"}, {"127.0.0.2"}},
      {"wrongq-1.chain.test", {"b.chain.test", "c.chain.test"}, {"127.0.0.2", "127.0.0.1"}},
      {"cut-1.chain.test", {"b.chain.test", "c.chain.test"}, {"127.0.0.2", "127.0.0.1"}},
      {"cutall-1.chain.test", {}, {"127.0.0.2", "127.0.0.1"}},
      {"silent-1.chain.test", {"b.chain.test", "c.chain.test"}, {"127.0.0.2", "127.0.0.1"}},
      {"nocname-1.chain.test", {}, {"127.0.0.2"}},
      {"otherport-1.chain.test", {"b.chain.test", "c.chain.test"}, {"127.0.0.2", "127.0.0.1"}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.host);
    const auto before = lookup_cost();
    EXPECT_EQ(cname_chain(c.host), c.chain);
    const auto after = lookup_cost();
    EXPECT_EQ(after.first, before.first + 1);
    EXPECT_GT(after.second, before.second);
    // A second call is answered from the cache: no query, no count.
    EXPECT_EQ(cname_chain(c.host), c.chain);
    EXPECT_EQ(lookup_cost().first, after.first);
    std::string lower = c.host;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Read after both calls, so a query sent by the cached call would show up as an extra entry.
    EXPECT_EQ(server_->servers_asked(lower), c.asked);
  }
}

TEST_F(CnameChain, QueryIdentifiersAreRandom) {
  for (int i = 0; i < 8; ++i) cname_chain("ok-id" + std::to_string(i) + ".plain.test");
  std::vector<unsigned> ids = server_->ids();
  ASSERT_GE(ids.size(), 8u);
  std::sort(ids.begin(), ids.end());
  const auto distinct = std::unique(ids.begin(), ids.end()) - ids.begin();
  // Equal identifiers among eight random ones are unlikely (about 1 in 2,300).
  EXPECT_GE(distinct, static_cast<long>(ids.size()) - 1);
  EXPECT_NE(std::count(ids.begin(), ids.end(), 0x5654u), static_cast<long>(ids.size()));
}

TEST_F(CnameChain, NoTrafficForLiteralsEmptyAndTrailingDot) {
  const std::size_t queries_before = server_->queries().size();
  // Addresses, the empty name and names with an empty label send no query, yet each counts as one
  // lookup and its empty result is cached.
  for (const char* host : {"192.0.2.7", "::1", "", "ok-9.chain.test.", "a..b"}) {
    SCOPED_TRACE(host);
    const auto before = lookup_cost();
    EXPECT_EQ(cname_chain(host), Names{});
    EXPECT_EQ(lookup_cost().first, before.first + 1);
    EXPECT_EQ(cname_chain(host), Names{});
    EXPECT_EQ(lookup_cost().first, before.first + 1);  // cached too
  }
  EXPECT_EQ(server_->queries().size(), queries_before);
}

TEST_F(CnameChain, ConcurrentLookupsOfOneNewHost) {
  std::vector<Names> results(4);
  std::vector<std::thread> threads;
  // Each thread writes its own element and the results are read after join, so no lock is needed.
  // The threads must agree on the chain; how many queries they send is left open.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { results[t] = cname_chain("ok-7.chain.test"); });
  for (auto& th : threads) th.join();
  for (const Names& r : results) EXPECT_EQ(r, (Names{"b.chain.test", "c.chain.test"}));
  EXPECT_EQ(cname_chain("ok-7.chain.test"), (Names{"b.chain.test", "c.chain.test"}));
}

TEST_F(CnameChain, OnlyTheFirstTwoServersAndASingleLine) {
  // The good server stands third and is not reached. The repeated address is asked twice, as
  // duplicates are not merged.
  server_->use_resolv_conf("nameserver 127.0.0.2\nnameserver 127.0.0.2\nnameserver 127.0.0.1\n");
  EXPECT_EQ(cname_chain("silent-2.chain.test"), Names{});
  EXPECT_EQ(server_->servers_asked("silent-2.chain.test"), (Names{"127.0.0.2", "127.0.0.2"}));
  // The new configuration takes effect for the next lookup. wrongid-2 succeeds here because the
  // misbehaviour is tied to 127.0.0.2.
  server_->use_resolv_conf("nameserver 127.0.0.1\n");
  EXPECT_EQ(cname_chain("wrongid-2.chain.test"), (Names{"b.chain.test", "c.chain.test"}));
  EXPECT_EQ(server_->servers_asked("wrongid-2.chain.test"), Names{"127.0.0.1"});
}

}  // namespace
