#pragma once
// The current user's known folders, as the operating system names them.
// Any thread may call this; it only reads the environment, and returns owned paths.
#include <filesystem>
#include <optional>

namespace quelvo::platform {

struct KnownFolders {
  std::filesystem::path profile;  // the user's home folder
  std::filesystem::path roaming;  // per-user settings that follow the user
  std::filesystem::path local;    // per-user data kept on this machine
};

// The three folders, or nothing when the user's home folder cannot be determined.
// On Linux: profile = $HOME, roaming = $XDG_CONFIG_HOME (else ~/.config),
// local = $XDG_DATA_HOME (else ~/.local/share). Only absolute paths count: an empty or
// relative value is treated as unset, as the XDG base-directory rules ask.
std::optional<KnownFolders> user_known_folders();

}  // namespace quelvo::platform
