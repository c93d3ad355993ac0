// The application menu bar on GMenu and application actions.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "browser_lib/platform/global_shortcut.h"
#include "browser_lib/platform/menu_bar.h"
#include "browser_lib/platform/webviews.h"
#include "gtk_internal.h"

namespace browser_lib::platform {
namespace {

// Builds the menu bar as a GMenu model whose items name application actions, and routes their
// activation. install_menu_bar makes one action for each item, then on_action tells two kinds
// apart by the signal's data: a standard item is carried out here by run_standard, while any other
// id goes through dispatch_menu_event to the handlers in this list. Handlers are called in the
// order they were added and stay for the life of the process.
std::vector<std::function<void(std::string_view)>> g_menu_handlers;
// Set by install_menu_bar and read when the About dialog opens, so a later install changes the
// name shown there.
std::string g_product_name;

// One row ties a standard item to its action name, its default label and its shortcut;
// install_menu_bar reads all three through standard_entry.
struct StandardEntry {
  StandardItem item;
  const char* action;  // the app action's name (never begins "mb-")
  const char* label;
  const char* accel;   // null: none
};

// Close Window carries no shortcut here: "Close Tab" owns Primary+W.
constexpr StandardEntry kStandard[] = {
    {StandardItem::about, "std-about", "About", nullptr},
    {StandardItem::quit, "std-quit", "Quit", "<Primary>q"},
    {StandardItem::close_window, "std-close-window", "Close Window", nullptr},
    {StandardItem::undo, "std-undo", "Undo", "<Primary>z"},
    {StandardItem::redo, "std-redo", "Redo", "<Primary><Shift>z"},
    {StandardItem::cut, "std-cut", "Cut", "<Primary>x"},
    {StandardItem::copy, "std-copy", "Copy", "<Primary>c"},
    {StandardItem::paste, "std-paste", "Paste", "<Primary>v"},
    {StandardItem::select_all, "std-select-all", "Select All", "<Primary>a"},
    {StandardItem::minimize, "std-minimize", "Minimize", "<Primary>m"},
    {StandardItem::maximize, "std-maximize", "Maximize", nullptr},
};

const StandardEntry& standard_entry(StandardItem item) {
  for (const auto& known : kStandard)
    if (known.item == item) return known;
  // An item without a row falls back to the first one, About, so the order of the table matters
  // here.
  return kStandard[0];
}

// The focused widget of the active window, when it is a webview.
WebKitWebView* focused_webview() {
  GtkApplication* app = gtk::application();
  GtkWindow* window = app ? gtk_application_get_active_window(app) : nullptr;
  GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
  return focus && WEBKIT_IS_WEB_VIEW(focus) ? WEBKIT_WEB_VIEW(focus) : nullptr;
}

// Window commands act on the active window and do nothing without one. The editing cases only
// choose a command name, which the last line sends to the focused webview; if the focus is
// elsewhere, nothing happens.
void run_standard(StandardItem item) {
  GtkApplication* app = gtk::application();
  GtkWindow* window = app ? gtk_application_get_active_window(app) : nullptr;
  const char* edit = nullptr;
  switch (item) {
    case StandardItem::about: {
      GtkWidget* about = gtk_about_dialog_new();
      gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), g_product_name.c_str());
      if (window) gtk_window_set_transient_for(GTK_WINDOW(about), window);
      // The dialog is not run modally, so its own response signal has to destroy it.
      g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(about);
      return;
    }
    case StandardItem::quit:
      if (app) g_application_quit(G_APPLICATION(app));
      return;
    case StandardItem::close_window:
      if (window) gtk_window_close(window);
      return;
    case StandardItem::minimize:
      if (window) gtk_window_iconify(window);
      return;
    case StandardItem::maximize:
      if (window) {
        if (gtk_window_is_maximized(window)) {
          gtk_window_unmaximize(window);
        } else {
          gtk_window_maximize(window);
        }
      }
      return;
    case StandardItem::undo: edit = WEBKIT_EDITING_COMMAND_UNDO; break;
    case StandardItem::redo: edit = WEBKIT_EDITING_COMMAND_REDO; break;
    case StandardItem::cut: edit = WEBKIT_EDITING_COMMAND_CUT; break;
    case StandardItem::copy: edit = WEBKIT_EDITING_COMMAND_COPY; break;
    case StandardItem::paste: edit = WEBKIT_EDITING_COMMAND_PASTE; break;
    case StandardItem::select_all: edit = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
  }
  if (WebKitWebView* view = focused_webview(); view && edit) webkit_web_view_execute_editing_command(view, edit);
}

