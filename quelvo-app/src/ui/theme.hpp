#pragma once
// The program's look: colours, corner radii, spacing and the sizes of its widgets, set once on
// the GUI context's style at creation. GUI thread only.
#include <imgui.h>

#include "ui/palette.hpp"

namespace quelvo::ui {

// Spacing in points.
inline constexpr float ITEM_SPACING = 8.0f;
inline constexpr float BUTTON_PADDING_X = 12.0f;
inline constexpr float BUTTON_PADDING_Y = 6.0f;
inline constexpr float INTERACT_HEIGHT = 28.0f;
inline constexpr float SLIDER_WIDTH = 120.0f;
inline constexpr float WIDGET_ROUNDING = 4.0f;
// The box of a check box or radio button, its radio dot, and the gap before its label.
inline constexpr float TOGGLE_BOX = 14.0f;
inline constexpr float TOGGLE_BOX_INNER = 8.0f;
inline constexpr float TOGGLE_SPACING = 4.0f;

// The selection: the accent at 35 % (premultiplied 89, 16, 48, 89).
inline constexpr float SELECTION_ALPHA = 0.35f;

// An opaque palette colour for ImGui.
inline ImVec4 to_vec4(Rgb c, float alpha = 1.0f) {
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha);
}
inline ImU32 to_u32(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

// Sets the theme on one style, its points times `scale` (pixels per point, Fonts::scale).
void apply_theme(ImGuiStyle& style, float scale = 1.0f);

}  // namespace quelvo::ui
