// Desktop services: the default handlers, the XDG autostart file and restarting.
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <vector>

#include "browser_lib/platform/desktop.h"

namespace browser_lib::platform {

// Hands addresses and files to the desktop's default handlers, manages the login autostart entry
// and restarts the process. GIO launches by URI, so paths are first turned into file URIs, and a
// failed launch comes back as the GError's text. The autostart state is nothing more than the
// presence of one file in the user's config folder: set_launch_at_login writes or removes it, and
// launch_at_login_enabled looks for it. That file and restart_process both take the program's path
// from /proc/self/exe.
std::expected<void, std::string> open_url(std::string_view url) {
  const std::string text(url);
  gchar* scheme = g_uri_parse_scheme(text.c_str());
  const std::string s = scheme ? scheme : "";
  g_free(scheme);
  // A text without a scheme leaves s empty and is refused here as well, so a bare path never
  // reaches the launcher.
  if (s != "http" && s != "https" && s != "mailto") return std::unexpected("not allowed: " + text);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "cannot open";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

std::filesystem::path downloads_dir() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? std::filesystem::path(dir) : std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::expected<void, std::string> reveal_path(const std::filesystem::path& path, const std::filesystem::path& allowed_root) {
  std::error_code ec;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  const auto root = std::filesystem::weakly_canonical(allowed_root, ec);
  if (ec) return std::unexpected(ec.message());
  // Compares whole path components, not characters: with the root /home/u/Downloads, the target
  // /home/u/Downloads2/x stops at the third component and is refused, though its text begins with
  // the root's.
  auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  // The root itself is refused too, because the folder opened is the target's parent, which would
  // then lie outside the root.
  if (r != root.end() || target == root) return std::unexpected("not allowed: " + path.string());
  // The folder holding the file, opened by the desktop's file manager.
  gchar* uri = g_filename_to_uri(target.parent_path().c_str(), nullptr, nullptr);
  if (!uri) return std::unexpected("not allowed: " + path.string());
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!ok) {
    std::string message = error ? error->message : "cannot open";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

std::expected<void, std::string> open_file(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return std::unexpected("cannot open " + path.string());
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!ok) {
    std::string message = error ? error->message : "cannot open";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

std::filesystem::path autostart_file(std::string_view app_id) {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (std::string(app_id) + ".desktop");
}

// Works in two passes. An input of a$b becomes "a\$b" with its quotes after the first pass and
// "a\\$b" after the second; a single backslash in the input ends up as four.
std::string desktop_exec_value(std::string_view program) {
  // Desktop Entry rules: the argument in double quotes, where the double quote,
  // the backquote, the dollar sign and the backslash take a backslash before
  // them; then the string-value escaping doubles every backslash.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace

std::expected<void, std::string> set_launch_at_login(std::string_view app_id, bool enabled) {
  const auto file = autostart_file(app_id);
  std::error_code ec;
  if (!enabled) {
    // Removing a file that is not there sets no error, so switching off twice succeeds.
    std::filesystem::remove(file, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  const std::string program = own_executable();
  if (program.empty()) return std::unexpected("cannot find this program");
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  std::ofstream out(file, std::ios::trunc);
  out << "[Desktop Entry]\nType=Application\nName=Tolvar Browser\nExec=" << desktop_exec_value(program)
      << "\nX-GNOME-Autostart-enabled=true\n";
  // Closing flushes the buffer, so the check below also catches a write that fails only at that
  // point.
  out.close();
  if (!out) return std::unexpected("cannot write " + file.string());
  return {};
}

bool launch_at_login_enabled(std::string_view app_id) { return std::filesystem::exists(autostart_file(app_id)); }

void restart_process() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // Each argument ends in a zero byte there, so splitting on it keeps empty arguments and those
  // with spaces.
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  std::vector<char*> argv;
  // These pointers aim into the strings of args, so args must be complete before this loop and
  // stay unchanged until execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string program = own_executable();
  // execv returns only on failure, and the process then exits with status 1. A size of 1 would
  // mean the closing null alone, with no arguments read.
  if (!program.empty() && argv.size() > 1) execv(program.c_str(), argv.data());
  std::_Exit(1);
}

}  // namespace browser_lib::platform
