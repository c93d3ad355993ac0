#pragma once
// Developer-tool helpers shared by the dump tools and benchmarks: a bounded
// local file read, the width argument and the text escaping of dump lines.
// Pages and their style sheets are loaded through page_resources.h.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/file_read.h"
#include "core_css/stylesheet.h"

namespace tolvar_tools {

// A local file, read only when it is a regular file within the size limit;
// a device or an oversized file is refused with a line on standard error.
inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto text = core_base::read_regular_file(path.string(), core_base::MAX_PAGE_FILE_BYTES);
  if (!text) {
    if (text.error().kind != core_base::FileReadErrorKind::CannotOpen) {
      std::fprintf(stderr, "skipped %s\n", text.error().message.c_str());
    }
    return std::nullopt;
  }
  return std::move(*text);
}

// A WIDTH argument: a number above 0; else prints "TOOL: bad width: TEXT" and
// returns nothing.
inline std::optional<float> read_width(const char* tool, std::string_view text) {
  auto w = core_css::parse_number(text);
  if (!w || !(*w > 0.0f)) {
    std::fprintf(stderr, "%s: bad width: %s\n", tool, std::string(text).c_str());
    return std::nullopt;
  }
  return w;
}

// A text for a dump line: control bytes and backslashes written as \xNN.
inline std::string escaped(std::string_view v) {
  std::string out;
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tolvar_tools
