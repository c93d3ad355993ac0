#pragma once
// The updater: asks the configured endpoint for a newer version of this
// platform, downloads the archive, checks its minisign signature with the
// configured public key, and installs it beside the running program, swapped
// in with a rename.
//
// The endpoint answers GET {endpoint}?target={target}&current={version} with
// one JSON object:
//   {"version": "1.2.3", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "size": 123,
//                                   "signature": "<minisign .minisig text>"}}}
// A version not newer than the running one, or no entry for the target, means
// no update.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace browser_lib::updater {

// A minisign public key: the key file's text, or the base64 of that text.
struct PublicKey {
  std::uint8_t id[8] = {};
  std::uint8_t key[32] = {};
};
std::expected<PublicKey, std::string> read_public_key(std::string_view text);
// Checks a minisign signature (the .minisig text) over `data`: the prehashed
// "ED" form (BLAKE2b-512) or the legacy "Ed" form, the key id, and the
// global signature over the trusted comment.
std::expected<void, std::string> verify(const PublicKey& key, std::string_view data, std::string_view signature);

// True when `candidate` is a newer semantic version than `running`.
bool is_newer(std::string_view candidate, std::string_view running);

struct Release {
  std::string version;
  std::string notes;
  std::string url;
  std::uint64_t size = 0;
  std::string signature;
};
std::string target();  // "linux-x86_64"
// Reads the endpoint's document; nothing when it offers no newer version.
std::expected<std::optional<Release>, std::string> read_release(std::string_view document, std::string_view running);

// Unpacks a verified archive into a new directory beside `install_dir` and
// swaps it in with renames; refuses absolute names, "..", links and devices
// before writing anything.
std::expected<void, std::string> install_archive(std::string_view archive, const std::filesystem::path& install_dir);

// "Started" (content length), "Progress" (chunk length), "Finished".
struct Progress {
  std::function<void(std::optional<std::uint64_t>)> started;
  std::function<void(std::uint64_t)> chunk;
  std::function<void()> finished;
};
// Asks the endpoint; nothing when it offers no newer version.
std::expected<std::optional<Release>, std::string> check(const std::string& endpoint, std::string_view running);

// Where the updater commands ask: the application configuration's first
// endpoint and its public key, unless a test tool has replaced them.
struct Endpoint {
  std::string url;
  std::string pubkey;  // a minisign public key file's text, or its base64
};
std::optional<Endpoint> endpoint();
// Replaces the configured endpoint and key for the rest of the process, so a
// test can point the updater at a loopback server (test tools only; the shell
// never calls it).
void set_test_endpoint(Endpoint replacement);

// The whole flow: check, download (capped at the announced size), verify,
// install. Installs only where `install_dir` belongs to the user.
std::expected<std::optional<std::string>, std::string> check_and_install(
    const std::string& endpoint, const std::string& pubkey, std::string_view running,
    const std::filesystem::path& install_dir, const Progress& progress);

}  // namespace browser_lib::updater
