// Config::sanitize and the command-prefix rule.
#include <cmath>

#include <fmt/format.h>

#include "config/config.hpp"
#include "text/unicode.hpp"
#include "url/url.hpp"

namespace quelvo::config {
namespace {

// Without a base, the parser accepts only absolute URLs; the scheme is the relay client's business.
bool is_absolute_url(const std::string& text) { return url::parse(text).has_value(); }

}  // namespace

bool is_valid_prefix(std::string_view text) noexcept {
  // Checked first so that next_scalar below walks only well-formed UTF-8.
  if (!text::is_valid_utf8(text)) return false;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = text::next_scalar(text, pos);
    if (text::is_white_space(c) || text::is_control(c) || text::is_direction_mark(c)) return false;
    ++count;
  }
  // Counts scalar values, not bytes: sixteen two-byte letters are 32 bytes and still pass, while
  // an empty text counts 0 and fails.
  return count >= 1 && count <= 16;
}

std::vector<std::string> Config::sanitize() {
  // A default-built Config supplies each value a reset restores, so the defaults live only in the
  // member initialisers.
  const Config d;
  std::vector<std::string> notices;
  // The checks are independent and run in this fixed order, so a config with both a bad URL and a
  // bad volume gets two notices, the URL's first.
  auto reset = [&notices](auto& field, const auto& value, std::string notice) {
    field = value;
    notices.push_back(std::move(notice));
  };

  if (!is_absolute_url(chat.ws_url))
    reset(chat.ws_url, d.chat.ws_url, fmt::format("La dirección de TikFinity no es válida. Se volvió a {}.", DEFAULT_WS_URL));
  if (!is_valid_prefix(command.prefix))
    reset(command.prefix, d.command.prefix, fmt::format("El prefijo del comando no es válido. Se volvió a {}.", DEFAULT_PREFIX));
  // isfinite must come first: NaN fails both comparisons below and would otherwise pass.
  if (!std::isfinite(player.volume) || player.volume < 0.0f || player.volume > 1.0f)
    reset(player.volume, d.player.volume, "El volumen estaba fuera de rango. Se volvió a 60 %.");
  // A value of 5 or 4000 goes back to 600, not to 10 or 3600.
  if (player.max_track_seconds < 10 || player.max_track_seconds > 3600)
    reset(player.max_track_seconds, d.player.max_track_seconds,
          "La duración máxima estaba fuera de rango. Se volvió a 10 min.");
  // No lower check: the field is unsigned and 0 is a valid setting that switches the wait off.
  if (limits.user_cooldown_seconds > 3600)
    reset(limits.user_cooldown_seconds, d.limits.user_cooldown_seconds,
          "La espera entre pedidos era demasiado larga. Se volvió a 60 s.");
  if (limits.max_queue == 0 || limits.max_queue > 500)
    reset(limits.max_queue, d.limits.max_queue, "El tamaño de la cola estaba fuera de rango. Se volvió a 50.");
  if (limits.max_per_user_in_queue == 0 || limits.max_per_user_in_queue > 10)
    reset(limits.max_per_user_in_queue, d.limits.max_per_user_in_queue,
          "Los pedidos por usuario estaban fuera de rango. Se volvió a 1.");
  if (limits.max_download_mb == 0 || limits.max_download_mb > 500)
    reset(limits.max_download_mb, d.limits.max_download_mb,
          "El tamaño máximo de descarga estaba fuera de rango. Se volvió a 60 MB.");
  return notices;
}

}  // namespace quelvo::config
