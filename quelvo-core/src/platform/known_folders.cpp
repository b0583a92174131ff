/*
 * Builds the user's folders from environment variables: home is required, and the two XDG folders
 * fall back to fixed places under it.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>

namespace quelvo::platform {
namespace {

// The variable's value when it holds an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::optional<KnownFolders> user_known_folders() {
  auto home = absolute_env("HOME");
  if (!home) return std::nullopt;
  KnownFolders folders;
  folders.profile = *home;
  // With HOME=/home/u and XDG_CONFIG_HOME set to the relative "cfg", roaming is /home/u/.config.
  folders.roaming = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  folders.local = absolute_env("XDG_DATA_HOME").value_or(*home / ".local" / "share");
  return folders;
}

}  // namespace quelvo::platform
