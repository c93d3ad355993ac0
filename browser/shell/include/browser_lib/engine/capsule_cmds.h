#pragma once
// Capsules: a live page load sealed into a capsule with a render receipt that
// continues the seal chain (`seal-chain.jsonl` in the application data
// directory, one row per sealed capsule), capsules written to files, and
// capsule files replayed offline with a picture and receipt verdict.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace browser_lib::capsule_cmds {

using Error = std::string;

inline constexpr const char* CHAIN_FILE = "seal-chain.jsonl";
// The widest frame a capture or replay renders (a shared capsule file is
// outside input).
inline constexpr std::uint32_t MAX_WIDTH = 16384;

// One line of the seal chain.
struct ChainRow {
  std::uint64_t seq = 0;
  std::string receipt_id;  // 64 lower-case hexadecimal characters
  std::uint64_t sealed_at = 0;
};

// What a capture continues: its sequence number and the previous receipt's id.
struct ChainLink {
  std::uint64_t seq = 0;
  std::array<std::uint8_t, 32> prev{};
  bool operator==(const ChainLink&) const = default;
};

struct CaptureResult {
  std::string receipt_id;
  std::string receipt_text;
  std::string capsule_b64;
  std::string png_base64;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string entry_url;
  std::uint64_t resource_count = 0;
  std::uint64_t byte_len = 0;
  std::uint64_t sealed_at = 0;
  std::uint64_t seq = 0;
};

struct ReplayResult {
  bool verified = false;
  std::optional<bool> receipt_ok;  // null when the capsule has no receipt
  std::string receipt_id;          // "" without a receipt
  std::string entry_url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string png_base64;
  std::uint64_t resource_count = 0;
  std::uint64_t sealed_at = 0;  // 0 without a receipt
  std::uint64_t seq = 0;        // 0 without a receipt
};

// The application data directory joined with CHAIN_FILE; none when the
// directory cannot be named.
std::optional<std::filesystem::path> chain_path();
// The two fixed faces every capture and replay renders with: the serif test
// face, then the monospace face.
std::vector<std::vector<std::uint8_t>> deterministic_fonts();

// One line as a chain row: an object with exactly one each of "seq",
// "receipt_id" and "sealed_at" (other keys ignored) or an array of the three.
std::optional<ChainRow> parse_chain_row(std::string_view line);
// The link after the chain's text: lines split at "\n" (a "\r" before it
// dropped), walked from the end over lines that are not UTF-8 or not rows;
// the first row decides (a 64-digit hex id gives seq + 1 and those bytes,
// anything else seq 0 and a zero prev); no row: seq 0.
ChainLink next_link(std::string_view chain_text);
// `{"seq":..,"receipt_id":"..","sealed_at":..}` and "\n".
std::string chain_line(const ChainRow& row);

// Strict standard base64: canonical padding, zero leftover bits, no white
// space, no "-" or "_".
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

// The whole capture (blocking): link, render, read back, append the row.
// Captures in this process run one at a time, and the chain file is locked
// from reading the link to appending the row.
std::expected<CaptureResult, Error> capture_sealed(std::string_view url, std::uint32_t width,
                                                   const std::optional<std::filesystem::path>& chain);
// Writes through a temporary file in the target's folder renamed over it.
std::expected<void, Error> capsule_save(const std::filesystem::path& path, std::string_view capsule_b64);
// Reads, checks and replays a capsule file (blocking).
std::expected<ReplayResult, Error> replay_file(const std::filesystem::path& path);

void to_json(nlohmann::ordered_json& out, const ChainRow& row);
void to_json(nlohmann::ordered_json& out, const CaptureResult& result);
void to_json(nlohmann::ordered_json& out, const ReplayResult& result);

}  // namespace browser_lib::capsule_cmds