void on_action(GSimpleAction* action, GVariant*, gpointer data) {
  const std::string id = g_action_get_name(G_ACTION(action));
  if (data) {
    // Undoes the shift by one made in install_menu_bar, where null data is kept for items that go
    // to the handlers.
    run_standard(static_cast<StandardItem>(GPOINTER_TO_INT(data) - 1));
  } else {
    dispatch_menu_event(id);
  }
}

void add_action(GtkApplication* app, const std::string& name, gpointer data) {
  // Menus can be installed again, so an action that exists is kept. Replacing it is not needed, as
  // its name and data lead to the same result.
  if (g_action_map_lookup_action(G_ACTION_MAP(app), name.c_str())) return;
  GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(on_action), data);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
}

// Replaces whatever shortcut the action had. An empty accel passes an empty list, which clears a
// shortcut left by an earlier menu.
void set_accel(GtkApplication* app, const std::string& name, const std::string& accel) {
  const std::string detailed = "app." + name;
  const char* accels[] = {accel.c_str(), nullptr};
  const char* none[] = {nullptr};
  gtk_application_set_accels_for_action(app, detailed.c_str(), accel.empty() ? none : accels);
}

}  // namespace

std::expected<void, std::string> check_action_item(const MenuEntry& entry) {
  if (entry.kind != MenuEntry::Kind::action) return std::unexpected("not an action item");
  if (!g_action_name_is_valid(entry.id.c_str())) return std::unexpected("invalid item id " + entry.id);
  if (entry.accelerator) {
    // The modifiers are checked by the conversion; the key by its name.
    const std::string gtk_accel = accelerator_to_gtk(*entry.accelerator);
    // Takes what follows the last modifier: CmdOrCtrl+Shift+K converts to <Primary><Shift>k, which
    // leaves k. A failed conversion gives an empty string and so an empty key, refused below.
    const std::string key = gtk_accel.substr(gtk_accel.rfind('>') == std::string::npos ? 0 : gtk_accel.rfind('>') + 1);
    // The conversion accepts F with any digits, so F99 gets this far; GDK knows no key of that
    // name and it is refused here.
    if (key.empty() || gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol)
      return std::unexpected("invalid accelerator " + *entry.accelerator);
  }
  return {};
}

// Builds the whole model anew and swaps it in at the end. Action entries should be ones that
// check_action_item accepts, since ids and accelerators are used here as they come.
std::expected<void, std::string> install_menu_bar(const std::vector<Submenu>& menus, std::string_view product_name) {
  GtkApplication* app = gtk::application();
  if (!app) return std::unexpected("the application is not running");
  g_product_name = product_name;
  GMenu* bar = g_menu_new();
  for (const auto& submenu : menus) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    // Turns the entries gathered since the last separator into one section, then starts a fresh
    // one. Empty sections are skipped, so leading, trailing or doubled separators draw nothing.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const auto& entry : submenu.entries) {
      switch (entry.kind) {
        case MenuEntry::Kind::separator:
          close_section();
          break;
        case MenuEntry::Kind::action: {
          add_action(app, entry.id, nullptr);
          set_accel(app, entry.id, entry.accelerator ? accelerator_to_gtk(*entry.accelerator) : std::string());
          g_menu_append(section, entry.label.c_str(), ("app." + entry.id).c_str());
          break;
        }
        case MenuEntry::Kind::standard: {
          const StandardEntry& known = standard_entry(entry.standard);
          // The shift by one keeps an item whose enum value is 0 from becoming a null pointer,
          // which on_action would take for an ordinary item.
          add_action(app, known.action, GINT_TO_POINTER(static_cast<int>(entry.standard) + 1));
          set_accel(app, known.action, known.accel ? known.accel : "");
          const std::string label = entry.label.empty() ? known.label : entry.label;
          g_menu_append(section, label.c_str(), (std::string("app.") + known.action).c_str());
          break;
        }
      }
    }
    close_section();
    // close_section leaves a new empty section behind, and this releases that spare. The menu
    // holds its own references to the sections appended to it.
    g_object_unref(section);
    g_menu_append_submenu(bar, submenu.title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  g_object_unref(bar);
  return {};
}

void add_menu_event_handler(std::function<void(std::string_view)> handler) {
  g_menu_handlers.push_back(std::move(handler));
}

void dispatch_menu_event(std::string_view id) {
  // A handler must not add another one during this loop, as growing the vector would invalidate
  // the iteration.
  for (const auto& handler : g_menu_handlers) handler(id);
}

}  // namespace browser_lib::platform
