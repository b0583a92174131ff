#include "error_box.hpp"

#include <cstdlib>

#include <gtk/gtk.h>

#include "stop_signals.hpp"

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
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cerrar", GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), "Quelvo");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace quelvo::app
