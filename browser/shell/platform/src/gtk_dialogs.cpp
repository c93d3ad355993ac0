// File dialogs on GtkFileChooserNative.
#include <gtk/gtk.h>

#include <filesystem>

#include "browser_lib/platform/dialogs.h"
#include "gtk_internal.h"

namespace browser_lib::platform {
namespace {

using Done = std::function<void(std::optional<std::vector<std::string>>)>;

// Ends one dialog: collects the chosen paths, runs the callback once, then frees the callback and
// drops the reference that show_file_dialog left to it. Any response but accept passes an empty
// optional, so a cancelled dialog differs from a list of paths.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Done*>(data);
  std::optional<std::vector<std::string>> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths->push_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    // Frees only the list nodes; the loop has already freed each name after copying it.
    g_slist_free(files);
  }
  (*done)(std::move(paths));
  delete done;
  g_object_unref(dialog);
}

}  // namespace

// Returns as soon as the dialog is shown; the answer arrives later through on_response, which owns
// the heap copy of done from then on.
void show_file_dialog(std::string_view window, const FileDialog& params,
                      std::function<void(std::optional<std::vector<std::string>>)> done) {
  GtkWindow* parent = nullptr;
  if (GtkApplication* app = gtk::application()) {
    for (GList* w = gtk_application_get_windows(app); w; w = w->next) {
      const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(w->data), "tolvar-label"));
      // Without a matching label parent stays null, and the dialog opens with no parent window.
      if (label && window == label) parent = GTK_WINDOW(w->data);
    }
  }
  // Saving is tested first, so the directory flag counts only when opening.
  GtkFileChooserAction action = params.kind == FileDialog::Kind::save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : params.directory                   ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(params.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, params.multiple && params.kind == FileDialog::Kind::open);
  if (params.kind == FileDialog::Kind::save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : params.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (params.default_path) {
    const std::filesystem::path path(*params.default_path);
    // A save path that is no existing folder is split: /home/u/report.pdf selects the folder
    // /home/u and proposes the name report.pdf. An existing folder is only opened, with no name
    // proposed.
    if (params.kind == FileDialog::Kind::save && !std::filesystem::is_directory(path)) {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace browser_lib::platform
