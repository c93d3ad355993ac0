// Browsing statistics: totals, local hours, weekdays and days in several time
// zones (expected values computed with Python's zoneinfo for the same
// instants), ties, and the domain rules.
#include <cstdlib>
#include <ctime>
#include <set>

#include "search_fixture.h"

namespace search_test {
namespace {

// Sets the process's time zone for one test.
class ZoneScope {
 public:
  // Copies the old value before setenv, since the pointer from getenv may not outlive a change to
  // the environment. tzset then makes the C library read the new zone.
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, so the destructor removes the variable instead of leaving it
  // as empty text.
  std::optional<std::string> old_;
};

class HistoryStats : public SearchFixture {};

// Without visits the series keep their full length and hold zeros, so a caller can index them
// without checking for an empty history.
TEST_F(HistoryStats, EmptyHistory) {
  ZoneScope zone("UTC");
  auto s = storage::history_stats(*db_).value();
  EXPECT_EQ(s.total_visits + s.unique_pages + s.unique_domains + s.first_visit, 0);
  EXPECT_EQ(s.visits_today + s.visits_7d + s.visits_30d, 0);
  EXPECT_EQ(s.per_hour, std::vector<std::int64_t>(24, 0));
  EXPECT_EQ(s.per_weekday, std::vector<std::int64_t>(7, 0));
  ASSERT_EQ(s.per_day.size(), 30u);
  // The window is thirty local days with today included: 16 days of October and 14 of November.
  EXPECT_EQ(s.per_day.front().day, "2023-10-16");
  EXPECT_EQ(s.per_day.back().day, "2023-11-14");
  for (const auto& d : s.per_day) EXPECT_EQ(d.count, 0);
  EXPECT_TRUE(s.top_domains.empty());
  EXPECT_TRUE(s.top_pages.empty());
  // 0 is a real hour and a real weekday, so -1 stands for no busiest one.
  EXPECT_EQ(s.busiest_hour, -1);
  EXPECT_EQ(s.busiest_weekday, -1);
  EXPECT_EQ(s.peak_day.day, "");
  EXPECT_EQ(s.peak_day.count, 0);
}

// Now is 2023-11-14T22:13:20Z. The visits lie around local midnights, both
// sides of New York's change from summer time on 2023-11-05 (01:30 twice),
// within and beyond thirty days.
const std::int64_t VISITS[] = {1699939800000, 1699936200000, 1699162200000, 1699165800000,
                               1699901100000, 1697803200000, 1693526400000, 1699986599000};

// Expected local view of the same eight visits. Hours run from 0 to 23, and weekday 0 is Sunday:
// both visits of 2023-11-05 count there.
struct ZoneCase {
  const char* zone;
  std::vector<std::int64_t> hours;
  std::vector<std::int64_t> weekdays;
  // Zero for Kolkata: now is already 03:43:20 on the 15th there, while the latest visit fell at
  // 23:59:59 on the 14th.
  std::int64_t today;
  const char* first_day;
  const char* last_day;
  std::vector<std::pair<std::string, std::int64_t>> days;  // the days with visits
  // The earliest day wins a tie: New York has two visits on each of the 5th, 13th and 14th and
  // expects the 5th.
  std::pair<std::string, std::int64_t> peak;
  // Here the later one wins a tie: in UTC hours 5 and 18 both have two visits, and 18 is expected.
  std::int64_t busiest_hour, busiest_weekday;
};

TEST_F(HistoryStats, LocalTimeInThreeZones) {
  for (std::int64_t at : VISITS) visit_at(at, "https://a.example/");
  const ZoneCase cases[] = {
      {"UTC",
       {1, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0},
       {2, 1, 3, 0, 0, 2, 0},
       3, "2023-10-16", "2023-11-14",
       {{"2023-10-20", 1}, {"2023-11-05", 2}, {"2023-11-13", 1}, {"2023-11-14", 3}},
       {"2023-11-14", 3}, 18, 2},
      {"America/New_York",
       {1, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1},
       {2, 2, 2, 0, 1, 1, 0},
       2, "2023-10-16", "2023-11-14",
       {{"2023-10-20", 1}, {"2023-11-05", 2}, {"2023-11-13", 2}, {"2023-11-14", 2}},
       {"2023-11-05", 2}, 13, 2},
      {"Asia/Kolkata",
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
       {2, 0, 4, 0, 0, 2, 0},
       0, "2023-10-17", "2023-11-15",
       {{"2023-10-20", 1}, {"2023-11-05", 2}, {"2023-11-14", 4}},
       {"2023-11-14", 4}, 11, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // Lives for one pass of the loop and must exist before the statistics are read, as the local
    // hours and days depend on it.
    ZoneScope zone(c.zone);
    auto s = storage::history_stats(*db_).value();
    EXPECT_EQ(s.total_visits, 8);
    // The visit of 1 September lies outside the thirty days, yet it counts in the total, the hours
    // and the weekdays.
    EXPECT_EQ(s.first_visit, 1693526400000);
    EXPECT_EQ(s.per_hour, c.hours);
    EXPECT_EQ(s.per_weekday, c.weekdays);
    EXPECT_EQ(s.visits_today, c.today);
    // The same in each zone, so these two counts are not part of ZoneCase; only the visit of 1
    // September is older than thirty days.
    EXPECT_EQ(s.visits_7d, 4);
    EXPECT_EQ(s.visits_30d, 7);
    ASSERT_EQ(s.per_day.size(), 30u);
    EXPECT_EQ(s.per_day.front().day, c.first_day);
    EXPECT_EQ(s.per_day.back().day, c.last_day);
    std::vector<std::pair<std::string, std::int64_t>> days;
    for (const auto& d : s.per_day)
      if (d.count) days.emplace_back(d.day, d.count);
    EXPECT_EQ(days, c.days);
    EXPECT_EQ(s.peak_day.day, c.peak.first);
    EXPECT_EQ(s.peak_day.count, c.peak.second);
    EXPECT_EQ(s.busiest_hour, c.busiest_hour);
    EXPECT_EQ(s.busiest_weekday, c.busiest_weekday);
  }
}

TEST_F(HistoryStats, Domains) {
  ZoneScope zone("UTC");
  // The lambda returns nothing, as ASSERT_TRUE needs; a failure leaves the lambda, not the test.
  auto add = [&](const char* url, int visits, std::optional<std::string> favicon = std::nullopt) {
    for (int i = 0; i < visits; ++i) ASSERT_TRUE(storage::history_add(*db_, url, "t", favicon).has_value());
  };
  add("https://www.ex.com/a", 2);
  add("http://ex.com:8080/b?q=1", 1, "f1");
  add("https://user@ex.com/#frag", 1, "f2");
  add("https://WWW.ex.com/", 1);
  add("https://Ex.com/", 1);
  add("http://localhost:3000/", 5);
  add("about:blank", 1);
  add("file:///tmp/x.html", 1);
  add("tolvar://settings", 1);
  add("data:text/plain,a.b", 1);
  auto s = storage::history_stats(*db_).value();
  EXPECT_EQ(s.unique_pages, 10);
  // The hosts localhost, about:blank and the file, tolvar and data addresses count as pages but
  // not as domains, even though the data address contains a dot.
  EXPECT_EQ(s.unique_domains, 3);
  ASSERT_EQ(s.top_domains.size(), 3u);
  EXPECT_EQ(s.top_domains[0].domain, "ex.com");
  EXPECT_EQ(s.top_domains[0].count, 4);
  EXPECT_EQ(s.top_domains[0].favicon, std::optional<std::string>("f1"));
  // Both have one visit, so their order is left open.
  std::set<std::string> rest{s.top_domains[1].domain, s.top_domains[2].domain};
  EXPECT_EQ(rest, (std::set<std::string>{"WWW.ex.com", "Ex.com"}));
  // Ten pages were visited, and the list stops at eight.
  ASSERT_EQ(s.top_pages.size(), 8u);
  EXPECT_EQ(s.top_pages[0].url, "http://localhost:3000/");
  EXPECT_EQ(s.top_pages[0].visit_count, 5);
  // Thirteen domains: the twelve largest are kept.
  for (int i = 0; i < 13; ++i) add(("https://d" + std::to_string(i) + ".example/").c_str(), 1);
  EXPECT_EQ(storage::history_stats(*db_).value().top_domains.size(), 12u);
}

}  // namespace
}  // namespace search_test
