#include "ui/dialogs/gtk_library.hpp"

#include "platform/shared_library.hpp"

namespace quelvo::ui {

namespace {

// The soname of the GTK 3 the program was built with.
constexpr const char* GTK_SONAME = "libgtk-3.so.0";

template <typename F>
bool resolve(const platform::SharedLibrary& lib, const char* name, F& out, std::string& error) {
  auto found = lib.symbol(name);
  if (!found) {
    if (error.empty()) error = found.error();
    return false;
  }
  out = reinterpret_cast<F>(*found);
  return true;
}

std::expected<const GtkLibrary*, std::string> load() {
  static GtkLibrary table{};
  auto gtk = platform::SharedLibrary::open(GTK_SONAME);
  if (!gtk) return std::unexpected(gtk.error());
  std::string error;
  bool ok = true;
  // GLib's functions come through GTK's own dependencies.
  ok &= resolve(*gtk, "gtk_init_check", table.init_check, error);
  ok &= resolve(*gtk, "gtk_events_pending", table.events_pending, error);
  ok &= resolve(*gtk, "gtk_main_iteration", table.main_iteration, error);
  ok &= resolve(*gtk, "gtk_widget_destroy", table.widget_destroy, error);
  ok &= resolve(*gtk, "gtk_window_set_title", table.window_set_title, error);
  ok &= resolve(*gtk, "gtk_dialog_run", table.dialog_run, error);
  ok &= resolve(*gtk, "gtk_dialog_add_button", table.dialog_add_button, error);
  ok &= resolve(*gtk, "gtk_message_dialog_new", table.message_dialog_new, error);
  ok &= resolve(*gtk, "gtk_file_chooser_dialog_new", table.file_chooser_dialog_new, error);
  ok &= resolve(*gtk, "gtk_file_chooser_set_local_only", table.file_chooser_set_local_only, error);
  ok &= resolve(*gtk, "gtk_file_chooser_set_current_folder", table.file_chooser_set_current_folder, error);
  ok &= resolve(*gtk, "gtk_file_chooser_get_filename", table.file_chooser_get_filename, error);
  ok &= resolve(*gtk, "gtk_file_chooser_add_filter", table.file_chooser_add_filter, error);
  ok &= resolve(*gtk, "gtk_file_filter_new", table.file_filter_new, error);
  ok &= resolve(*gtk, "gtk_file_filter_set_name", table.file_filter_set_name, error);
  ok &= resolve(*gtk, "gtk_file_filter_add_custom", table.file_filter_add_custom, error);
  ok &= resolve(*gtk, "g_free", table.free, error);
  ok &= resolve(*gtk, "g_ascii_strcasecmp", table.ascii_strcasecmp, error);
  if (!ok) return std::unexpected(error);
  return &table;
}

}  // namespace

std::expected<const GtkLibrary*, std::string> gtk_library() {
  static const std::expected<const GtkLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quelvo::ui
