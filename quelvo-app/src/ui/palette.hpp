#pragma once
// The window's eight opaque colours. Plain constants; any thread.
#include <cstdint>

namespace quelvo::ui {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

namespace palette {
inline constexpr Rgb BG{0x14, 0x12, 0x1A};
inline constexpr Rgb PANEL{0x1E, 0x1B, 0x26};
inline constexpr Rgb BORDER{0x2E, 0x2A, 0x3A};
inline constexpr Rgb TEXT{0xEF, 0xEA, 0xF5};
inline constexpr Rgb MUTED{0x9A, 0x93, 0xA8};
inline constexpr Rgb ACCENT{0xFF, 0x2E, 0x88};
inline constexpr Rgb OK{0xB6, 0xFF, 0x3A};
inline constexpr Rgb WARN{0xFF, 0x6B, 0x4A};
}  // namespace palette

}  // namespace quelvo::ui
