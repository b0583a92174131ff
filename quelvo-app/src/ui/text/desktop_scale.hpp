#pragma once
// The desktop's scale: how many pixels a point of the Parts takes on this screen. The user's
// GDK_SCALE wins when set; then the X resource Xft.dpi (96 dpi is 1); then the scale SDL reports
// for the display; else 1. Kept between 1 and 4 in steps of an eighth, so that 96 dpi and
// anything unset change nothing.
#include <optional>
#include <string_view>

namespace quelvo::ui {

struct ScaleSources {
  std::optional<std::string_view> gdk_scale;    // the variable's text
  std::optional<std::string_view> x_resources;  // the X server's RESOURCE_MANAGER text
  std::optional<float> sdl_scale;               // display DPI ÷ 96 or drawable ÷ window size
};

// Pure; any thread.
float desktop_scale(const ScaleSources& sources);

// The scale of this desktop now: GDK_SCALE from the environment and Xft.dpi from the X
// server named by DISPLAY (its own short connection). GUI thread, before the window opens.
float read_desktop_scale();

}  // namespace quelvo::ui
