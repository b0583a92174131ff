// Config::load and Config::save: config.toml, its temporary file and its set-aside copy.
#include <unistd.h>

#include <cerrno>

#include "config/config.hpp"
#include "config/display_path.hpp"
#include "config/toml_bounds.hpp"
#include "config/toml_read.hpp"
#include "config/toml_write.hpp"
#include "log/log.hpp"
#include "platform/new_file.hpp"
#include "platform/read_file.hpp"
#include "text/unicode.hpp"

namespace quelvo::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TARGET = "quelvo_core::config";
constexpr std::string_view FILE_NAME = "config.toml";

// Writes `bytes` to a new temporary file beside `target` (see platform/new_file.hpp), whose
// path it gives; a partial file is removed again.
std::expected<fs::path, ConfigError> write_temporary(const fs::path& target, std::string_view bytes) {
  fs::path wanted = target;
  wanted += ".tmp";
  auto created = platform::create_new_file(wanted);
  if (!created) return std::unexpected(ConfigError::write_failed(short_display_path(wanted), created.error()));
  std::error_code ec = platform::write_all(created->fd.get(), bytes);
  if (::close(created->fd.release()) != 0 && !ec) ec = std::error_code(errno, std::generic_category());
  if (ec) {
    std::error_code ignored;
    fs::remove(created->path, ignored);
    return std::unexpected(ConfigError::write_failed(short_display_path(created->path), ec));
  }
  return std::move(created->path);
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
// lie on different file systems, it is copied beside `bak` and then removed, and the copy
// replaces an older `bak` only once the damaged file is gone: a failure keeps both as they were.
std::error_code set_aside(const fs::path& file, const fs::path& bak) {
  auto damaged = linked_file(file);
  if (!damaged) return damaged.error();
  std::error_code ec;
  fs::rename(*damaged, bak, ec);
  if (ec != std::errc::cross_device_link) return ec;
  fs::path wanted = bak;
  wanted += ".tmp";
  auto copy = platform::create_new_file(wanted);
  if (!copy) return copy.error();
  copy->fd.reset();
  ec.clear();
  fs::copy_file(*damaged, copy->path, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::remove(*damaged, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(copy->path, ignored);
    return ec;
  }
  // The damaged text is only in the copy now: it stays, under its own name, if this fails.
  fs::rename(copy->path, bak, ec);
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
  // A few bytes past the bound tell a file that is too long without reading all of it (the
  // reader refuses such a text as damaged), and leave a character cut at the bound whole.
  constexpr std::size_t READ_BOUND = MAX_DOCUMENT_BYTES + 4;
  auto bytes = platform::read_file_prefix(file, READ_BOUND);
  if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) return LoadedConfig{};

  // A file that is not text is unreadable, whatever its length: it stays where it is.
  std::string unreadable;
  if (!bytes) unreadable = bytes.error().message();
  else if (bytes->size() < READ_BOUND ? !text::is_valid_utf8(*bytes) : !text::is_valid_utf8_start(*bytes))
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

  // A save replaces a file, or makes one: a folder, a named pipe or a device at the end of the
  // links stays what it is.
  std::error_code ec;
  const auto status = fs::symlink_status(target, ec);
  if (fs::is_directory(status))
    return std::unexpected(ConfigError::write_failed(short_display_path(target), std::make_error_code(std::errc::is_a_directory)));
  if (fs::exists(status) && !fs::is_regular_file(status))
    return std::unexpected(ConfigError::write_failed(short_display_path(target), platform::FileError::NotARegularFile));

  // The configuration folder is made when missing; a link that leads into a folder that is not
  // there makes none (it may name any place).
  const fs::path parent = target.parent_path();
  if (target == file && !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(ConfigError::create_dir_failed(short_display_path(parent), ec));
  } else if (!parent.empty() && !fs::is_directory(parent, ec)) {
    return std::unexpected(ConfigError::write_failed(short_display_path(target), ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  auto temporary = write_temporary(target, *text);
  if (!temporary) return std::unexpected(std::move(temporary.error()));

  // The only step that touches the settings: they are either the old file or the whole new one.
  fs::rename(*temporary, target, ec);
  if (ec) return std::unexpected(ConfigError::write_failed(short_display_path(target), ec));
  return {};
}

}  // namespace quelvo::config
