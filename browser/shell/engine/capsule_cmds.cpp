/*
 * Captures a page into a capsule that carries a sealed receipt, writes capsules to disk, and
 * replays them to check that they still draw the same. Each receipt takes its sequence number and
 * previous id from the last usable row of a chain file, and its own row is appended once the
 * capsule has been read back. That read, capture and append sequence runs under a process-wide
 * mutex and a file lock, so the lock must be held until the append is done. Saving and replaying
 * do not touch the chain. Failures come back as error text in std::expected, and the to_json
 * overloads at the end shape the results and the chain rows.
 */
#include "browser_lib/engine/capsule_cmds.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/platform/data_dir.h"
#include "core_base/utf8.h"
#include "core_paint/raster.h"
#include "engine_shot/capsule.h"
#include "engine_shot/capsule_flow.h"
#include "engine_shot/system_fonts.h"

namespace browser_lib::capsule_cmds {
namespace {

using ipc_json::Json;

// Copies the text at once, because a later strerror call may reuse the buffer it points to.
std::string system_error(int code) { return std::strerror(code); }

// Accepts both letter cases; -1 marks a character that is not a hex digit, which hex_id tests for.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly 64 digits, two per byte with the high half first: "0a" gives 0 * 16 + 10 = 10. One
// bad digit rejects the whole id.
std::optional<std::array<std::uint8_t, 32>> hex_id(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

// Reads the whole of an open file from its start.
std::optional<std::string> read_fd(int fd) {
  std::string text;
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset, so the descriptor's file position is neither used nor moved. A
    // short read just leads to another round; only 0 means the end of the file.
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
}

// write may take only part of the data, so the rest is offered again until nothing is left. On
// false, errno still holds the reason, and callers must save it before their next system call.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The chain file held open and locked (flock) for one capture, so that
// captures of this and other processes never read the same link. A file
// that cannot be opened is not locked; reading and appending then report it.
class ChainLock {
 public:
  explicit ChainLock(const std::filesystem::path& path) {
    // The chain lies in the data folder, which is the user's alone, and so is the chain.
    if (path.has_parent_path()) (void)platform::make_private_dir(path.parent_path());
    // O_CREAT lets the first capture lock a chain that does not exist yet; it then reads as empty
    // text and gives the default link.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      // A signal can interrupt the wait for another holder, so EINTR tries again.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~ChainLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  ChainLock(const ChainLock&) = delete;
  ChainLock& operator=(const ChainLock&) = delete;

  // The chain's text; none when it cannot be read.
  std::optional<std::string> read() const { return fd_ >= 0 ? read_fd(fd_) : std::nullopt; }

 private:
  int fd_ = -1;
};

// Opens the file a second time while capture_sealed still holds its ChainLock. That does not
// block, because flock is advisory and a plain write does not look at it. O_APPEND puts the row at
// the current end of the file.
std::expected<void, Error> append_row(const std::filesystem::path& path, const ChainRow& row) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("seal chain: " + system_error(errno));
  const bool written = write_all(fd, chain_line(row));
  // Saved before close, which may overwrite errno.
  const int write_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written) return std::unexpected("seal chain: " + system_error(write_errno));
  if (!closed) return std::unexpected("seal chain: " + system_error(errno));
  return {};
}

// The process's file-creation mask (from /proc; 022 when it cannot be read).
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The line holds an octal number after the six characters of "Umask:"; strtoul skips the blank
  // between them. "0027" gives 027, which turns 0666 into 0640 in capsule_save.
  while (std::getline(status, line))
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

std::string base64_of(std::span<const std::uint8_t> bytes) { return engine_bridge::base64(bytes); }

// The capsule's stored width is outside input: frames are bounded.
constexpr const char* WIDTH_TOO_LARGE = "capsule width too large (at most 16384)";

}  // namespace

std::optional<std::filesystem::path> chain_path() {
  auto dir = platform::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / CHAIN_FILE;
}

// Capture and replay both draw with this fixed set rather than with fonts looked up on the
// machine, so the pixels of the two can be compared. Changing the set affects how existing
// capsules replay.
std::vector<std::vector<std::uint8_t>> deterministic_fonts() {
  std::vector<std::vector<std::uint8_t>> fonts;
  fonts.push_back(engine_shot::test_font());
  fonts.push_back(engine_shot::mono_font());
  return fonts;
}

std::optional<ChainRow> parse_chain_row(std::string_view line) {
  const Json value = ipc_json::parse(line);
  if (value.is_discarded()) return std::nullopt;
  // The callback below tells fields apart by their position here: 0 is seq, 1 is receipt_id and 2
  // is sealed_at. Reordering this list means changing those tests too.
  static constexpr std::array<ipc_json::Field, 3> FIELDS = {{{"seq"}, {"receipt_id"}, {"sealed_at"}}};
  ChainRow row;
  // The callback fills row field by field, so row may be half filled when reading fails; it is
  // returned only on success. The id is taken as any text here, and next_link checks that it is
  // hex.
  auto read = ipc_json::read_record(value, "ChainRow", FIELDS, FIELDS.size(),
                                    [&](std::size_t i, const Json& v) -> ipc_json::Result<void> {
                                      if (i == 1) {
                                        auto id = ipc_json::read_text(v);
                                        if (!id) return std::unexpected(id.error());
                                        row.receipt_id = std::move(*id);
                                        return {};
                                      }
                                      auto n = ipc_json::read_u64(v);
                                      if (!n) return std::unexpected(n.error());
                                      (i == 0 ? row.seq : row.sealed_at) = *n;
                                      return {};
                                    });
  if (!read) return std::nullopt;
  return row;
}

// Walks the lines from the end and uses the last one that parses as a row, skipping blank or
// damaged lines. With "A\nB\n" it tries "B" first, then "A". A row with seq 7 yields seq 8 and
// that row's id as prev. Empty text, or text with no readable row, yields the default link.
ChainLink next_link(std::string_view text) {
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;  // a final "\n" ends the last line
  for (;;) {
    // At end 0 there is nothing left to search, and end - 1 would wrap to the largest value,
    // making rfind search the whole text again and never finish.
    const std::size_t newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (core_base::is_valid_utf8(line)) {
      if (auto row = parse_chain_row(line)) {
        auto prev = hex_id(row->receipt_id);
        // A row that parses but has a malformed id ends the search with the default link; older
        // rows are not tried.
        if (!prev) return {};
        return {row->seq + 1, *prev};
      }
    }
    if (newline == std::string_view::npos) return {};
    end = newline;
  }
}

std::string chain_line(const ChainRow& row) { return ipc_json::dump(Json(row)) + "\n"; }

// Accepts only canonical base64: length a multiple of 4, padding only at the very end, no blanks,
// and unused bits zero. Empty text decodes to an empty vector, not to a failure.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  static constexpr auto TABLE = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t pad = 0;
    // Padding is looked for only in the last group. An "=" anywhere else reaches the table, where
    // it is -1, and is rejected.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      const std::int8_t d = TABLE[static_cast<unsigned char>(text[i + k])];
      if (d < 0) return std::nullopt;
      // Four 6-bit digits fill 24 bits from the top, with shifts 18, 12, 6 and 0. "TWE=" gives
      // 0x4D6100, so the bytes are 4D 61. "TWF=" gives 0x4D6140, whose low byte is not zero, so it
      // is refused.
      v |= static_cast<std::uint32_t>(d) << (18 - 6 * k);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad == 2) {
      if ((v & 0xFFFF) != 0) return std::nullopt;  // leftover bits
    } else {
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      if (pad == 1) {
        if ((v & 0xFF) != 0) return std::nullopt;
      } else {
        out.push_back(static_cast<std::uint8_t>(v));
      }
    }
  }
  return out;
}

