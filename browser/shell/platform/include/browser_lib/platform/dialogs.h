#pragma once
// The file dialogs (GtkFileChooserNative: the desktop portal's dialog where
// there is one). The answer comes later, on the main thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialog {
  enum class Kind { open, save };
  Kind kind = Kind::open;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool multiple = false;
  bool directory = false;
};

// Shows the dialog over `window` (a browser window label, may be unknown);
// `done` gets the chosen paths, or nullopt when the user cancelled.
void show_file_dialog(std::string_view window, const FileDialog& dialog,
                      std::function<void(std::optional<std::vector<std::string>>)> done);

}  // namespace browser_lib::platform
