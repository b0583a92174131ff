/*
 * Turns a detected yt-dlp location into everything the panel shows. A fixed status line is chosen
 * per kind. `describe_ytdlp` fills the hint, the tooltip and the folder the browse dialog starts
 * in from the kind and path. `detect_ytdlp` runs detection on the path text and describes the
 * result.
 */
#include "ui/settings/ytdlp_location.hpp"

#include "text/unicode.hpp"

namespace quelvo::ui {

namespace {

using Kind = YtdlpLocation::Kind;

std::string_view status_line_of(Kind kind) {
  switch (kind) {
    case Kind::Manual: return "Ruta elegida a mano · manda sobre la detección";
    case Kind::Included: return "Incluida con Quelvo · se detecta sola";
    case Kind::OnPath: return "Encontrada en el PATH del sistema";
    case Kind::NotFound: break;
  }
  // NotFound, and any value outside the four kinds, gets this line.
  return "No está en el PATH ni viene con esta copia de Quelvo";
}

}  // namespace

std::string display_path(const std::filesystem::path& path) { return text::to_valid_utf8(path.native()); }

YtdlpLocationShown describe_ytdlp(YtdlpLocation location) {
  YtdlpLocationShown shown;
  shown.status_line = status_line_of(location.kind);
  switch (location.kind) {
    case Kind::Included:
    // Included and OnPath show their detected path as the hint; Manual leaves the hint empty
    // because the field already holds the typed path.
    case Kind::OnPath: shown.hint = display_path(location.path); break;
    case Kind::NotFound: shown.hint = "no se encontró: escribe la ruta o pulsa Examinar"; break;
    case Kind::Manual: break;
  }
  if (location.kind != Kind::NotFound) {
    // For Manual the path is the trimmed text, which is also where the dialog starts.
    shown.tooltip = display_path(location.path);
    const std::filesystem::path parent = location.path.parent_path();
    // Example: "/usr/bin/yt-dlp" opens in "/usr/bin"; a bare "yt-dlp" has an empty parent and "/"
    // is its own parent, so neither gets a folder.
    if (!parent.empty() && parent != location.path) shown.browse_from = parent;
  }
  shown.location = std::move(location);
  return shown;
}

YtdlpLocationShown detect_ytdlp(std::string_view path_text) {
  return describe_ytdlp(YtdlpLocation::detect(path_text));
}

}  // namespace quelvo::ui