std::expected<CaptureResult, Error> capture_sealed(std::string_view url, std::uint32_t width,
                                                   const std::optional<std::filesystem::path>& chain) {
  // One capture at a time: each reads the link the previous one appended.
  static std::mutex CAPTURES;
  std::lock_guard serial(CAPTURES);
  // Declared outside the if so that the file lock lasts until the function returns, after the
  // append. emplace builds it in place, as ChainLock cannot be copied.
  std::optional<ChainLock> lock;
  ChainLink link;
  if (chain) {
    lock.emplace(*chain);
    if (auto text = lock->read()) link = next_link(*text);
  }
  width = std::max<std::uint32_t>(width, 1);
  auto captured = engine_shot::capture_capsule(url, width, deterministic_fonts(), link.seq, link.prev);
  if (!captured) return std::unexpected(captured.error());
  const auto& [frame, bytes] = *captured;
  // The finished bytes are parsed again to get the receipt, so the chain row and the result
  // describe what the capsule really contains.
  auto parsed = engine_shot::capsule::read_capsule(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->receipt) return std::unexpected(std::string("capture did not seal a receipt"));
  const auto& receipt = *parsed->receipt;
  const ChainRow row{receipt.seq, receipt.id_hex(), receipt.sealed_at};
  if (chain) {
    // A failed append fails the whole capture, so the caller never gets a capsule whose row could
    // not be written. Without a chain, the default link is used and no row is kept.
    if (auto appended = append_row(*chain, row); !appended) return std::unexpected(appended.error());
  }
  CaptureResult result;
  result.receipt_id = row.receipt_id;
  result.receipt_text = receipt.to_text();
  result.capsule_b64 = base64_of(bytes);
  result.png_base64 = engine_bridge::encode_fb(frame, "Tolvar").png_base64;
  result.width = frame.width;
  result.height = frame.height;
  result.entry_url = parsed->page_url;
  result.resource_count = parsed->responses.size();
  result.byte_len = bytes.size();
  result.sealed_at = receipt.sealed_at;
  result.seq = receipt.seq;
  return result;
}

