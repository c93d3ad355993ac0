#include "core_base/file_read.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core_base {

namespace {

FileReadError error(FileReadErrorKind kind, const std::string& path, const std::string& what) {
  return FileReadError{kind, path + ": " + what};
}

// Closes the descriptor when the read ends, whichever way.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, FileReadError> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat
  // check below refuses it before any read.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(error(FileReadErrorKind::CannotOpen, path, std::strerror(errno)));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    return std::unexpected(error(FileReadErrorKind::ReadFailed, path, std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(error(FileReadErrorKind::NotRegularFile, path, "not a regular file"));
  const auto too_large = [&] {
    return std::unexpected(
        error(FileReadErrorKind::TooLarge, path, "larger than the limit of " + std::to_string(max_bytes) + " bytes"));
  };
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return too_large();
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  // The file may grow while it is read: read past the size seen, up to the limit.
  while (true) {
    if (have == out.size()) {
      // At the size seen: a small read tells the end of the file from growth
      // before the buffer doubles (doubling a large file's buffer at its end
      // copied and cleared megabytes for nothing).
      char probe[4096];
      const ssize_t n = ::read(file.fd, probe, sizeof probe);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(error(FileReadErrorKind::ReadFailed, path, std::strerror(errno)));
      }
      if (n == 0) break;
      if (out.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
      out.resize(std::min(max_bytes, std::max<std::size_t>(out.size() * 2, out.size() + static_cast<std::size_t>(n))));
      std::memcpy(out.data() + have, probe, static_cast<std::size_t>(n));
      have += static_cast<std::size_t>(n);
      continue;
    }
    const ssize_t n = ::read(file.fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error(FileReadErrorKind::ReadFailed, path, std::strerror(errno)));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return out;
}

}  // namespace core_base
