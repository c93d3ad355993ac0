// The window-event handler against a real browser database: resizes saved at
// most once per 400 ms, closes saving without the throttle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "browser_lib/state/managed_state.h"
#include "browser_lib/platform/keychain.h"
#include "browser_lib/storage/storage.h"
#include "browser_lib/frame/windows.h"

namespace {

namespace storage = browser_lib::storage;
namespace windows = browser_lib::windows;
using browser_lib::platform::WindowEvent;

// Fails each request with an error, which differs from a lookup that succeeds and finds nothing.
// The database must therefore open without a keychain, and the tests do not depend on the
// machine's own.
class NoKeychain final : public browser_lib::platform::Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view, std::string_view) override {
    return std::unexpected(std::string("no keychain"));
  }
  std::expected<bool, std::string> can_store_silently() override {
    return std::unexpected(std::string("no keychain"));
  }
  std::expected<void, std::string> store(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(std::string("no keychain"));
  }
};

// The handler reaches the database and the throttle time through process-wide state. The fixture
// installs both before a test and takes the database out again afterwards.
class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tolvar-window-events-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    storage::InitEnv env;
    env.data_dir = dir_;
    env.keychain = std::make_shared<NoKeychain>();
    env.key_wait = std::chrono::milliseconds(50);
    env.key_state = &keys_;
    env.warn = [](std::string_view) {};
    auto opened = storage::init(env);
    ASSERT_TRUE(opened) << opened.error();
    browser_lib::manage_storage(std::move(*opened));
    // A time left by an earlier test could make the throttle refuse the first resize here.
    windows::LAST_MS = 0;
  }
  void TearDown() override {
    // The database is let go before its folder is deleted.
    browser_lib::manage_storage(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // A failed read and a missing setting both come back as empty.
  static std::optional<std::string> saved() {
    auto value = storage::setting_get(*browser_lib::managed_storage(), "window_size");
    return value ? *value : std::nullopt;
  }
  static void resize(std::uint32_t w, std::uint32_t h, std::uint64_t at) {
    // An unknown window reads scale 1.0.
    windows::on_window_event_at({WindowEvent::Kind::resized, "main", {w, h}}, at);
  }

  std::filesystem::path dir_;
  // The storage environment gets a pointer to this, so it belongs to the fixture and outlives
  // SetUp.
  storage::KeyState keys_;
};

TEST_F(WindowEvents, ResizesOnlyEvery400MsAreSaved) {
  resize(1200, 800, 1'000'000);
  EXPECT_EQ(saved(), "1200x800");
  resize(1300, 900, 1'000'399);  // 399 ms later: not saved
  EXPECT_EQ(saved(), "1200x800");
  // The refused resize at 1,000,399 must not have moved the stored time; otherwise this one would
  // be 1 ms late instead of 400 and be refused too.
  resize(1400, 950, 1'000'400);  // 400 ms after the last save
  EXPECT_EQ(saved(), "1400x950");
  resize(1500, 960, 999'000);    // the clock went backwards
  EXPECT_EQ(saved(), "1400x950");
  EXPECT_EQ(windows::LAST_MS.load(), 1'000'400u);
}

TEST_F(WindowEvents, ACloseOfAnUnknownWindowSavesNothingAndKeepsSessions) {
  ASSERT_TRUE(storage::session_save(*browser_lib::managed_storage(), "win-1", "{}"));
  windows::on_window_event_at({WindowEvent::Kind::close_requested, "win-1", {}}, 5'000'000);
  // No display: no window is open, so nothing is deleted and no size is read.
  EXPECT_EQ(saved(), std::nullopt);
  auto boot = storage::session_bootstrap(*browser_lib::managed_storage());
  ASSERT_TRUE(boot);
  // The close came at 5,000,000, far beyond the interval, yet the time is still 0: closing does
  // not use up the resize slot.
  EXPECT_EQ(windows::LAST_MS.load(), 0u);
}

}  // namespace
