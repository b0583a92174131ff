/*
 * Builds ConfigError values through one factory per kind and renders them two ways: text gives the
 * Spanish message shown to the user, debug names the kind and its fields. Each factory fills only
 * the fields its kind uses and leaves the rest empty, so the defaulted equality compares like with
 * like.
 */
#include "config/error.hpp"

#include <fmt/format.h>

#include <utility>

namespace quelvo::config {

// A value-initialised ConfigError already has kind NoUserDirs and an empty path, source and
// detail, so nothing else needs setting.
ConfigError ConfigError::no_user_dirs() { return ConfigError{}; }

ConfigError ConfigError::create_dir_failed(std::string path, std::error_code source) {
  return ConfigError{CreateDirFailed, std::move(path), source, {}};
}

ConfigError ConfigError::write_failed(std::string path, std::error_code source) {
  return ConfigError{WriteFailed, std::move(path), source, {}};
}

ConfigError ConfigError::serialize(std::string detail) {
  return ConfigError{Serialize, {}, {}, std::move(detail)};
}

std::string ConfigError::text() const {
  switch (kind) {
    case NoUserDirs: return "no se pudo determinar la carpeta del usuario en este sistema";
    case CreateDirFailed: return fmt::format("no se pudo crear la carpeta {}", path);
    case WriteFailed: return fmt::format("no se pudo guardar la configuración en {}", path);
    case Serialize: return fmt::format("no se pudo preparar la configuración para guardarla: {}", detail);
  }
  // Reached only when kind holds a value outside the four enumerators; each named kind returns
  // inside the switch.
  return {};
}

std::string ConfigError::debug() const {
  switch (kind) {
    case NoUserDirs: return "NoUserDirs";
    case CreateDirFailed:
    case WriteFailed:
      // Both kinds share one layout, and the doubled braces print literal braces, e.g. WriteFailed
      // { path: ".../x/config.toml", source: <message> (<number>) }.
      return fmt::format("{} {{ path: \"{}\", source: {} ({}) }}", kind == CreateDirFailed ? "CreateDirFailed" : "WriteFailed",
                         path, source.message(), source.value());
    case Serialize: return fmt::format("Serialize {{ detail: \"{}\" }}", detail);
  }
  return {};
}

}  // namespace quelvo::config
