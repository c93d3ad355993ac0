/*
 * Resolves the application's data folder and closes files and folders to other users. The override
 * folder, guarded by a mutex, wins over the environment. Resolving creates nothing on disk; a
 * caller passes the path to make_private_dir for that. Existing paths are tightened through one
 * shared helper, except that make_private_file works on an open descriptor.
 */
#include "browser_lib/platform/data_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace browser_lib::platform {

namespace {

std::mutex g_override_mutex;
std::optional<std::filesystem::path> g_override;

std::expected<std::filesystem::path, std::string> home_dir() {
  // A relative or empty HOME is skipped and the user's passwd entry is tried instead.
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
    return std::filesystem::path(entry->pw_dir);
  return std::unexpected(std::string("unknown path: no home directory"));
}

// Reads errno, so call it straight after the failed call, before anything else can overwrite it.
std::string errno_text(const std::filesystem::path& path) { return path.string() + ": " + std::strerror(errno); }

// Owner-only permissions for what `st` describes, when it is this user's and
// grants anyone else anything.
void narrow(const std::filesystem::path& path, const struct stat& st) {
  // The mask 077 covers the group and other bits: 0755 & 077 is 055, so that mode is narrowed,
  // while 0700 gives 0 and stays untouched.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
  const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) (void)::chmod(path.c_str(), mode);
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir() {
  {
    std::lock_guard guard(g_override_mutex);
    if (g_override) return *g_override;
  }
  // The XDG base directory rules ignore a relative XDG_DATA_HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return std::filesystem::path(data) / APP_IDENTIFIER;
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / ".local" / "share" / APP_IDENTIFIER;
}

void set_app_data_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard guard(g_override_mutex);
  g_override = std::move(dir);
}

bool app_data_dir_is_default() {
  std::lock_guard guard(g_override_mutex);
  return !g_override;
}

std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + ": not a directory");
    narrow(dir, st);
    return {};
  }
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(dir.parent_path().string() + ": " + ec.message());
  }
  // EEXIST is no failure here: another process may have created the folder since the first stat,
  // and the second stat below checks what is really there.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(dir));
  // The umask may have taken bits away from 0700, never added any; a folder
  // made by someone else in between is narrowed like an old one.
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(dir));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + ": not a directory");
  narrow(dir, st);
  return {};
}

std::expected<void, std::string> make_private_file(const std::filesystem::path& file) {
  // Without O_TRUNC an existing file keeps its contents. O_NOFOLLOW makes the open fail when the
  // last path component is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text(file));
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
  ::close(fd);
  return {};
}

void narrow_to_owner(const std::filesystem::path& path) {
  struct stat st{};
  // lstat describes a link itself, which is neither a directory nor a regular file, so narrow
  // leaves it unchanged.
  if (::lstat(path.c_str(), &st) == 0) narrow(path, st);
}

}  // namespace browser_lib::platform
