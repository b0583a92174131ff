#pragma once
// The geometry and colours of the five level-meter bars. Pure; any thread.
#include <array>

#include "ui/palette.hpp"

namespace quelvo::ui {

inline constexpr float METER_SIZE = 32.0f;

struct MeterBar {
  float left = 0;    // from the meter area's left edge
  float width = 0;
  float height = 0;  // up from the area's bottom edge
  Rgb colour;
};

// Bar i stands at 7 × i, 4 wide, v × 32 high within 2..32; silent bars in BORDER, the loudest
// band (ties included) in OK, the others in ACCENT. A level that is not a number counts as 0.
std::array<MeterBar, 5> meter_bars(const std::array<float, 5>& levels);

}  // namespace quelvo::ui
