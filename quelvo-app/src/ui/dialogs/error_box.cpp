#include "ui/dialogs/error_box.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>

#include "stop_signals.hpp"
#include "ui/dialogs/gtk_library.hpp"
#include "ui/shell/display_loss.hpp"

namespace quelvo::app {

namespace {
// A Wayland display, or an X display this run could reach (a box on an X server it could not
// open would go to whatever server has since taken its name, or nowhere).
bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (w && *w) || (x && *x && !ui::display_unreachable());
}
}  // namespace

void show_error_box(const std::string& text) {
  if (!has_display() || ui::display_lost()) return;
  // Everything has shut down already: a stop while the box waits closes it, and the program
  // ends with the error's status. Without a signalfd the signal's default action ends it.
  const int stop_fd = open_stop_signal_fd();
  if (stop_fd < 0) unblock_stop_signals();
  struct CloseFd {
    int fd;
    ~CloseFd() {
      if (fd >= 0) ::close(fd);
    }
  } close_stop_fd{stop_fd};
  const ui::DialogEnd on_stop{stop_fd, [stop_fd] {
                                signalfd_siginfo info{};
                                return ::read(stop_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
                              }};
  // GTK rather than SDL's own box: SDL's X11 box needs core X fonts that many displays lack,
  // and its fallback needs zenity; GTK is already there for the file chooser.
  const auto loaded = ui::gtk_library();
  if (!loaded) return;
  const ui::GtkLibrary& gtk = **loaded;
  // GTK does not survive the display going away under it (display_loss.hpp).
  const ui::FragileSpan fragile;
  if (!gtk.gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk.gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", text.c_str());
  // A message dialog is a dialog and a window (GTK's checked casts would need GObject linked).
  gtk.gtk_dialog_add_button(reinterpret_cast<GtkDialog*>(dialog), "_Cerrar", GTK_RESPONSE_CLOSE);
  gtk.gtk_window_set_title(reinterpret_cast<GtkWindow*>(dialog), "Quelvo");
  gtk.run(reinterpret_cast<GtkDialog*>(dialog), on_stop);
  gtk.gtk_widget_destroy(dialog);
  gtk.pump();
}

}  // namespace quelvo::app
