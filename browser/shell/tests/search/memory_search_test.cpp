// The weighted memory search: dimensions, weights, filters and order.
#include <cmath>
#include <set>

#include "browser_lib/search/memory_search.h"
#include "search_fixture.h"

namespace search_test {
namespace {

namespace ms = browser_lib::memory_search;
using storage_test::RawDb;

TEST(HostOf, SixSteps) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://user:pw@www.Example.COM:8080/path?q=1#f", "example.com"},
      {"example.com/path", "example.com"},
      {"www.www.a.b", "a.b"},
      {"https://www.www./x", ""},
      {"HTTP://ÄB.Example", "Äb.example"},
      {"a@b@c.com/x@y", "c.com"},
      {"https://x.com?y=a/b", "x.com"},
      {"mailto:someone@x.org", "x.org"},
      {"WWW.a.com", "www.a.com"},  // the prefix is matched before lower-casing
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ms::host_of(c.url), c.host) << c.url;
}

class MemorySearch : public SearchFixture {
 protected:
  void SetUp() override {
    // The base SetUp opens the database that all the calls below write to, so it has to run first.
    SearchFixture::SetUp();
    index_at(NOW - 14 * DAY, "https://a.example/x", "A", "apple pie recipe with apple slices");
    index_at(NOW - 28 * DAY, "https://b.example/y", "B", "an apple a day");
    // This reading lies 5 ms after the pinned NOW, to show that a time in the future gives a
    // recency of 1 and not more.
    index_at(NOW + 5, "https://c.example/", "C", "apple orchard apple apple tree");
    visit_at(NOW - DAY, "https://a.example/x", 4);
    visit_at(NOW - DAY, "https://b.example/y", 4);
    visit_at(NOW - DAY, "https://user@www.B.example:81/z", 8);
    ASSERT_TRUE(storage::history_mark_typed(*db_, "https://b.example/y").has_value());
    ASSERT_TRUE(storage::history_mark_typed(*db_, "https://b.example/y").has_value());
    ASSERT_TRUE(storage::highlight_save(*db_, "https://b.example/y", "B", "an apple", "", std::nullopt).has_value());
    ASSERT_TRUE(storage::highlight_save(*db_, "https://b.example/y", "B", "a day", "", std::nullopt).has_value());
  }
  // relevance r / (r + 4) from the full-text engine's own bm25 value.
  float relevance_of(const std::string& url) {
    RawDb raw(data_ / storage::DB_FILE, storage_test::KEY_A);
    const double bm = std::stod(
        raw.column("SELECT bm25(page_text) FROM page_text WHERE page_text MATCH '\"apple\"' AND url = '" + url + "'"));
    // FTS5 gives better matches a more negative bm25, so the sign is turned and anything below
    // zero is raised to zero. A value of -4 gives 4 / (4 + 4) = 0.5. The cast to float comes
    // before the division so that the result can be compared exactly.
    const float r = static_cast<float>(std::max(-bm, 0.0));
    return r / (r + 4.0f);
  }
  std::vector<ms::MemoryHit> search(std::optional<ms::Weights> w = std::nullopt, std::optional<ms::Filters> f = {},
                                    std::int64_t limit = 10, const char* query = "Apple") {
    auto hits = ms::memory_search(*db_, query, limit, w, f);
    // A failed search is recorded here and then treated as an empty list, so callers can use the
    // hits directly.
    EXPECT_TRUE(hits.has_value());
    return hits.value_or(std::vector<ms::MemoryHit>{});
  }
  // The reference points into the caller's vector, which must outlive it. When nothing matches, a
  // static empty hit is returned, so the test fails without a dangling reference.
  static const ms::MemoryHit& by_url(const std::vector<ms::MemoryHit>& hits, const std::string& url) {
    for (const auto& h : hits)
      if (h.url == url) return h;
    static const ms::MemoryHit none;
    ADD_FAILURE() << "no hit " << url;
    return none;
  }
};

TEST_F(MemorySearch, DimensionsAndDefaultScore) {
  auto hits = search();
  ASSERT_EQ(hits.size(), 3u);
  const auto& a = by_url(hits, "https://a.example/x");
  const auto& b = by_url(hits, "https://b.example/y");
  const auto& c = by_url(hits, "https://c.example/");
  // Recency halves every 14 days: 0.5 after 14 days and 0.25 after 28.
  EXPECT_EQ(a.dims.recency, 0.5f);
  EXPECT_EQ(b.dims.recency, 0.25f);
  EXPECT_EQ(c.dims.recency, 1.0f);
  EXPECT_FLOAT_EQ(a.dims.engagement, 0.225f);
  // Page b has the same four visits as page a, plus two typed marks and two highlights, which lift
  // it from 0.225 to 0.5.
  EXPECT_FLOAT_EQ(b.dims.engagement, 0.5f);
  EXPECT_EQ(c.dims.engagement, 0.0f);
  EXPECT_FLOAT_EQ(a.dims.affinity, 0.5f);  // a quarter of all 16 visits
  // Affinity is the square root of the host's share of all visits: 12 of 16 gives the root of
  // 0.75, about 0.87.
  EXPECT_FLOAT_EQ(b.dims.affinity, std::sqrt(0.75f));
  EXPECT_EQ(c.dims.affinity, 0.0f);
  EXPECT_EQ(b.host, "b.example");
  for (const auto* h : {&a, &b, &c}) {
    EXPECT_EQ(h->dims.relevance, relevance_of(h->url)) << h->url;
    const ms::Dims& d = h->dims;
    // Float addition depends on its order, and the comparison is exact, so the sum must be nested
    // in just this way, starting from relevance. The four weights add up to 1.
    EXPECT_EQ(h->score, 0.08f * d.affinity + (0.17f * d.engagement + (0.20f * d.recency + 0.55f * d.relevance)));
  }
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
}

