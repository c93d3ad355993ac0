// The updater: minisign verification with libsodium, the release document,
// archive installation with libarchive, and the download through libcurl.
#include "browser_lib/net/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <sodium.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "browser_lib/ui_host/app_context.h"

namespace browser_lib::updater {
namespace {

namespace fs = std::filesystem;

// The lines are views into the text, so the caller must keep it alive. A final newline adds no
// empty line: "a\r\nb\n" gives "a" and "b", while a blank line in the middle is kept and still
// counts towards the positions the callers index.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  // sodium_init may be called repeatedly and must succeed before other libsodium calls. Key
  // reading and verification both decode base64 first, so this also covers the hash and signature
  // functions they use.
  if (sodium_init() < 0) return std::nullopt;
  // Four characters carry three bytes; the extra three make up for the rounding down. 56
  // characters get a buffer of 45 for at most 42 bytes, and the resize below cuts it to the real
  // length.
  std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
  std::size_t len = 0;
  // With a null end pointer libsodium requires the whole text to be consumed, so trailing junk is
  // an error rather than a silent stop. Spaces and tabs are skipped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

// Takes the key in two forms: the text of a minisign key file, or that whole text encoded once
// more as base64. The second form is unwrapped first, then both follow the same path.
std::expected<PublicKey, std::string> read_public_key(std::string_view text) {
  // Declared outside the branch because `text` and the line views point into it until the function
  // returns.
  std::string decoded;
  if (!text.starts_with("untrusted comment:")) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    auto bytes = base64(trimmed);
    if (!bytes) return std::unexpected(std::string("public key is not base64"));
    decoded.assign(bytes->begin(), bytes->end());
    text = decoded;
  }
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
    return std::unexpected(std::string("malformed public key"));
  auto raw = base64(lines[1]);
  // The 42 bytes are a 2-byte algorithm tag "Ed", an 8-byte key id and the 32-byte Ed25519 key,
  // which gives the offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string("malformed public key"));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.id);
  std::copy_n(raw->begin() + 10, 32, key.key);
  return key;
}

std::expected<void, std::string> verify(const PublicKey& key, std::string_view data, std::string_view signature) {
  const auto lines = lines_of(signature);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
    return std::unexpected(std::string("malformed signature"));
  auto sig = base64(lines[1]);
  auto global = base64(lines[3]);
  // The data signature is 2 bytes of tag, 8 of key id and 64 of signature, 74 in all; the global
  // one is the bare 64. The fixed offsets further down rely on these sizes.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("malformed signature"));
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected(std::string("unsupported signature algorithm"));
  // The id only tells which key was meant, so a mismatch gets a clearer message than a failed
  // signature would. The proof is the verification that follows.
  if (!std::equal(sig->begin() + 2, sig->begin() + 10, key.id))
    return std::unexpected(std::string("signature made with another key"));
  const std::uint8_t* bytes = sig->data() + 10;
  int bad;
  // Under the "ED" tag the signature covers the 64-byte BLAKE2b hash of the data, under "Ed" the
  // data itself, so the tag decides which bytes to verify.
  if (prehashed) {
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(bytes, hash, sizeof hash, key.key);
  } else {
    bad = crypto_sign_verify_detached(bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.key);
  }
  if (bad) return std::unexpected(std::string("signature verification failed"));
  const std::string_view comment = lines[2].substr(std::string_view("trusted comment: ").size());
  // The signed message is the 64 signature bytes followed by the comment without its prefix. This
  // binds the comment to this very signature, so a comment taken from another file fails.
  std::vector<std::uint8_t> signed_comment(bytes, bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key))
    return std::unexpected(std::string("trusted comment verification failed"));
  return {};
}

