#pragma once
// A started browser database for the search tests, with the clock pinned.
#include "../storage/storage_fixture.h"

namespace search_test {

namespace storage = browser_lib::storage;
using browser_lib::platform::clock::pin_now_ms;

constexpr std::int64_t NOW = 1'700'000'000'000;
constexpr std::int64_t DAY = 86'400'000;

class SearchFixture : public storage_test::StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    db_ = start_with_key(storage_test::KEY_A);
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    db_.reset();
    StorageFixture::TearDown();
  }
  // Indexes a page as read at `at`.
  std::optional<storage::PageChanges> index_at(std::int64_t at, const std::string& url, const std::string& title,
                                               const std::string& body) {
    pin_now_ms(at);
    auto changes = storage::index_page_text(*db_, url, title, body);
    pin_now_ms(NOW);
    return changes;
  }
  // `count` visits of `url` at `at`.
  void visit_at(std::int64_t at, const std::string& url, int count = 1, const std::string& title = "t") {
    pin_now_ms(at);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(storage::history_add(*db_, url, title, std::nullopt).has_value());
    pin_now_ms(NOW);
  }
  std::unique_ptr<storage::Storage> db_;
};

// `count` distinct words w0 w1 ... separated by single spaces.
inline std::string numbered_words(std::size_t count, const std::string& stem = "w") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + stem + std::to_string(i);
  return out;
}

}  // namespace search_test
