// Research projects: pages, clippings, filters and the Markdown export.
#include "browser_lib/storage/research.h"
#include "storage_fixture.h"

namespace storage_test {
namespace {

namespace research = browser_lib::research;
using browser_lib::platform::clock::pin_now_ms;

class ResearchTest : public StorageFixture {
 protected:
  // The base SetUp must run first because it creates the paths that start_with_key opens. A fatal
  // failure here makes googletest skip the test body, so the tests use db_ without checking it.
  void SetUp() override {
    StorageFixture::SetUp();
    db_ = start_with_key(KEY_A);
    ASSERT_TRUE(db_);
  }
  // Pins the clock to `at` before writing, so visit times in the expected output are exact; the
  // clock then stays there for later calls. The project row need not exist: several tests capture
  // into "p" without creating it. A failed ASSERT leaves only this helper, not the calling test.
  void capture(const char* project, const char* url, const char* title, std::int64_t at,
               std::optional<std::string> favicon = std::nullopt, const char* domain = "d") {
    pin_now_ms(at);
    ASSERT_TRUE(research::research_capture(*db_, project, url, title, domain, favicon));
  }
  void clip(const char* id, const char* project, const char* url, const char* title, const char* text,
            const char* note, std::int64_t at) {
    pin_now_ms(at);
    ASSERT_TRUE(research::research_add_clipping(*db_, id, project, url, title, text, note));
  }
  // Destroyed with the fixture object, so after TearDown has removed the directory but before the
  // base class's key_state_.
  std::unique_ptr<storage::Storage> db_;
};

TEST_F(ResearchTest, CapturingAgainCountsAndKeepsTheFirstVisitAndDomain) {
  capture("p", "https://a/", "First", 10, "icon", "a.example");
  // The second capture brings an empty title, no icon and another domain. None of these may
  // overwrite the first values; only lastVisited (10 to 20) and visitCount (1 to 2) move.
  capture("p", "https://a/", "", 20, std::nullopt, "other.example");
  // The same URL in another project is a row of its own, so the count in "p" stays 2 instead of
  // becoming 3.
  capture("q", "https://a/", "Elsewhere", 30);
  auto data = research::research_project_data(*db_, "p", std::nullopt).value();
  ASSERT_EQ(data.pages.size(), 1u);
  // ordered_json keeps insertion order, so comparing the dump pins the order of the fields as well
  // as their names and values.
  nlohmann::ordered_json json = data.pages[0];
  EXPECT_EQ(json.dump(), R"({"id":1,"url":"https://a/","title":"First","domain":"a.example","favicon":"icon",)"
                         R"("firstVisited":10,"lastVisited":20,"visitCount":2,"dwellMs":0})");
  EXPECT_EQ(research::research_project_data(*db_, "q", std::nullopt).value().pages.size(), 1u);
}

TEST_F(ResearchTest, DwellOnlyGrowsByPositiveAmounts) {
  capture("p", "https://a/", "A", 10);
  // Only 1500 and 2500 are added, giving 4000; 0 and -700 report success and change nothing.
  for (std::int64_t ms : {1500, 0, -700, 2500}) ASSERT_TRUE(research::research_bump_dwell(*db_, "p", "https://a/", ms));
  // A URL that was never captured is no error, and its 100 ms must not land on the captured page.
  ASSERT_TRUE(research::research_bump_dwell(*db_, "p", "https://not-captured/", 100));
  EXPECT_EQ(research::research_project_data(*db_, "p", std::nullopt).value().pages[0].dwell_ms, 4000);
}

TEST_F(ResearchTest, NothingToAddTakesNoLock) {
  auto lock = db_->lock();  // held: a bump of 0 must not wait for it
  EXPECT_TRUE(research::research_bump_dwell(*db_, "p", "u", 0));
}

TEST_F(ResearchTest, FiltersMatchLiteralPercentAndTheRightColumns) {
  // As a bare LIKE pattern "50%" would also match "50 items", so these two titles tell a literal
  // percent sign from a wildcard.
  capture("p", "https://sale/", "50% off", 10);
  capture("p", "https://fifty/", "50 items", 20);
  clip("c1", "p", "https://only-in-url/", "Title", "text", "note", 30);
  clip("c2", "p", "https://x/", "Page", "50% of it", "", 40);
  clip("c3", "p", "https://x/", "Page", "plain", "a note with 50%", 50);
  struct Case {
    std::optional<std::string> query;
    std::size_t pages, clippings;
  };
  // "50%" finds one page by title and two clippings, c2 by its text and c3 by its note.
  // "only-in-url" finds nothing, since a clipping's URL is not searched. "TITLE" finds c1, so case
  // is ignored. An empty query filters no more than a missing one.
  const std::vector<Case> cases = {
      {std::nullopt, 2, 3}, {std::string(""), 2, 3}, {std::string("50%"), 1, 2},
      {std::string("only-in-url"), 0, 0}, {std::string("TITLE"), 0, 1}, {std::string("page"), 0, 2},
  };
  for (const auto& c : cases) {
    auto data = research::research_project_data(*db_, "p", c.query).value();
    EXPECT_EQ(data.pages.size(), c.pages) << c.query.value_or("<none>");
    EXPECT_EQ(data.clippings.size(), c.clippings) << c.query.value_or("<none>");
  }
  // Both lists run newest first: the page captured at 20 precedes the one at 10, and the clipping
  // from 50 leads.
  auto all = research::research_project_data(*db_, "p", std::nullopt).value();
  EXPECT_EQ(all.pages[0].url, "https://fifty/");
  EXPECT_EQ(all.clippings[0].id, "c3");
}

TEST_F(ResearchTest, ProjectsListWithCountsNewestFirst) {
  pin_now_ms(10);
  ASSERT_TRUE(research::research_create_project(*db_, "old", "Old", "red"));
  pin_now_ms(20);
  ASSERT_TRUE(research::research_create_project(*db_, "new", "New", "blue"));
  // A taken id is refused with SQLite's own message, and the list below still shows the name
  // "New".
  auto duplicate = research::research_create_project(*db_, "new", "Again", "blue");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "UNIQUE constraint failed: research_projects.id");
  capture("old", "https://a/", "A", 30);
  capture("old", "https://a/", "A", 31);
  capture("old", "https://b/", "B", 32);
  clip("c", "old", "https://a/", "A", "t", "", 33);
  // Renaming leaves the colour and createdAt alone. "old" stays second although its pages are
  // newer, because the order follows the project's creation time.
  ASSERT_TRUE(research::research_rename_project(*db_, "old", "Renamed", ""));
  // Renaming an unknown id succeeds without creating a project.
  ASSERT_TRUE(research::research_rename_project(*db_, "missing", "x", "y"));
  nlohmann::ordered_json json = research::research_list_projects(*db_).value();
  EXPECT_EQ(json.dump(),
            R"([{"id":"new","name":"New","color":"blue","description":"","createdAt":20,"pageCount":0,"clipCount":0},)"
            R"({"id":"old","name":"Renamed","color":"red","description":"","createdAt":10,"pageCount":2,"clipCount":1}])");
}

TEST_F(ResearchTest, DeletingPagesKeepsClippingsAndDeletingTheProjectRemovesAll) {
  ASSERT_TRUE(research::research_create_project(*db_, "p", "P", "indigo"));
  capture("p", "https://a/", "A", 10);
  clip("c", "p", "https://a/", "A", "t", "", 11);
  clip("c2", "p", "https://a/", "A", "t2", "", 12);
  // The page id is read back because capturing does not return one, unlike clippings, whose id the
  // caller chooses.
  auto page_id = research::research_project_data(*db_, "p", std::nullopt).value().pages[0].id;
  ASSERT_TRUE(research::research_delete_page(*db_, page_id));
  ASSERT_TRUE(research::research_delete_clipping(*db_, "c2"));
  auto data = research::research_project_data(*db_, "p", std::nullopt).value();
  EXPECT_TRUE(data.pages.empty());
  ASSERT_EQ(data.clippings.size(), 1u);
  // Gives the project a page again, so that deleting it has both a page and the clipping "c" to
  // remove.
  capture("p", "https://b/", "B", 13);
  ASSERT_TRUE(research::research_delete_project(*db_, "p"));
  data = research::research_project_data(*db_, "p", std::nullopt).value();
  EXPECT_TRUE(data.pages.empty() && data.clippings.empty());
  EXPECT_TRUE(research::research_list_projects(*db_).value().empty());
}

TEST_F(ResearchTest, ExportWritesTheDocumentByteForByte) {
  ASSERT_TRUE(research::research_create_project(*db_, "p", "My *topic*", "indigo"));
  // With no title ever given, the export uses the URL as the link text.
  capture("p", "https://a/", "", 10);
  capture("p", "https://b/", "Bee [1]", 20);
  // The empty title keeps "Bee [1]", and the page now counts two visits.
  capture("p", "https://b/", "", 21);
  clip("c1", "p", "https://a/", "", "first line\nsecond line", "", 30);
  clip("c2", "p", "https://b/", "Bee", "one", "my note\nspans", 40);
  // Clippings and sources both come newest first. Each line of the clipped text gets its own "> ",
  // while a note follows unquoted with its line breaks kept. Titles are written as they are, so
  // the asterisks and the inner brackets appear unescaped.
  const std::string expected =
      "# My *topic*\n\n"
      "_Tolvar Browser research project \u2014 2 pages, 2 clippings, exported locally._\n\n"
      "## Clippings\n\n"
      "> one\n>\n> \u2014 [Bee](https://b/)\n\nmy note\nspans\n\n"
      "> first line\n> second line\n>\n> \u2014 [https://a/](https://a/)\n\n"
      "## Sources\n\n"
      "- [Bee [1]](https://b/) \u2014 2 visit(s)\n"
      "- [https://a/](https://a/) \u2014 1 visit(s)\n";
  EXPECT_EQ(research::research_export_markdown(*db_, "p").value(), expected);
}

TEST_F(ResearchTest, ExportOfEmptyAndMissingProjects) {
  ASSERT_TRUE(research::research_create_project(*db_, "e", "Empty", "indigo"));
  // Without clippings their heading is left out, but the Sources heading is written even with
  // nothing below it.
  EXPECT_EQ(research::research_export_markdown(*db_, "e").value(),
            "# Empty\n\n_Tolvar Browser research project \u2014 0 pages, 0 clippings, exported locally._\n\n"
            "## Sources\n\n");
  // Captured before the project exists; creating a project with the same id afterwards picks up
  // both the page and the clipping.
  capture("one", "https://a/", "A", 1);
  clip("c", "one", "https://a/", "A", "t", "", 2);
  ASSERT_TRUE(research::research_create_project(*db_, "one", "One", "indigo"));
  EXPECT_NE(research::research_export_markdown(*db_, "one").value().find("1 pages, 1 clippings"), std::string::npos);
  // Only the project row decides whether an export is possible; without it the call returns an
  // error, not an empty document.
  auto missing = research::research_export_markdown(*db_, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

}  // namespace
}  // namespace storage_test
