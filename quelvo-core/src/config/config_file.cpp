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

// The file that `path` stands for: `path` itself, or the file at the end of its chain of
// symbolic links (which need not exist yet), each relative link read from its own folder. A
// linked config.toml (settings kept in a dotfiles folder) is written and set aside there, so
// the links stay. A chain longer than the system follows is a loop: ELOOP.
std::expected<fs::path, std::error_code> linked_file(fs::path path) {
  constexpr int MAX_LINKS = 40;  // as the kernel follows
  for (int links = 0; links <= MAX_LINKS; ++links) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!fs::is_symlink(status)) return path;  // a file, something else, or nothing yet
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return std::unexpected(ec);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// Moves the damaged file that `file` stands for to `bak`. A linked file is moved, not its
// link, which then leads to nothing until the next save writes the file anew; where the two
// lie on different file systems, it is copied and then removed.
std::error_code set_aside(const fs::path& file, const fs::path& bak) {
  auto damaged = linked_file(file);
  if (!damaged) return damaged.error();
  std::error_code ec;
  fs::rename(*damaged, bak, ec);
  if (ec != std::errc::cross_device_link) return ec;
  ec.clear();
  fs::copy_file(*damaged, bak, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::remove(*damaged, ec);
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
  if (const auto ec = set_aside(file, config_dir / "config.toml.bak")) {
    log::warn(TARGET, "no se pudo apartar la configuración dañada", {log::shown("err", ec.message())});
    return defaults_with("La configuración está dañada y se usaron los valores por defecto.");
  }
  return defaults_with("La configuración estaba dañada. Se guardó como config.toml.bak y se empezó de cero.");
}

std::expected<void, ConfigError> Config::save(const fs::path& config_dir) const {
  auto text = serialize_config(*this);
  if (!text) return std::unexpected(ConfigError::serialize(std::move(text.error())));

  const fs::path file = config_dir / FILE_NAME;
  const auto linked = linked_file(file);
  if (!linked) return std::unexpected(ConfigError::write_failed(short_display_path(file), linked.error()));
  const fs::path& target = *linked;
  fs::path temporary = target;
  temporary += ".tmp";

  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(ConfigError::create_dir_failed(short_display_path(parent), ec));
  }
  if (auto ec = write_whole(temporary, *text))
    return std::unexpected(ConfigError::write_failed(short_display_path(temporary), ec));

  // The only step that touches the settings: they are either the old file or the whole new one.
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) return std::unexpected(ConfigError::write_failed(short_display_path(target), ec));
  return {};
}

}  // namespace quelvo::config
