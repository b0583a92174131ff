#include "resolver/cache.hpp"

#include <cstdint>
#include <string>

#include "log/log.hpp"
#include "resolver/run_folder.hpp"
#include "text/unicode.hpp"

namespace quelvo::resolver {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view TARGET = "quelvo_core::resolver::cache";

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The entry's name when it is a regular file (links followed) of the id; else none.
std::optional<std::string> id_file_name(const fs::directory_entry& entry, std::string_view id) {
  std::error_code ec;
  const auto st = fs::status(entry.path(), ec);
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  std::string name = entry.path().filename().string();
  if (!text::is_valid_utf8(name)) return std::nullopt;
  if (name.size() <= id.size() || name.compare(0, id.size(), id) != 0 || name[id.size()] != '.') return std::nullopt;
  return name;
}

// The part after the last "."; none for a name whose only dot is its first character, or "..".
std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Whether `inner` lies inside `outer`, compared by whole path components.
bool is_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end();
}

}  // namespace

bool is_acceptable_video_id(std::string_view id) noexcept {
  if (id.empty() || id.size() > MAX_VIDEO_ID_LEN) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void AudioCache::remove_id_files(std::string_view id) const {
  if (!is_acceptable_video_id(id)) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::int32_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!id_file_name(*it, id)) continue;
    std::error_code rm;
    if (fs::remove(it->path(), rm) && !rm) ++removed;
  }
  if (removed > 0) log::debug(TARGET, "archivos de cache borrados", {log::text("id", id), log::shown("removed", removed)});
}

std::optional<fs::path> AudioCache::find_downloaded_file(std::string_view id) const {
  if (!is_acceptable_video_id(id)) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> canonical_dir;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = id_file_name(*it, id);
    if (!name) continue;
    const auto ext = extension_of(*name);
    if (ext && ascii_iequals(*ext, "part")) continue;
    if (!canonical_dir) {
      std::error_code cec;
      auto c = fs::canonical(dir, cec);
      if (cec) continue;
      canonical_dir = std::move(c);
    }
    std::error_code cec;
    const auto canonical_entry = fs::canonical(it->path(), cec);
    if (cec) continue;
    if (is_inside(canonical_entry, *canonical_dir)) return dir / *name;
  }
  return std::nullopt;
}

std::expected<std::uint64_t, std::error_code> clear_cache_dir(const fs::path& dir) {
  std::error_code ec;
  const auto dir_status = fs::status(dir, ec);
  if (ec || !fs::exists(dir_status)) return 0;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec);
  std::uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Only a real folder stays. A link is deleted itself, whatever it leads to (a link to a
    // folder would otherwise stay for ever); what it leads to is never touched.
    // A run's folder (a real one) is left only by a crash: it goes with all it holds; the
    // links inside are removed, never followed.
    std::error_code st_ec;
    const auto st = fs::symlink_status(it->path(), st_ec);
    if (!st_ec && fs::is_directory(st)) {
      if (!is_run_folder_name(it->path().filename().string())) continue;
      std::error_code rm;
      const auto gone = fs::remove_all(it->path(), rm);
      if (rm) {
        log::debug(TARGET, "no se pudo borrar un archivo del cache", {log::shown("err", rm.message())});
      } else if (gone > 1) {
        count += gone - 1;  // its files; the folder itself is none
      }
      continue;
    }
    std::error_code rm;
    if (fs::remove(it->path(), rm) && !rm) {
      ++count;
    } else if (rm) {
      log::debug(TARGET, "no se pudo borrar un archivo del cache", {log::shown("err", rm.message())});
    }
  }
  return count;
}

}  // namespace quelvo::resolver
