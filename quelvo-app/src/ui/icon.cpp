/*
 * Rasterises the icon from each pixel's squared distance to the centre (32, 32), which needs no
 * square roots.
 */
#include "ui/icon.hpp"

#include "ui/palette.hpp"

namespace quelvo::ui {

IconImage draw_app_icon() {
  IconImage img;
  img.rgba.assign(static_cast<std::size_t>(ICON_SIZE * ICON_SIZE * 4), 0);
  for (int y = 0; y < ICON_SIZE; ++y) {
    for (int x = 0; x < ICON_SIZE; ++x) {
      const int d = (x - 32) * (x - 32) + (y - 32) * (y - 32);
      Rgb c;
      // The bounds are squared radii. d ≤ 9 (3²) is the hole, up to 121 (11²) is accent and up to
      // 900 (30²) is panel, so pixel (40, 32) with d = 64 is accent.
      if (d >= 10 && d < 122) c = palette::ACCENT;
      else if (d >= 122 && d < 901) c = palette::PANEL;
      else continue;  // the hole and the outside stay transparent
      auto* p = &img.rgba[static_cast<std::size_t>((y * ICON_SIZE + x) * 4)];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
  return img;
}

}  // namespace quelvo::ui
