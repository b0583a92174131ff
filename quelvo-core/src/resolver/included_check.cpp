/*
 * Checks the included yt-dlp folder from metadata alone. It reads `.setup` for its two version
 * lines, then walks `.manifest` line by line, parsing each into mode, size and relative path and
 * comparing it with what the file system reports. The first unreadable file, unparsable line or
 * mismatched entry ends the walk with its Spanish message, and an empty manifest is a fault too.
 * The hash field is only checked to be 64 characters long, never computed.
 */
#include "resolver/included_check.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/executables.hpp"
#include "platform/read_file.hpp"

namespace quelvo::resolver {

namespace {

namespace fs = std::filesystem;

// Both files are the set-up's own; anything larger is not one of them.
constexpr std::size_t MAX_SETUP_BYTES = 64 * 1024;
// Read with one byte more than this, so an over-long file is noticed rather than checked in part.
constexpr std::size_t MAX_MANIFEST_BYTES = 16 * 1024 * 1024;

// One line of `.manifest`: "SHA256 MODE SIZE PATH", the mode in octal.
struct ManifestEntry {
  std::uint32_t mode = 0;
  std::uint64_t size = 0;
  std::string_view path;
};

// Splits at the first space and drops the field and that space from `line`; with no space the
// whole rest is the field and `line` ends empty. "abc 755 10 bin/x" gives "abc" and leaves "755 10
// bin/x".
std::string_view next_field(std::string_view& line) {
  const auto space = line.find(' ');
  const auto field = line.substr(0, space);
  line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  return field;
}

template <typename T>
bool parse_number(std::string_view text, T& out, int base) {
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
  // Empty text is refused, and the whole text must be consumed, so "75x" fails; a value too large
  // for T makes from_chars report result_out_of_range and is refused too.
  return !text.empty() && ec == std::errc() && ptr == end;
}

std::optional<ManifestEntry> parse_entry(std::string_view line) {
  ManifestEntry e;
  const auto hash = next_field(line);
  // The mode is octal ("755"), the size decimal; the fields must come in this order, each followed
  // by one space.
  if (hash.size() != 64 || !parse_number(next_field(line), e.mode, 8) || !parse_number(next_field(line), e.size, 10))
    return std::nullopt;
  // The rest is the path, relative to the folder and inside it.
  const std::string_view p = line;
  // Whatever follows the size, spaces included, is the path. Absolute paths and any whole ".."
  // component ("..", "../x", "x/..", "a/../b") are refused; a name such as "..x" is not a
  // component and passes.
  if (p.empty() || p.starts_with('/') || p == ".." || p.starts_with("../") || p.ends_with("/..") ||
      p.find("/../") != std::string_view::npos)
    return std::nullopt;
  e.path = p;
  return e;
}

std::optional<std::string> entry_fault(const fs::path& folder, const ManifestEntry& e) {
  const auto facts = platform::file_facts(folder / e.path);
  if (!facts) return fmt::format("falta {}", e.path);
  if (!facts->regular) return fmt::format("{} no es un archivo", e.path);
  if (facts->size != e.size)
    return fmt::format("{} no tiene el tamaño con que se preparó ({} bytes en vez de {})", e.path, facts->size, e.size);
  // Any execute bit in the listed mode demands an executable file now: 644 skips this test, 755
  // requires it.
  if ((e.mode & 0111) != 0 && !facts->executable) return fmt::format("{} no es ejecutable", e.path);
  return std::nullopt;
}

std::string file_fault(std::string_view name, const std::error_code& ec) {
  // A missing file gets the short "falta" form that the log text expects; every other read error
  // carries its message.
  if (ec == std::errc::no_such_file_or_directory) return fmt::format("falta {}", name);
  return fmt::format("no se pudo leer {}: {}", name, ec.message());
}

}  // namespace

std::expected<IncludedSetup, std::string> check_included_folder(const fs::path& folder) {
  using Result = std::expected<IncludedSetup, std::string>;
  const auto setup_text = platform::read_file_prefix(folder / ".setup", MAX_SETUP_BYTES);
  if (!setup_text) return Result(std::unexpect, file_fault(".setup", setup_text.error()));
  IncludedSetup setup;
  std::string_view rest = *setup_text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Each line is tested for both keys; a key given twice keeps its last value.
    if (line.starts_with("yt-dlp=")) setup.ytdlp_version = line.substr(7);
    if (line.starts_with("deno=")) setup.deno_version = line.substr(5);
  }
  if (setup.ytdlp_version.empty()) return Result(std::unexpect, ".setup no nombra la versión de yt-dlp");
  if (setup.deno_version.empty()) return Result(std::unexpect, ".setup no nombra la versión de Deno");

  // The extra byte makes a file of exactly MAX_MANIFEST_BYTES pass and one of MAX_MANIFEST_BYTES +
  // 1 fail the next test.
  const auto manifest = platform::read_file_prefix(folder / ".manifest", MAX_MANIFEST_BYTES + 1);
  if (!manifest) return Result(std::unexpect, file_fault(".manifest", manifest.error()));
  if (manifest->size() > MAX_MANIFEST_BYTES) return Result(std::unexpect, ".manifest es demasiado grande");
  rest = *manifest;
  std::size_t line_number = 0;
  std::size_t entries = 0;
  // A final line feed ends the loop without an extra line, but an empty line in the middle is an
  // entry with no 64-character hash and fails.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Counted from 1, matching how a person reads the file in the error message.
    ++line_number;
    const auto entry = parse_entry(line);
    if (!entry) return Result(std::unexpect, fmt::format(".manifest no se entiende en su línea {}", line_number));
    if (auto fault = entry_fault(folder, *entry)) return Result(std::unexpect, std::move(*fault));
    ++entries;
  }
  // A manifest holding only a final line feed, or nothing, reaches here with zero entries.
  if (entries == 0) return Result(std::unexpect, ".manifest no nombra ningún archivo");
  return setup;
}

std::string included_version_fault(std::string_view got, std::string_view named) {
  return fmt::format("da la versión {} y su .setup nombra la {}", got, named);
}

}  // namespace quelvo::resolver
