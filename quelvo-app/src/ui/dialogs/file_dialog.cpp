#include "ui/dialogs/file_dialog.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "log/log.hpp"

#include "ui/shell/display_loss.hpp"
#include "ui/dialogs/gtk_library.hpp"

namespace quelvo::ui {

namespace {

struct FilterData {
  const GtkLibrary* gtk = nullptr;
  bool executable = false;
  std::vector<std::string> extensions;
};

gboolean filter_file(const GtkFileFilterInfo* info, gpointer data) {
  const auto* f = static_cast<const FilterData*>(data);
  if (!info->filename) return FALSE;
  struct stat st{};
  if (::stat(info->filename, &st) != 0) return FALSE;
  if (S_ISDIR(st.st_mode)) return TRUE;  // folders stay browsable
  if (f->executable && S_ISREG(st.st_mode) && ::access(info->filename, X_OK) == 0) return TRUE;
  const std::string name(info->filename);
  for (const auto& ext : f->extensions) {
    const std::string dot = "." + ext;
    if (name.size() >= dot.size() && f->gtk->g_ascii_strcasecmp(name.c_str() + name.size() - dot.size(), dot.c_str()) == 0)
      return TRUE;
  }
  return FALSE;
}

}  // namespace

std::string no_dialog_text(const std::string& cause) {
  return "No se pudo abrir el selector de archivos (" + cause + "). Escribe la ruta de yt-dlp en el campo.";
}

std::expected<std::optional<std::filesystem::path>, std::string> pick_file(const OpenFileRequest& request,
                                                                           const DialogEnd& end) {
  const auto unavailable = [](std::string cause) {
    log::warn("quelvo::ui", "no se pudo abrir el selector de archivos", {log::shown("err", cause)});
    return std::unexpected(std::move(cause));
  };
  const auto loaded = gtk_library();
  if (!loaded) return unavailable("no se pudo cargar GTK: " + loaded.error());
  const GtkLibrary& gtk = **loaded;
  // GTK does not survive the display going away under it (display_loss.hpp).
  const FragileSpan fragile;
  static bool gtk_ready = false;
  if (!gtk_ready) {
    // GTK's handler for a broken X connection would end the process before the window's own
    // connection could shut down; the process keeps the handlers it had.
    keep_x_error_handlers([&] { gtk_ready = gtk.gtk_init_check(nullptr, nullptr); });
    if (!gtk_ready) return unavailable("GTK no pudo iniciarse en esta pantalla");
  }

  GtkWidget* dialog = gtk.gtk_file_chooser_dialog_new(request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                  "_Cancelar", GTK_RESPONSE_CANCEL, "_Abrir", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  // The dialog is a file chooser; the checked casts of GTK's macros would need GObject linked.
  auto* chooser = reinterpret_cast<GtkFileChooser*>(dialog);
  gtk.gtk_file_chooser_set_local_only(chooser, TRUE);
  std::vector<std::unique_ptr<FilterData>> datas;
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk.gtk_file_filter_new();
    gtk.gtk_file_filter_set_name(filter, f.name.c_str());
    auto data = std::make_unique<FilterData>(FilterData{&gtk, f.executable, f.extensions});
    gtk.gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, filter_file, data.get(), nullptr);
    datas.push_back(std::move(data));
    gtk.gtk_file_chooser_add_filter(chooser, filter);
  }
  if (request.start_folder) gtk.gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());

  std::optional<std::filesystem::path> chosen;
  if (gtk.run(reinterpret_cast<GtkDialog*>(dialog), end) == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk.gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(file);
      gtk.g_free(file);
    }
  }
  gtk.gtk_widget_destroy(dialog);
  gtk.pump();  // let GTK take the dialog off the screen before the window draws again
  return chosen;
}

}  // namespace quelvo::ui
