// The refresh of the subscribed filter lists: each list is downloaded, checked
// to look like a filter list, written beside its old copy as ".part" and then
// renamed over it, so a failed refresh never leaves a half-written list.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "core_net/client.h"
#include "core_net/load_context.h"
#include "engine_shot/shields.h"

namespace engine_shot::shields {

namespace {

// The refresh's own load, exempt from content blocking: the lists must reach
// their servers whatever the installed lists block, while every other request
// of the process (pages loading on other threads meanwhile) stays under the
// blocker and its switch, which the refresh never touches.
std::shared_ptr<core_net::LoadContext> exempt_load() {
  auto load = core_net::new_load();
  load->shields_exempt = true;
  return load;
}

std::string system_error_text(int err) { return std::generic_category().message(err); }

// Writes the whole text to the path (created or truncated); the system error
// text on failure.
std::optional<std::string> write_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return system_error_text(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return system_error_text(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return system_error_text(errno);
  return std::nullopt;
}

// The list's text from its endpoint, or the error of the first step that failed.
std::expected<std::string, std::string> download(std::string_view endpoint) {
  auto url = core_url::Url::parse(endpoint);
  if (!url) return std::unexpected("bad url " + std::string(endpoint));
  auto response = core_net::fetch(*url);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) return std::unexpected("HTTP " + std::to_string(response->status));
  std::string text = response->body_text();
  if (text.find("[Adblock") == std::string::npos && text.find("||") == std::string::npos) {
    return std::unexpected(std::string("response is not a filter list"));
  }
  return text;
}

RefreshResult refresh_one(const std::filesystem::path& dir, const Subscription& list) {
  RefreshResult result{std::string(list.file_name), std::nullopt, 0};
  auto text = download(list.url);
  if (!text) {
    result.error = text.error();
    return result;
  }
  const std::filesystem::path target = dir / list.file_name;
  std::filesystem::path part = target;
  part += ".part";
  if (auto failed = write_file(part, *text)) {
    result.error = std::move(failed);  // the partial file is left where it is
    return result;
  }
  std::error_code ec;
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    result.error = ec.message();
    return result;
  }
  result.bytes = text->size();
  return result;
}

}  // namespace

std::vector<RefreshResult> refresh_lists() { return refresh_lists_from(SUBSCRIPTIONS); }

std::vector<RefreshResult> refresh_lists_from(std::span<const Subscription> table) {
  const auto dir = list_dir();
  if (!dir) return {};
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);  // permissions 0777 before the umask
  if (ec) return {RefreshResult{dir->string(), ec.message(), 0}};

  std::vector<RefreshResult> results;
  const core_net::LoadScope exempt(exempt_load());
  for (const Subscription& list : table) results.push_back(refresh_one(*dir, list));
  return results;
}

}  // namespace engine_shot::shields
