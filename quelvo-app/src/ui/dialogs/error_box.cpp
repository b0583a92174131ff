#include "ui/dialogs/error_box.hpp"

#include <cstdlib>

#include "stop_signals.hpp"
#include "ui/dialogs/gtk_library.hpp"

namespace quelvo::app {

namespace {
bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}
}  // namespace

void show_error_box(const std::string& text) {
  if (!has_display()) return;
  // Nothing is left to shut down cleanly: a stop while the box waits ends the program.
  unblock_stop_signals();
  // GTK rather than SDL's own box: SDL's X11 box needs core X fonts that many displays lack,
  // and its fallback needs zenity; GTK is already there for the file chooser.
  const auto loaded = ui::gtk_library();
  if (!loaded) return;
  const ui::GtkLibrary& gtk = **loaded;
  if (!gtk.init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk.message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", text.c_str());
  // A message dialog is a dialog and a window (GTK's checked casts would need GObject linked).
  gtk.dialog_add_button(reinterpret_cast<GtkDialog*>(dialog), "_Cerrar", GTK_RESPONSE_CLOSE);
  gtk.window_set_title(reinterpret_cast<GtkWindow*>(dialog), "Quelvo");
  gtk.dialog_run(reinterpret_cast<GtkDialog*>(dialog));
  gtk.widget_destroy(dialog);
  gtk.pump();
}

}  // namespace quelvo::app
