/*
 * Finds the program's configuration and cache folders under the user's roaming and local folders,
 * and creates them on disk.
 */
#include "config/app_paths.hpp"

#include "config/display_path.hpp"
#include "platform/known_folders.hpp"

namespace quelvo::config {

std::expected<AppPaths, ConfigError> AppPaths::resolve() {
  // When the platform cannot give these folders, the result is NoUserDirs.
  auto folders = platform::user_known_folders();
  if (!folders) return std::unexpected(ConfigError::no_user_dirs());
  AppPaths paths;
  paths.config_dir = folders->roaming / "quelvo";
  paths.cache_dir = folders->local / "quelvo" / "cache";
  return paths;
}

std::expected<void, ConfigError> AppPaths::create_dirs() const {
  // logs_dir lies inside config_dir, so creating it first also creates config_dir, which then
  // already exists.
  for (const std::filesystem::path& dir : {logs_dir(), config_dir, cache_dir}) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ConfigError::create_dir_failed(short_display_path(dir), ec));
  }
  return {};
}

}  // namespace quelvo::config
