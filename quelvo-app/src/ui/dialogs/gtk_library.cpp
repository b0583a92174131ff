/*
 * Loads GTK 3 on first use and resolves the listed functions into one static table, keeping the
 * outcome, failure included, for every later call. `run` wraps `gtk_dialog_run` with a GLib watch
 * on the `DialogEnd` descriptor. When that descriptor becomes readable and `now` agrees, the watch
 * answers the dialog with `GTK_RESPONSE_DELETE_EVENT`.
 */
#include "ui/dialogs/gtk_library.hpp"

#include "platform/shared_library.hpp"

namespace quelvo::ui {

namespace {

// The soname of the GTK 3 the program was built with.
constexpr const char* GTK_SONAME = "libgtk-3.so.0";

struct Libraries {
  platform::SharedLibrary gtk;
};

std::expected<const GtkLibrary*, std::string> load() {
  static GtkLibrary table{};
  auto gtk = platform::SharedLibrary::open(GTK_SONAME);
  if (!gtk) return std::unexpected(gtk.error());
  const Libraries libs{std::move(*gtk)};
  platform::FunctionResolver resolver;
  // If any listed function fails to resolve, the whole load becomes an error.
  QUELVO_GTK_FUNCTIONS(QUELVO_RESOLVE_FUNCTION)
  if (auto resolved = std::move(resolver).result(); !resolved) return std::unexpected(std::move(resolved.error()));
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
  // An empty `now` ends the dialog the first time the descriptor is readable. A false answer keeps
  // watching.
  if (w->end->now && !w->end->now()) return G_SOURCE_CONTINUE;
  w->gtk->gtk_dialog_response(w->dialog, GTK_RESPONSE_DELETE_EVENT);
  // GLib drops the source itself after `G_SOURCE_REMOVE`, so `run` must not remove it a second
  // time.
  w->removed = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

int GtkLibrary::run(GtkDialog* dialog, const DialogEnd& end) const {
  EndWatch watch{this, dialog, &end};
  // A source id of 0 stands for no watch, which is the case when `fd` is -1.
  const guint source = end.fd >= 0 ? this->g_unix_fd_add(end.fd, G_IO_IN, on_end_fd, &watch) : 0;
  const int response = this->gtk_dialog_run(dialog);
  if (source != 0 && !watch.removed) this->g_source_remove(source);
  return response;
}

std::expected<const GtkLibrary*, std::string> gtk_library() {
  // The static initialiser runs `load` exactly once, even across threads.
  static const std::expected<const GtkLibrary*, std::string> loaded = load();
  return loaded;
}

}  // namespace quelvo::ui