TEST_F(MemorySearch, WeightsNormaliseOrFallBack) {
  // Weights are divided by their sum, so a lone 2 becomes 1 and the score is the relevance itself.
  for (const auto& h : search(ms::Weights{2, 0, 0, 0})) {
    EXPECT_EQ(h.score, h.dims.relevance);
    EXPECT_EQ(h.why, "relevance");
  }
  auto recency = search(ms::Weights{0, 3, 0, 0});
  EXPECT_EQ(recency[0].url, "https://c.example/");
  EXPECT_EQ(recency[0].why, "recency");
  const auto defaults = search();
  // All zeros cannot be normalised, and a single negative weight spoils the whole set, including
  // its valid 0.5. Both cases give exactly the scores of the default weights.
  for (const ms::Weights& w : {ms::Weights{0, 0, 0, 0}, ms::Weights{-1, 0, 0.5f, 0}}) {
    auto hits = search(w);
    ASSERT_EQ(hits.size(), defaults.size());
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].score, defaults[i].score);
  }
  // Ties go to the earlier dimension.
  for (const auto& h : search(ms::Weights{0, 0, 1, 1}))
    if (h.url == "https://c.example/") EXPECT_EQ(h.why, "relevance");
}

TEST_F(MemorySearch, Filters) {
  auto urls = [](const std::vector<ms::MemoryHit>& hits) {
    std::set<std::string> out;
    for (const auto& h : hits) out.insert(h.url);
    return out;
  };
  using S = std::set<std::string>;
  EXPECT_EQ(urls(search({}, ms::Filters{{}, {}, std::string("http://www.B.EXAMPLE:9/q"), {}})),
            (S{"https://b.example/y"}));
  const std::int64_t b_time = NOW - 28 * DAY;
  // Both time bounds are inclusive: with start and end on the very millisecond of the reading, the
  // page is still found. One millisecond less at the end excludes it, and the other pages are
  // later still.
  EXPECT_EQ(urls(search({}, ms::Filters{b_time, b_time, {}, {}})), (S{"https://b.example/y"}));
  EXPECT_EQ(urls(search({}, ms::Filters{{}, b_time - 1, {}, {}})), S{});
  EXPECT_EQ(urls(search({}, ms::Filters{{}, {}, {}, true})), (S{"https://b.example/y"}));
  // False is the same as leaving the filter unset; it does not select the opposite pages.
  EXPECT_EQ(urls(search({}, ms::Filters{{}, {}, {}, false})).size(), 3u);
}

TEST_F(MemorySearch, LimitsAndEmptyQueries) {
  EXPECT_TRUE(search({}, {}, 0).empty());
  // Negative limits give nothing here, unlike in rewind_search, where -1 lifts the limit.
  EXPECT_TRUE(search({}, {}, -3).empty());
  EXPECT_EQ(search({}, {}, 2).size(), 2u);
  // The largest possible limit must work as well, so arithmetic on it may not overflow.
  EXPECT_EQ(search({}, {}, std::numeric_limits<std::int64_t>::max()).size(), 3u);
  EXPECT_TRUE(search({}, {}, 10, " ?! ").empty());
  // Every term has to occur, and no page mentions a pear.
  EXPECT_TRUE(search({}, {}, 10, "apple pear").empty());
}

TEST_F(MemorySearch, NoHistoryMeansNoAffinity) {
  ASSERT_TRUE(storage::history_clear(*db_, std::nullopt).has_value());
  // Clearing the history removed the page texts too, so a page is indexed again to have something
  // to find. With no visits at all there is no share to compute, and affinity must be 0 rather
  // than the result of dividing by zero.
  index_at(NOW, "https://a.example/x", "A", "apple");
  for (const auto& h : search()) EXPECT_EQ(h.dims.affinity, 0.0f) << h.url;
}

TEST_F(MemorySearch, EqualScoresKeepTheTextMatchOrder) {
  ASSERT_TRUE(storage::history_clear(*db_, std::nullopt).has_value());
  RawDb raw(data_ / storage::DB_FILE, storage_test::KEY_A);
  ASSERT_TRUE(raw.exec("DELETE FROM page_text"));
  // The three pages differ in how often the word occurs and in length, which gives bm25 something
  // to rank, while their equal reading times give them the same recency.
  index_at(NOW, "https://1/", "", "kiwi kiwi kiwi");
  index_at(NOW, "https://2/", "", "kiwi one two three four five six seven");
  index_at(NOW, "https://3/", "", "kiwi kiwi");
  // Only recency counts, and it is 1 for all: the bm25 order stays.
  const std::string order = raw.column("SELECT url FROM page_text WHERE page_text MATCH 'kiwi' ORDER BY rank");
  std::string got;
  // The URLs are joined with commas to match the form in which the raw query returns its rows.
  // Equal scores must not be reordered, so the sequence has to be the engine's own.
  for (const auto& h : search(ms::Weights{0, 1, 0, 0}, {}, 10, "kiwi")) got += (got.empty() ? "" : ",") + h.url;
  EXPECT_EQ(got, order);
}

}  // namespace
}  // namespace search_test
