#include "ui/dialogs/gtk_library.hpp"

#include "platform/shared_library.hpp"
#include "ui/shell/display_loss.hpp"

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
  ok &= resolve(*gtk, "gtk_dialog_response", table.dialog_response, error);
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
  ok &= resolve(*gtk, "g_unix_fd_add", table.unix_fd_add, error);
  ok &= resolve(*gtk, "g_source_remove", table.source_remove, error);
  if (!ok) return std::unexpected(error);
  return &table;
}

}  // namespace

namespace {

struct EndWatch {
  const GtkLibrary* gtk;
  GtkDialog* dialog;
  const DialogEnd* end;
  bool removed = false;
};

gboolean on_end_fd(gint, GIOCondition, gpointer data) {
  auto* w = static_cast<EndWatch*>(data);
  if (w->end->now && !w->end->now()) return G_SOURCE_CONTINUE;
  w->gtk->dialog_response(w->dialog, GTK_RESPONSE_DELETE_EVENT);
  w->removed = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

int GtkLibrary::run(GtkDialog* dialog, const DialogEnd& end) const {
  EndWatch watch{this, dialog, &end};
  const guint source = end.fd >= 0 ? unix_fd_add(end.fd, G_IO_IN, on_end_fd, &watch) : 0;
  const int response = dialog_run(dialog);
  if (source != 0 && !watch.removed) source_remove(source);
  return response;
}

FragileDialog::FragileDialog() noexcept : before_(set_fragile_span(true)) {}
FragileDialog::~FragileDialog() { set_fragile_span(before_); }

std::expected<const GtkLibrary*, std::string> gtk_library() {
  static const std::expected<const GtkLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quelvo::ui
