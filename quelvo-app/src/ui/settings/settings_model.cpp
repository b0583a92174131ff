/*
 * Converts stored settings values to and from the units the settings widgets show, and maps each
 * text setting to its config string.
 */
#include "ui/settings/settings_model.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace quelvo::ui {

float volume_to_slider(float volume) { return std::round(volume * 100.0f); }

float slider_to_volume(float slider) { return slider / 100.0f; }

std::uint64_t seconds_to_minutes(std::uint64_t seconds) { return seconds / 60; }

std::uint64_t minutes_to_seconds(std::uint64_t minutes) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of wrapping: any count above max / 60 gives max.
  return minutes > max / 60 ? max : minutes * 60;
}

int clamp_to_field(std::uint64_t value, int lo, int hi) {
  if (value < static_cast<std::uint64_t>(lo)) return lo;
  // Compared in uint64 before the cast, so a large value never wraps the int. For example, 5000
  // with hi 3600 gives 3600.
  if (value > static_cast<std::uint64_t>(hi)) return hi;
  return static_cast<int>(value);
}

}  // namespace quelvo::ui

namespace quelvo::ui {

const std::string& text_of(const config::Config& c, TextSetting s) {
  switch (s) {
    case TextSetting::ServerUrl: return c.chat.ws_url;
    case TextSetting::Prefix: return c.command.prefix;
    case TextSetting::YtdlpPath: break;
  }
  return c.tools.ytdlp_path;
}

std::string& text_of(config::Config& c, TextSetting s) {
  // Reuses the const overload; casting away const is valid because c is itself non-const.
  return const_cast<std::string&>(text_of(std::as_const(c), s));
}

}  // namespace quelvo::ui
