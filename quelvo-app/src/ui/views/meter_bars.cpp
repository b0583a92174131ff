/*
 * Turns five band levels into bar positions, sizes and colours, in meter points, for
 * draw_level_meter to scale and draw.
 */
#include "ui/views/meter_bars.hpp"

#include <algorithm>
#include <cmath>

namespace quelvo::ui {

std::array<MeterBar, 5> meter_bars(const std::array<float, 5>& raw) {
  std::array<float, 5> levels{};
  // Without this step, a NaN level would pass through the clamp below and give the bar a NaN
  // height.
  for (std::size_t i = 0; i < 5; ++i) levels[i] = std::isnan(raw[i]) ? 0.0f : raw[i];
  float m = 0.0f;
  for (float v : levels) m = std::max(m, v);
  std::array<MeterBar, 5> bars{};
  for (std::size_t i = 0; i < 5; ++i) {
    const float v = levels[i];
    auto& b = bars[i];
    b.left = 7.0f * static_cast<float>(i);
    b.width = 4.0f;
    // A level of 0.5 gives 16; silence still shows a 2-point stub, and anything over 1 stops at
    // 32.
    b.height = std::clamp(v * METER_SIZE, 2.0f, METER_SIZE);
    // Every bar equal to the maximum gets OK; when all levels are 0, every bar is BORDER.
    b.colour = v <= 0.0f ? palette::BORDER : (v < m ? palette::ACCENT : palette::OK);
  }
  return bars;
}

}  // namespace quelvo::ui
