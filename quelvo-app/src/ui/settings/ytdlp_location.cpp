#include "ui/settings/ytdlp_location.hpp"

#include "text/unicode.hpp"

namespace quelvo::ui {

namespace {

std::string_view trim_white(std::string_view s) {
  // Byte range from the first to the end of the last scalar that is not White_Space.
  std::size_t pos = 0, first = std::string_view::npos, last_end = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_scalar(s, pos);
    if (!text::is_white_space(c)) {
      if (first == std::string_view::npos) first = at;
      last_end = pos;
    }
  }
  if (first == std::string_view::npos) return {};
  return s.substr(first, last_end - first);
}

}  // namespace

LocationKind kind_of(const YtdlpLocation& l) {
  switch (l.kind) {
    case YtdlpLocation::Kind::Manual: return LocationKind::Manual;
    case YtdlpLocation::Kind::Included: return LocationKind::Included;
    case YtdlpLocation::Kind::OnPath: return LocationKind::OnPath;
    case YtdlpLocation::Kind::NotFound: break;
  }
  return LocationKind::NotFound;
}

std::optional<std::filesystem::path> path_of(const YtdlpLocation& l) {
  if (kind_of(l) == LocationKind::NotFound) return std::nullopt;
  return l.path;
}

YtdlpLocation detect_ytdlp_location(std::string_view path_text) {
  const std::string_view trimmed = trim_white(path_text);
  if (!trimmed.empty()) return YtdlpLocation{YtdlpLocation::Kind::Manual, std::filesystem::path(std::string(trimmed))};
  if (auto p = resolver::included_ytdlp()) return YtdlpLocation{YtdlpLocation::Kind::Included, *p};
  if (auto p = resolver::ytdlp_on_path()) return YtdlpLocation{YtdlpLocation::Kind::OnPath, *p};
  return YtdlpLocation{YtdlpLocation::Kind::NotFound, {}};
}

std::string display_path(const std::filesystem::path& path) { return text::to_valid_utf8(path.native()); }

std::string ytdlp_hint(const YtdlpLocation& l) {
  switch (kind_of(l)) {
    case LocationKind::Included:
    case LocationKind::OnPath: return display_path(l.path);
    case LocationKind::NotFound: return "no se encontró: escribe la ruta o pulsa Examinar";
    case LocationKind::Manual: break;
  }
  return {};
}

std::optional<std::string> ytdlp_tooltip(const YtdlpLocation& l) {
  if (kind_of(l) == LocationKind::NotFound) return std::nullopt;
  return display_path(l.path);
}

std::string_view ytdlp_status_line(LocationKind kind) {
  switch (kind) {
    case LocationKind::Manual: return "Ruta elegida a mano · manda sobre la detección";
    case LocationKind::Included: return "Incluida con Quelvo · se detecta sola";
    case LocationKind::OnPath: return "Encontrada en el PATH del sistema";
    case LocationKind::NotFound: break;
  }
  return "No está en el PATH ni viene con esta copia de Quelvo";
}

std::optional<std::filesystem::path> browse_start_folder(std::string_view path_text, const YtdlpLocation& l) {
  std::filesystem::path from;
  const std::string_view trimmed = trim_white(path_text);
  if (!trimmed.empty()) from = std::filesystem::path(std::string(trimmed));
  else if (auto p = path_of(l)) from = *p;
  else return std::nullopt;
  const std::filesystem::path parent = from.parent_path();
  if (parent.empty() || parent == from) return std::nullopt;  // a bare file name, or a root
  return parent;
}

}  // namespace quelvo::ui
