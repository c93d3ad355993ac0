#pragma once
// The keychain: one generic password item per (service, account), kept by the
// desktop's Secret Service. Lookups keep "no such item" apart from an error, so
// that a caller never replaces a stored secret it merely failed to read.
// Calls may block for a long time (an unlocking prompt, a silent service): only
// a thread of its own calls them. Only `lookup` of an item in a locked keyring
// and `store` into a missing or locked default keyring make the desktop ask the
// user; `can_store_silently` tells the second case apart beforehand.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace browser_lib::platform {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The stored secret; nullopt when there is no such item; an error otherwise.
  virtual std::expected<std::optional<std::string>, std::string> lookup(std::string_view service,
                                                                        std::string_view account) = 0;
  // True when a new item can be stored without asking the user: the default
  // keyring exists and is unlocked. Never asks the user anything.
  virtual std::expected<bool, std::string> can_store_silently() = 0;
  // Adds or replaces the item's secret.
  virtual std::expected<void, std::string> store(std::string_view service, std::string_view account,
                                                 std::string_view secret) = 0;
};

// The Secret Service on the session bus (libsecret). Without a session bus, or
// in a build without libsecret, every call is an error at once.
std::shared_ptr<Keychain> secret_service_keychain();

}  // namespace browser_lib::platform
