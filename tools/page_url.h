#pragma once
// How the tools name a page: an absolute URL as given, a local file by its
// absolute file: URL.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core_url/url.h"

namespace tolvar_tools {

// The URL of a page argument: a URL with a scheme of two or more letters as
// written (so "C:" style paths are not taken for one), anything else a file path.
inline std::optional<std::string> page_url(std::string_view arg) {
  if (auto url = core_url::Url::parse(arg); url && url->scheme.size() > 1) return url->href();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(arg), ec);
  if (ec) return std::nullopt;
  auto url = core_url::Url::parse("file://" + absolute.lexically_normal().string());
  if (!url) return std::nullopt;
  return url->href();
}

}  // namespace tolvar_tools
