#pragma once
// Shared helpers of the command tests: calls dispatched as the main window's
// UI webview and waited for, and a database in a temporary folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "../../storage/storage_fixture.h"
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/state/managed_state.h"

namespace ipc_test {

namespace lib = browser_lib::lib;
namespace platform = browser_lib::platform;

// One call's answer, waited for.
class Answer {
 public:
  platform::Resolver resolver() {
    return platform::make_resolver([this](std::string text) {
      std::lock_guard guard(mutex_);
      text_ = std::move(text);
      ++count_;
      done_.notify_all();
    });
  }
  // The answer, {"ok":...} or {"err":"..."}, parsed.
  nlohmann::json wait() { return nlohmann::json::parse(raw()); }
  // {"ok":JSON} or {"err":"text"}, as sent.
  std::string raw() {
    std::unique_lock guard(mutex_);
    done_.wait(guard, [this] { return count_ > 0; });
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::string text_;
  int count_ = 0;
};

// The raw answer of one call; "unhandled" when the dispatcher leaves it.
// Without the window system unless `options` say otherwise.
inline std::string call_raw(const std::string& name, const std::string& args = "{}",
                            const lib::DispatchOptions& options = {.windows = false}) {
  Answer answer;
  platform::Invocation invocation{name, args, "chrome", "main", answer.resolver(), "tolvar://localhost/index.html"};
  if (!lib::dispatch(invocation, options)) return "unhandled";
  return answer.raw();
}

inline nlohmann::ordered_json call(const std::string& name, const std::string& args = "{}") {
  const std::string raw = call_raw(name, args);
  if (raw == "unhandled") return {{"unhandled", true}};
  return nlohmann::ordered_json::parse(raw);
}

inline std::string error_of(const nlohmann::ordered_json& answer) {
  return answer.contains("err") ? answer["err"].get<std::string>() : "<ok " + answer.dump() + ">";
}

inline std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The browser database in a temporary folder, managed as the commands' `db`.
class DatabaseFixture : public storage_test::StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    browser_lib::manage_storage(start_with_key(storage_test::KEY_A));
    db_ = browser_lib::managed_storage();
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    browser_lib::manage_storage(nullptr);
    StorageFixture::TearDown();
  }
  browser_lib::storage::Storage* db_ = nullptr;
};

}  // namespace ipc_test