namespace {

// Pre-release identifiers compared by Semantic Versioning's rules.
int compare_pre(std::string_view a, std::string_view b) {
  // An empty pre-release means a finished version and ranks above any pre-release: "" against
  // "rc.1" gives 1, and two empty ones are equal.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  while (true) {
    const auto ea = a.find('.'), eb = b.find('.');
    const auto pa = a.substr(0, ea), pb = b.substr(0, eb);
    std::uint64_t na = 0, nb = 0;
    // An identifier counts as numeric only when the parse consumes all of it, so "10" does and
    // "10a" does not.
    const bool da = std::from_chars(pa.data(), pa.data() + pa.size(), na).ptr == pa.data() + pa.size();
    const bool db = std::from_chars(pb.data(), pb.data() + pb.size(), nb).ptr == pb.data() + pb.size();
    // Numbers compare by value, so "rc.9" is below "rc.10", where text order would say the
    // reverse. A numeric identifier ranks below a textual one, and two textual ones compare byte
    // by byte.
    if (da && db && na != nb) return na < nb ? -1 : 1;
    if (da != db) return da ? -1 : 1;
    if (!da && pa != pb) return pa < pb ? -1 : 1;
    // All identifiers so far were equal. If both sides end here they tie; otherwise the one with
    // more left is higher, so "beta" is below "beta.1".
    if (ea == std::string_view::npos || eb == std::string_view::npos)
      return ea == eb ? 0 : (ea == std::string_view::npos ? -1 : 1);
    a.remove_prefix(ea + 1), b.remove_prefix(eb + 1);
  }
}

}  // namespace

// Strictly newer: equal versions give false, and so does a version that does not parse, which
// means no update is offered. The pre-release decides only when all three numbers match, so
// 1.2.0-rc.1 is not newer than 1.2.0.
bool is_newer(std::string_view candidate, std::string_view running) {
  auto c = app_context::parse_semver(candidate);
  auto r = app_context::parse_semver(running);
  if (!c || !r) return false;
  if (c->major != r->major) return c->major > r->major;
  if (c->minor != r->minor) return c->minor > r->minor;
  if (c->patch != r->patch) return c->patch > r->patch;
  return compare_pre(c->pre, r->pre) > 0;
}

// Used both as the query value sent to the endpoint and as the key looked up under "platforms", so
// the server's document must use the same spelling.
std::string target() { return "linux-x86_64"; }

namespace {

std::mutex& endpoint_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Access only with endpoint_mutex held; the reference itself carries no protection.
std::optional<Endpoint>& test_endpoint() {
  static std::optional<Endpoint> value;
  return value;
}

}  // namespace

std::optional<Endpoint> endpoint() {
  {
    // A replacement set through set_test_endpoint wins over the configuration. It is copied out
    // under the lock, which is released before the configuration is read.
    std::lock_guard guard(endpoint_mutex());
    if (test_endpoint()) return test_endpoint();
  }
  const auto config = app_context::configuration();
  if (config.updater.endpoints.empty()) return std::nullopt;
  return Endpoint{config.updater.endpoints.front(), config.updater.pubkey};
}

void set_test_endpoint(Endpoint replacement) {
  std::lock_guard guard(endpoint_mutex());
  test_endpoint() = std::move(replacement);
}