// Decodes first, so a bad payload leaves the disk untouched. The data then goes to a temporary
// file that is renamed over the target, so a failure before the rename leaves any existing file as
// it was.
std::expected<void, Error> capsule_save(const std::filesystem::path& path, std::string_view capsule_b64) {
  auto bytes = decode_base64_strict(capsule_b64);
  if (!bytes) return std::unexpected(std::string("capsule payload was not valid base64"));
  auto failed = [](int code) { return std::unexpected("could not write capsule: " + system_error(code)); };
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  // mkstemp replaces the X characters in this string, so temp holds the real name afterwards.
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed(errno);
  // The file keeps the mode of the one it replaces, else the usual 0666 less the mask.
  struct stat existing{};
  // mkstemp creates the file as 0600, so the mode has to be set explicitly. 07777 drops the file
  // type bits from st_mode; for a new file, a mask of 022 gives 0644.
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~process_umask());
  ::fchmod(fd, mode);
  const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // fsync comes before the rename so that, after a crash, the target name does not point to data
  // that never reached the disk.
  bool ok = write_all(fd, data) && ::fsync(fd) == 0;
  int code = errno;
  // A close error counts only if nothing failed earlier; otherwise the first error code is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return failed(code);
  }
  return {};
}

// Reads the capsule twice over: once parsed for its receipt, address and resource count, and once
// replayed for the frame and the verdicts.
std::expected<ReplayResult, Error> replay_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("could not read capsule: " + system_error(errno));
  auto text = read_fd(fd);
  const int code = errno;
  ::close(fd);
  if (!text) return std::unexpected("could not read capsule: " + system_error(code));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  auto capsule = engine_shot::capsule::read_capsule(bytes);
  if (!capsule) return std::unexpected(capsule.error());
  // Checked before replay_capsule draws anything. The message spells out its number, so it must be
  // changed along with MAX_WIDTH.
  if (capsule->viewport_width > MAX_WIDTH) return std::unexpected(std::string(WIDTH_TOO_LARGE));
  ReplayResult result;
  // A capsule without a receipt is still replayed; these three fields then keep their defaults.
  if (const auto& receipt = capsule->receipt) {
    result.receipt_id = receipt->id_hex();
    result.sealed_at = receipt->sealed_at;
    result.seq = receipt->seq;
  }
  result.entry_url = capsule->page_url;
  result.resource_count = capsule->responses.size();
  auto outcome = engine_shot::replay_capsule(bytes, deterministic_fonts());
  if (!outcome) return std::unexpected(outcome.error());
  result.verified = outcome->pixels_match;
  // Stays unset when there is no receipt verdict, which is different from false, a receipt that
  // did not match. The pixel result in verified is separate from it.
  if (outcome->receipt != engine_shot::ReceiptVerdict::None)
    result.receipt_ok = outcome->receipt == engine_shot::ReceiptVerdict::Match;
  result.png_base64 = engine_bridge::encode_fb(outcome->frame, "Tolvar").png_base64;
  result.width = outcome->frame.width;
  result.height = outcome->frame.height;
  return result;
}

// These key names must stay equal to FIELDS in parse_chain_row, or rows written by chain_line
// could not be read back for the next link.
void to_json(nlohmann::ordered_json& out, const ChainRow& row) {
  out = nlohmann::ordered_json::object();
  out["seq"] = row.seq;
  out["receipt_id"] = row.receipt_id;
  out["sealed_at"] = row.sealed_at;
}

void to_json(nlohmann::ordered_json& out, const CaptureResult& r) {
  out = nlohmann::ordered_json::object();
  out["receiptId"] = r.receipt_id;
  out["receiptText"] = r.receipt_text;
  out["capsuleB64"] = r.capsule_b64;
  out["pngBase64"] = r.png_base64;
  out["width"] = r.width;
  out["height"] = r.height;
  out["entryUrl"] = r.entry_url;
  out["resourceCount"] = r.resource_count;
  out["byteLen"] = r.byte_len;
  out["sealedAt"] = r.sealed_at;
  out["seq"] = r.seq;
}

void to_json(nlohmann::ordered_json& out, const ReplayResult& r) {
  out = nlohmann::ordered_json::object();
  out["verified"] = r.verified;
  // Written as null when unset, so a reader must handle three states: true, false and null.
  out["receiptOk"] = ipc_json::or_null(r.receipt_ok);
  out["receiptId"] = r.receipt_id;
  out["entryUrl"] = r.entry_url;
  out["width"] = r.width;
  out["height"] = r.height;
  out["pngBase64"] = r.png_base64;
  out["resourceCount"] = r.resource_count;
  out["sealedAt"] = r.sealed_at;
  out["seq"] = r.seq;
}

}  // namespace browser_lib::capsule_cmds
