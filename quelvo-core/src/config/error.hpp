#pragma once
// The error of the program's folders and of saving the configuration. A plain value.
#include <cstdint>
#include <string>
#include <system_error>

namespace quelvo::config {

struct ConfigError {
  enum Kind : std::uint8_t { NoUserDirs, CreateDirFailed, WriteFailed, Serialize };

  Kind kind = NoUserDirs;
  std::string path;        // CreateDirFailed, WriteFailed: the folder or file, as short_display_path
  std::error_code source;  // CreateDirFailed, WriteFailed: the operating system's error (the cause)
  std::string detail;      // Serialize: the TOML writer's error text

  static ConfigError no_user_dirs();
  static ConfigError create_dir_failed(std::string path, std::error_code source);
  static ConfigError write_failed(std::string path, std::error_code source);
  static ConfigError serialize(std::string detail);

  // Whether `source` is the cause (CreateDirFailed and WriteFailed).
  bool has_source() const noexcept { return kind == CreateDirFailed || kind == WriteFailed; }

  // The Spanish display text, e.g. "no se pudo crear la carpeta .../quelvo/logs".
  std::string text() const;
  // The value and its fields by name, e.g. `WriteFailed { path: ".../x/config.toml", source: ... }`.
  std::string debug() const;

  bool operator==(const ConfigError&) const = default;
};

}  // namespace quelvo::config
