#pragma once
// ui/dialogs: the file chooser, the error box and the GTK they load at run time.
//
// The native file-open dialog (GTK 3). GUI thread only: the call blocks it until the dialog
// closes, while the other threads go on.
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

// The chosen file, or nothing when the dialog was closed without a choice, ended by `end`
// (or GTK cannot open on this display).
std::optional<std::filesystem::path> pick_file(const OpenFileRequest& request, const DialogEnd& end = {});

}  // namespace quelvo::ui
