#pragma once
// Reading a whole local file with a size limit: only regular files are read
// (never a device, FIFO or directory), and never more than the limit, so a
// path such as /dev/zero cannot make the reader allocate without end.
#include <cstddef>
#include <expected>
#include <string>

namespace core_base {

enum class FileReadErrorKind { CannotOpen, NotRegularFile, TooLarge, ReadFailed };

struct FileReadError {
  FileReadErrorKind kind;
  // One line for a diagnostic: what went wrong with which path.
  std::string message;
};

// Files passed to the tools' page loaders (pages, style sheets): 64 MiB.
inline constexpr std::size_t MAX_PAGE_FILE_BYTES = std::size_t{64} << 20;

// The bytes of the regular file at `path`, or an error when it cannot be
// opened, is not a regular file, or holds more than `max_bytes`.
std::expected<std::string, FileReadError> read_regular_file(const std::string& path, std::size_t max_bytes);

}  // namespace core_base
