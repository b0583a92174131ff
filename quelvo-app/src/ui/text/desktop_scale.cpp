/*
 * Turns the desktop's scale settings into one pixels-per-point factor. desktop_scale takes the
 * first source that parses, in the order GDK_SCALE, Xft.dpi, SDL. read_desktop_scale gathers the
 * first two from the environment and from a short X connection.
 */
#include "ui/text/desktop_scale.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quelvo::ui {

namespace {

// Yields a number only when the whole text, trimmed of blanks and a trailing carriage return, is
// finite and positive: text such as "2x" or "0" gives no value.
std::optional<float> number(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

// The value of "Xft.dpi:" in a resource text, one "name:\tvalue" a line.
std::optional<float> xft_dpi(std::string_view resources) {
  for (std::size_t at = 0; at < resources.size();) {
    const std::size_t nl = resources.find('\n', at);
    std::string_view line = resources.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? resources.size() : nl + 1;
    // The first such line decides: a bad value there gives none, and later lines are not tried.
    if (line.starts_with("Xft.dpi:")) return number(line.substr(8));
  }
  return std::nullopt;
}

}  // namespace

float desktop_scale(const ScaleSources& s) {
  std::optional<float> scale;
  if (s.gdk_scale) scale = number(*s.gdk_scale);
  if (!scale && s.x_resources)
    if (const auto dpi = xft_dpi(*s.x_resources)) scale = *dpi / 96.0f;
  if (!scale && s.sdl_scale && *s.sdl_scale > 0) scale = s.sdl_scale;
  const float v = std::clamp(scale.value_or(1.0f), 1.0f, 4.0f);
  // Rounds to the nearest eighth: 1.3 is 10.4 eighths, rounded to 10/8 = 1.25, and an Xft.dpi of
  // 144 gives 1.5.
  return std::round(v * 8.0f) / 8.0f;
}

float read_desktop_scale() {
  ScaleSources s;
  const char* gdk = std::getenv("GDK_SCALE");
  if (gdk && *gdk) s.gdk_scale = gdk;
  std::string resources;
  if (const char* display = std::getenv("DISPLAY"); display && *display) {
    if (Display* d = XOpenDisplay(nullptr)) {
      if (const char* r = XResourceManagerString(d)) resources = r;
      XCloseDisplay(d);
    }
  }
  if (!resources.empty()) s.x_resources = resources;
  return desktop_scale(s);
}

}  // namespace quelvo::ui
