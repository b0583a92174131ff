#pragma once
// ui/dialogs: the file chooser, the error box and the GTK they load at run time.
//
// The native file-open dialog (GTK 3). GUI thread only: the call blocks it until the dialog
// closes, while the other threads go on.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs/dialog_end.hpp"

namespace quelvo::ui {

struct FileFilter {
  std::string name;     // "Ejecutable"
  bool executable = false;  // show regular files with an execute bit
  std::vector<std::string> extensions;  // without the dot; also shown when listed
};

struct OpenFileRequest {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_folder;
};

// The chosen file, or nothing when the dialog was closed without a choice or ended by `end`.
// The error, logged at WARN, is why no dialog could open: GTK cannot be loaded (the loader's
// text) or cannot start on this display. A later call tries again.
std::expected<std::optional<std::filesystem::path>, std::string> pick_file(const OpenFileRequest& request,
                                                                           const DialogEnd& end = {});

// What the window tells the streamer when no dialog could open, with `cause` from pick_file.
std::string no_dialog_text(const std::string& cause);

}  // namespace quelvo::ui
