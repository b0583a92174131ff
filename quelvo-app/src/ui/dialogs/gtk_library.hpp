#pragma once
// GTK 3, loaded the first time a dialog needs it rather than linked: GTK and the libraries it
// brings (GDK, Pango, Cairo, HarfBuzz, ATK and more) would otherwise be loaded and relocated
// before the window could open, for a file chooser that most sessions never show.
//
// Threads: `gtk_library` may be called from any thread (the first call loads, once); the GTK
// functions themselves belong to the thread that runs the dialogs (the GUI thread, or the main
// thread as the program ends). Ownership: the library stays loaded until the process ends.
#include <expected>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "platform/shared_library.hpp"
#include "ui/dialogs/dialog_end.hpp"

namespace quelvo::ui {

// The GTK and GLib functions the dialogs call (GLib's come through GTK's own dependencies).
#define QUELVO_GTK_FUNCTIONS(X) \
  X(gtk, gtk_init_check) \
  X(gtk, gtk_events_pending) \
  X(gtk, gtk_main_iteration) \
  X(gtk, gtk_widget_destroy) \
  X(gtk, gtk_window_set_title) \
  X(gtk, gtk_dialog_run) \
  X(gtk, gtk_dialog_add_button) \
  X(gtk, gtk_dialog_response) \
  X(gtk, gtk_message_dialog_new) \
  X(gtk, gtk_file_chooser_dialog_new) \
  X(gtk, gtk_file_chooser_set_local_only) \
  X(gtk, gtk_file_chooser_set_current_folder) \
  X(gtk, gtk_file_chooser_get_filename) \
  X(gtk, gtk_file_chooser_add_filter) \
  X(gtk, gtk_file_filter_new) \
  X(gtk, gtk_file_filter_set_name) \
  X(gtk, gtk_file_filter_add_custom) \
  X(gtk, g_free) \
  X(gtk, g_ascii_strcasecmp) \
  X(gtk, g_unix_fd_add) \
  X(gtk, g_source_remove)

struct GtkLibrary {
  QUELVO_GTK_FUNCTIONS(QUELVO_FUNCTION_FIELD)

  // Runs GTK's main loop until it has nothing pending (a closed dialog leaves the screen).
  void pump() const {
    while (this->gtk_events_pending()) this->gtk_main_iteration();
  }
  // gtk_dialog_run, also ended (as GTK_RESPONSE_DELETE_EVENT) when `end` says so.
  int run(GtkDialog* dialog, const DialogEnd& end) const;
};

// GTK's functions, or why they could not be loaded (the loader's text).
std::expected<const GtkLibrary*, std::string> gtk_library();

}  // namespace quelvo::ui
