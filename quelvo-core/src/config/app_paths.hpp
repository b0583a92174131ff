#pragma once
// The program's two folders, resolved once at start-up and then copied to whoever needs them
// (loading and saving, the log file, the engine's cache). A plain value; any thread may use a copy.
#include <expected>
#include <filesystem>

#include "config/error.hpp"

namespace quelvo::config {

struct AppPaths {
  std::filesystem::path config_dir;  // <roaming>/quelvo: config.toml and logs/
  std::filesystem::path cache_dir;   // <local>/quelvo/cache: the downloaded audio

  // From the user's known folders; NoUserDirs when they cannot be determined. Touches no disk.
  static std::expected<AppPaths, ConfigError> resolve();

  std::filesystem::path config_file() const { return config_dir / "config.toml"; }
  std::filesystem::path logs_dir() const { return config_dir / "logs"; }

  // Creates the logs folder, config_dir and cache_dir in that order, with missing parents; an
  // existing folder is fine. The first failure stops and names that folder (CreateDirFailed).
  std::expected<void, ConfigError> create_dirs() const;
};

}  // namespace quelvo::config
