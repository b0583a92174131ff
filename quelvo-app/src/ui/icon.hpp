#pragma once
// The window icon, drawn in code. Pure; any thread.
#include <cstdint>
#include <vector>

namespace quelvo::ui {

inline constexpr int ICON_SIZE = 64;

struct IconImage {
  int width = ICON_SIZE;
  int height = ICON_SIZE;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel: red, green, blue, alpha
};

// A dark disc of radius 30 with an accent disc of radius 11 inside it and a transparent hole
// of radius 3 in the middle.
IconImage draw_app_icon();

}  // namespace quelvo::ui