// Has three outcomes: an error for a malformed document, an empty optional when there is nothing
// to install, and a release whose URL, signature and size are all present.
std::expected<std::optional<Release>, std::string> read_release(std::string_view document, std::string_view running) {
  // The last argument turns parse exceptions off; bad input comes back as a discarded value,
  // tested next.
  const auto doc = nlohmann::json::parse(document, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected(std::string("malformed update document"));
  const auto text = [](const nlohmann::json& o, const char* k) -> std::string {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Release release;
  release.version = text(doc, "version");
  release.notes = text(doc, "notes");
  // Decided before the platform entry is read, so a document for the running version or an older
  // one is never reported as malformed because of its entry.
  if (!is_newer(release.version, running)) return std::nullopt;
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return std::nullopt;
  auto entry = platforms->find(target());
  if (entry == platforms->end() || !entry->is_object()) return std::nullopt;
  release.url = text(*entry, "url");
  release.signature = text(*entry, "signature");
  auto size = entry->find("size");
  // The size must be a non-negative integer because it later becomes the download limit; a
  // negative, fractional or quoted number is rejected.
  if (release.url.empty() || release.signature.empty() || size == entry->end() || !size->is_number_unsigned())
    return std::unexpected(std::string("malformed update document"));
  release.size = size->get<std::uint64_t>();
  return release;
}

namespace {

// Frees the libarchive handle on every return path of the functions that use it.
struct ArchiveReader {
  archive* a = archive_read_new();
  ~ArchiveReader() { archive_read_free(a); }
};

// Entry names and kinds, checked before anything is written.
std::expected<void, std::string> check_entries(std::string_view bytes) {
  // The first of two passes. An archive reader only moves forward, so this pass has its own, and
  // unpack opens the same bytes again.
  ArchiveReader r;
  archive_read_support_filter_all(r.a);
  archive_read_support_format_all(r.a);
  if (archive_read_open_memory(r.a, bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected(std::string("unreadable archive: ") + archive_error_string(r.a));
  archive_entry* entry;
  int status;
  while ((status = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
    const char* name_c = archive_entry_pathname(entry);
    const std::string_view name = name_c ? name_c : "";
    if (name.empty() || name.front() == '/') return std::unexpected("archive entry with an absolute name: " + std::string(name));
    for (std::string_view rest = name; !rest.empty();) {
      const auto end = rest.find('/');
      // Compares whole path components, so "a/../b" is refused while "a..b" is an ordinary name.
      if (rest.substr(0, end) == "..") return std::unexpected("archive entry leaving its folder: " + std::string(name));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    const auto type = archive_entry_filetype(entry);
    // Only regular files and folders pass. A link could redirect a later entry to a place outside
    // the target folder although its name looks harmless.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      return std::unexpected("archive entry that is a link or a device: " + std::string(name));
  }
  // The loop stops on any status other than OK, so only a true end of archive counts as success.
  if (status != ARCHIVE_EOF) return std::unexpected(std::string("unreadable archive: ") + archive_error_string(r.a));
  return {};
}

// Relies on check_entries having accepted the same bytes: joining an absolute name to `into` would
// discard `into` altogether. On failure the partly filled folder stays behind for the caller to
// remove.
std::expected<void, std::string> unpack(std::string_view bytes, const fs::path& into) {
  ArchiveReader r;
  archive_read_support_filter_all(r.a);
  archive_read_support_format_all(r.a);
  if (archive_read_open_memory(r.a, bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected(std::string("unreadable archive: ") + archive_error_string(r.a));
  archive_entry* entry;
  while (archive_read_next_header(r.a, &entry) == ARCHIVE_OK) {
    const fs::path path = into / archive_entry_pathname(entry);
    std::error_code ec;
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      fs::create_directories(path, ec);
      if (ec) return std::unexpected(ec.message());
      continue;
    }
    // An archive may list a file without an entry for its folder, so the parents are made here. A
    // failure shows up when the file cannot be opened.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("cannot write " + path.string());
    const void* block;
    std::size_t size;
    la_int64_t offset;
    int status;
    while ((status = archive_read_data_block(r.a, &block, &size, &offset)) == ARCHIVE_OK)
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
    if (status != ARCHIVE_EOF) return std::unexpected(std::string("unreadable archive: ") + archive_error_string(r.a));
    out.close();
    // Closing flushes the buffer, so a write that failed late, on a full disk for example, is
    // noticed only by testing the stream after the close.
    if (!out) return std::unexpected("cannot write " + path.string());
    // The mask drops set-user-id and similar bits as well as write access for group and others:
    // 0777 becomes 0755 and 0666 becomes 0644.
    fs::permissions(path, static_cast<fs::perms>(archive_entry_perm(entry) & 0755), ec);
  }
  return {};
}

}  // namespace

// Unpacks into a hidden sibling folder and then renames it into place, so `install_dir` is never
// seen half written. Does not check the signature itself; check_and_install does that beforehand.
std::expected<void, std::string> install_archive(std::string_view archive, const fs::path& install_dir) {
  if (auto checked = check_entries(archive); !checked) return checked;
  const fs::path parent = install_dir.parent_path();
  const std::string base = install_dir.filename().string();
  // For /opt/app and process 4242 this is /opt/.app.new-4242. Sharing the parent keeps both names
  // on one file system in the usual case, which a rename requires, and the process id keeps two
  // running updaters apart.
  const fs::path fresh = parent / ("." + base + ".new-" + std::to_string(getpid()));
  std::error_code ec;
  // Clears what an interrupted run with the same process id may have left, so no stale file ends
  // up in the new program.
  fs::remove_all(fresh, ec);
  fs::create_directories(fresh, ec);
  if (ec) return std::unexpected("cannot create " + fresh.string() + ": " + ec.message());
  if (auto unpacked = unpack(archive, fresh); !unpacked) {
    fs::remove_all(fresh, ec);
    return unpacked;
  }
  // Swapped in one step (the kernel exchanges the two names), so a kill
  // leaves either the old or the new program at `install_dir`.
  if (fs::exists(install_dir)) {
    // An exchange needs both names to exist, which is why a first installation takes the plain
    // rename further down.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
      fs::remove_all(fresh, ec);
      return std::unexpected("cannot swap the new program into " + install_dir.string());
    }
    // The result is ignored on purpose of order: the new program is already in place, so a failed
    // removal only leaves the hidden folder.
    fs::remove_all(fresh, ec);  // now the old program
    return {};
  }
  if (::rename(fresh.c_str(), install_dir.c_str()) != 0) {
    fs::remove_all(fresh, ec);
    return std::unexpected("cannot move the new program into " + install_dir.string());
  }
  return {};
}

namespace {

// The state of one transfer, handed to on_data through curl's user pointer. It lives on http_get's
// stack and borrows the progress callbacks, so both must last until the transfer ends.
struct Download {
  std::string body;
  std::uint64_t limit = 0;
  const Progress* progress = nullptr;
  bool started = false;
  CURL* easy = nullptr;
};

// curl calls this once per received piece. The ignored parameter is the item size, which curl
// defines as 1, so `size` is the byte count; returning anything else aborts the transfer.
std::size_t on_data(char* data, std::size_t, std::size_t size, void* user) {
  auto* d = static_cast<Download*>(user);
  if (!d->started) {
    d->started = true;
    curl_off_t length = -1;
    // The length is known only once headers have arrived, hence the query on the first piece. curl
    // reports -1 when the server gave none, which is passed on as an empty optional. A response
    // without a body never triggers `started`.
    curl_easy_getinfo(d->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (d->progress->started)
      d->progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
  // The body never exceeds the limit, so the subtraction cannot wrap, whereas adding the sizes
  // could. With a limit of 100 and 90 bytes held, a piece of 10 fits and one of 11 ends the
  // transfer with an error.
  if (size > d->limit - d->body.size()) return CURL_WRITEFUNC_ERROR;
  d->body.append(data, size);
  if (d->progress->chunk) d->progress->chunk(size);
  return size;
}

// The updater's own client: the system's trust, 10 redirects, http and https only.
std::expected<std::string, std::string> http_get(const std::string& url, std::uint64_t limit, const Progress& progress) {
  CURL* easy = curl_easy_init();
  if (!easy) return std::unexpected(std::string("could not create an HTTP client"));
  Download d{.limit = limit, .progress = &progress, .easy = easy};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for timeouts, which would affect the whole multi-threaded
  // process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
  // Turns HTTP statuses of 400 and above into errors, so an error page is not mistaken for a
  // document or an archive.
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &d);
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  return std::move(d.body);
}

}  // namespace

std::expected<std::optional<Release>, std::string> check(const std::string& endpoint, std::string_view running) {
  const Progress quiet;
  // The document may be at most 1 MiB (1 << 20 bytes). The callbacks in `quiet` are empty, which
  // on_data tests for before each call.
  auto document = http_get(endpoint + "?target=" + target() + "&current=" + std::string(running), 1u << 20, quiet);
  if (!document) return std::unexpected(document.error());
  return read_release(*document, running);
}

// Runs the whole update in a fixed order: key, release document, ownership, download, signature,
// installation. Returns the installed version, or an empty optional when there is nothing newer.
// The archive is not opened before its signature has passed.
std::expected<std::optional<std::string>, std::string> check_and_install(const std::string& endpoint,
                                                                         const std::string& pubkey,
                                                                         std::string_view running,
                                                                         const fs::path& install_dir,
                                                                         const Progress& progress) {
  // Read first, so an unusable key fails before any network traffic.
  auto key = read_public_key(pubkey);
  if (!key) return std::unexpected(key.error());
  auto release = check(endpoint, running);
  if (!release) return std::unexpected(release.error());
  if (!*release) return std::nullopt;
  const auto owned = [](const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && info.st_uid == ::getuid() && ::access(path.c_str(), W_OK) == 0;
  };
  // The parent matters as much as the folder itself, because the staging folder is created and
  // renamed there. Checking before the download avoids fetching an archive that could not be
  // installed.
  if (!owned(install_dir.parent_path()) || (fs::exists(install_dir) && !owned(install_dir)))
    return std::unexpected("the installation at " + install_dir.string() + " does not belong to this user");
  // The announced size is an upper bound only: a longer body aborts the transfer, a shorter one is
  // left to the signature check.
  auto archive = http_get((*release)->url, (*release)->size, progress);
  if (!archive) return std::unexpected(archive.error());
  // Signals the end of the download, not of the installation; verification can still fail
  // afterwards.
  if (progress.finished) progress.finished();
  if (auto ok = verify(*key, *archive, (*release)->signature); !ok) return std::unexpected(ok.error());
  if (auto ok = install_archive(*archive, install_dir); !ok) return std::unexpected(ok.error());
  return (*release)->version;
}

}  // namespace browser_lib::updater
