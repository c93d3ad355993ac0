/*
 * Keeps secrets in the desktop's Secret Service through libsecret, or reports an error from each
 * call when the build has no libsecret. Each Keychain method first checks that a session bus is
 * reachable, then makes a blocking libsecret call, and turns any GError into the error text of the
 * returned std::expected. The object holds no state between calls. store() does not call
 * can_store_silently() itself, so a caller that must avoid a password prompt has to ask first.
 */
#include "browser_lib/platform/keychain.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#if TOLVAR_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace browser_lib::platform {

namespace {

// libsecret would otherwise try to start a bus of its own; without a session bus
// there is no Secret Service to ask.
bool session_bus_present() {
  // An address that is set but empty counts as missing, and the check goes on to the socket in the
  // runtime directory.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // With XDG_RUNTIME_DIR=/run/user/1000 this tests /run/user/1000/bus. Passing ec makes a failed
  // check return false instead of throwing.
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

#if TOLVAR_HAVE_LIBSECRET

const SecretSchema* schema() {
  // Items are matched by the service and account attributes alone, because DONT_MATCH_NAME leaves
  // the schema name out of the search. The entry with a null name ends the attribute list.
  static const SecretSchema SCHEMA = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &SCHEMA;
}

// Takes ownership of error, so callers must not use it afterwards. The message is copied before
// the free, and a null error gives the generic text.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "secret service error";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceKeychain final : public Keychain {
 public:
  // Three outcomes: an error text when the service could not be asked, an empty optional when
  // nothing matches, and otherwise the secret.
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view service,
                                                                std::string_view account) override {
    if (!session_bus_present()) return std::unexpected(std::string("no session bus"));
    // A string_view need not end in a null byte, so copies are made for the C API.
    const std::string service_text(service), account_text(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_text.c_str(),
                                                "account", account_text.c_str(), nullptr);
    // A null secret can mean failure or no match; only error tells them apart, so it is tested
    // first.
    if (error) return std::unexpected(take_error(error));
    if (!secret) return std::optional<std::string>();
    std::string value(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(value));
  }

  // False means that the default keyring is missing or locked, while an error means that its state
  // could not be found out.
  std::expected<bool, std::string> can_store_silently() override {
    if (!session_bus_present()) return std::unexpected(std::string("no session bus"));
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return std::unexpected(take_error(error));
    // Storing into the default alias when it names no keyring would make the
    // service ask for a password for a new one; a locked one, for its password.
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    // A missing default alias gives a null collection without an error, so this test has to come
    // before the null test below.
    if (error) {
      if (collection) g_object_unref(collection);
      return std::unexpected(take_error(error));
    }
    if (!collection) return false;
    const bool unlocked = !secret_collection_get_locked(collection);
    g_object_unref(collection);
    return unlocked;
  }

  std::expected<void, std::string> store(std::string_view service, std::string_view account,
                                         std::string_view secret) override {
    if (!session_bus_present()) return std::unexpected(std::string("no session bus"));
    const std::string service_text(service), account_text(account), secret_text(secret);
    // The label is only what keyring tools display; lookup() finds the item by its attributes.
    const std::string label = service_text + " " + account_text;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret_text.c_str(), nullptr, &error, "service",
                                                       service_text.c_str(), "account", account_text.c_str(),
                                                       nullptr);
    // The call can report false without setting error, and take_error() then supplies the generic
    // text.
    if (error || !stored) return std::unexpected(take_error(error));
    return {};
  }
};

#else

class SecretServiceKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view, std::string_view) override {
    return std::unexpected(std::string(session_bus_present() ? "built without libsecret" : "no session bus"));
  }
  std::expected<bool, std::string> can_store_silently() override {
    return std::unexpected(std::string(session_bus_present() ? "built without libsecret" : "no session bus"));
  }
  std::expected<void, std::string> store(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(std::string(session_bus_present() ? "built without libsecret" : "no session bus"));
  }
};

#endif

}  // namespace

std::shared_ptr<Keychain> secret_service_keychain() { return std::make_shared<SecretServiceKeychain>(); }

}  // namespace browser_lib::platform
