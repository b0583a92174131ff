// Config::load and Config::save: config.toml, its temporary file and its set-aside copy.
#include <cerrno>
#include <cstdio>

#include "config/config.hpp"
#include "config/display_path.hpp"
#include "config/toml_bounds.hpp"
#include "config/toml_read.hpp"
#include "config/toml_write.hpp"
#include "log/log.hpp"
#include "platform/read_file.hpp"
#include "text/unicode.hpp"

namespace quelvo::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TARGET = "quelvo_core::config";
constexpr std::string_view FILE_NAME = "config.toml";

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Writes `bytes` to `path`, creating or truncating it; a partial file is removed again.
std::error_code write_whole(const fs::path& path, std::string_view bytes) {
  errno = 0;
  std::FILE* raw = std::fopen(path.c_str(), "wb");
  if (raw == nullptr) return last_error();
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size() && std::fflush(raw) == 0;
  std::error_code ec = ok ? std::error_code{} : last_error();
  if (std::fclose(raw) != 0 && !ec) ec = last_error();
  if (ec) {
    if (ec.value() == 0) ec = std::make_error_code(std::errc::io_error);
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  return ec;
}

LoadedConfig defaults_with(std::string notice) {
  LoadedConfig out;
  out.notices.push_back(std::move(notice));
  return out;
}

}  // namespace

LoadedConfig Config::load(const fs::path& config_dir) {
  const fs::path file = config_dir / FILE_NAME;
  // One byte past the bound tells a file that is too long without reading all of it; the
  // reader refuses such a text as damaged.
  auto bytes = platform::read_file_prefix(file, MAX_DOCUMENT_BYTES + 1);
  if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) return LoadedConfig{};

  std::string unreadable;
  if (!bytes) unreadable = bytes.error().message();
  else if (bytes->size() <= MAX_DOCUMENT_BYTES && !text::is_valid_utf8(*bytes))
    unreadable = "el archivo no es texto UTF-8 válido";
  if (!unreadable.empty()) {
    log::warn(TARGET, "no se pudo leer la configuración", {log::shown("err", unreadable)});
    return defaults_with("No se pudo leer la configuración. Se usaron los valores por defecto.");
  }

  auto parsed = deserialize_config(*bytes);
  if (parsed) {
    LoadedConfig out{std::move(*parsed), {}};
    out.notices = out.config.sanitize();
    return out;
  }

  log::warn(TARGET, "configuración inválida", {log::shown("err", parsed.error())});
  std::error_code ec;
  fs::rename(file, config_dir / "config.toml.bak", ec);
  if (ec) {
    log::warn(TARGET, "no se pudo apartar la configuración dañada", {log::shown("err", ec.message())});
    return defaults_with("La configuración está dañada y se usaron los valores por defecto.");
  }
  return defaults_with("La configuración estaba dañada. Se guardó como config.toml.bak y se empezó de cero.");
}

std::expected<void, ConfigError> Config::save(const fs::path& config_dir) const {
  const fs::path target = config_dir / FILE_NAME;
  fs::path temporary = target;
  temporary += ".tmp";

  auto text = serialize_config(*this);
  if (!text) return std::unexpected(ConfigError::serialize(std::move(text.error())));

  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(ConfigError::create_dir_failed(short_display_path(parent), ec));
  }
  if (auto ec = write_whole(temporary, *text))
    return std::unexpected(ConfigError::write_failed(short_display_path(temporary), ec));

  // The only step that touches config.toml: it is either the old file or the whole new one.
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) return std::unexpected(ConfigError::write_failed(short_display_path(target), ec));
  return {};
}

}  // namespace quelvo::config
