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

#include "ui/dialogs/dialog_end.hpp"

namespace quelvo::ui {

// The GTK and GLib functions the dialogs call.
struct GtkLibrary {
  decltype(&::gtk_init_check) init_check;
  decltype(&::gtk_events_pending) events_pending;
  decltype(&::gtk_main_iteration) main_iteration;
  decltype(&::gtk_widget_destroy) widget_destroy;
  decltype(&::gtk_window_set_title) window_set_title;
  decltype(&::gtk_dialog_run) dialog_run;
  decltype(&::gtk_dialog_add_button) dialog_add_button;
  decltype(&::gtk_dialog_response) dialog_response;
  decltype(&::gtk_message_dialog_new) message_dialog_new;
  decltype(&::gtk_file_chooser_dialog_new) file_chooser_dialog_new;
  decltype(&::gtk_file_chooser_set_local_only) file_chooser_set_local_only;
  decltype(&::gtk_file_chooser_set_current_folder) file_chooser_set_current_folder;
  decltype(&::gtk_file_chooser_get_filename) file_chooser_get_filename;
  decltype(&::gtk_file_chooser_add_filter) file_chooser_add_filter;
  decltype(&::gtk_file_filter_new) file_filter_new;
  decltype(&::gtk_file_filter_set_name) file_filter_set_name;
  decltype(&::gtk_file_filter_add_custom) file_filter_add_custom;
  decltype(&::g_free) free;
  decltype(&::g_ascii_strcasecmp) ascii_strcasecmp;
  decltype(&::g_unix_fd_add) unix_fd_add;
  decltype(&::g_source_remove) source_remove;

  // Runs GTK's main loop until it has nothing pending (a closed dialog leaves the screen).
  void pump() const {
    while (events_pending()) main_iteration();
  }
  // gtk_dialog_run, also ended (as GTK_RESPONSE_DELETE_EVENT) when `end` says so.
  int run(GtkDialog* dialog, const DialogEnd& end) const;
};

// Held while GTK works on the display (its start, a dialog): GTK does not survive the display
// going away under it, so a loss then ends the program through the start-up's last resort.
class FragileDialog {
 public:
  FragileDialog() noexcept;
  ~FragileDialog();
  FragileDialog(const FragileDialog&) = delete;
  FragileDialog& operator=(const FragileDialog&) = delete;

 private:
  bool before_;
};

// GTK's functions, or why they could not be loaded (the loader's text).
std::expected<const GtkLibrary*, std::string> gtk_library();

}  // namespace quelvo::ui
