/*
 * Sets the program's whole look on one ImGuiStyle. It starts from ImGui's dark colours, then
 * replaces the spacing, corner radii, border widths and every colour it uses with palette values.
 * Most hovered and pressed states keep their resting colour, so the widgets themselves do not
 * change on hover. All sizes are given in points and are multiplied by `scale` only at the end.
 */
#include "ui/theme.hpp"

namespace quelvo::ui {

void apply_theme(ImGuiStyle& style, float scale) {
  // Every colour slot starts from ImGui's dark set, so a slot not assigned below keeps that value.
  ImGui::StyleColorsDark(&style);

  style.ItemSpacing = ImVec2(ITEM_SPACING, ITEM_SPACING);
  style.ItemInnerSpacing = ImVec2(ITEM_SPACING, ITEM_SPACING / 2);
  style.FramePadding = ImVec2(BUTTON_PADDING_X, BUTTON_PADDING_Y);
  // Like the constants above, these are points; they become pixels in the final scaling step.
  style.WindowPadding = ImVec2(8, 8);
  style.WindowRounding = 0;
  style.ChildRounding = 0;
  style.FrameRounding = WIDGET_ROUNDING;
  style.PopupRounding = WIDGET_ROUNDING;
  style.GrabRounding = WIDGET_ROUNDING;
  style.ScrollbarRounding = WIDGET_ROUNDING;
  style.TabRounding = WIDGET_ROUNDING;
  style.WindowBorderSize = 1;
  style.ChildBorderSize = 0;
  style.PopupBorderSize = 1;
  style.FrameBorderSize = 1;
  style.ScrollbarSize = 10;
  style.GrabMinSize = 12;

  ImVec4* c = style.Colors;
  const ImVec4 text = to_vec4(palette::TEXT);
  const ImVec4 muted = to_vec4(palette::MUTED);
  const ImVec4 bg = to_vec4(palette::BG);
  const ImVec4 panel = to_vec4(palette::PANEL);
  const ImVec4 border = to_vec4(palette::BORDER);
  const ImVec4 accent = to_vec4(palette::ACCENT);
  // Fully transparent, so the child background, border shadow, scrollbar track and resize grips
  // draw nothing.
  const ImVec4 none(0, 0, 0, 0);

  c[ImGuiCol_Text] = text;
  c[ImGuiCol_TextDisabled] = muted;  // hints
  c[ImGuiCol_WindowBg] = bg;
  c[ImGuiCol_ChildBg] = none;
  c[ImGuiCol_PopupBg] = panel;
  c[ImGuiCol_Border] = border;
  c[ImGuiCol_BorderShadow] = none;
  // Wells: text fields, slider and progress tracks.
  c[ImGuiCol_FrameBg] = bg;
  // The hovered and active wells keep the plain background, so a text field or track does not
  // light up under the mouse.
  c[ImGuiCol_FrameBgHovered] = bg;
  c[ImGuiCol_FrameBgActive] = bg;
  c[ImGuiCol_TitleBg] = panel;
  c[ImGuiCol_TitleBgActive] = panel;
  c[ImGuiCol_TitleBgCollapsed] = panel;
  c[ImGuiCol_MenuBarBg] = panel;
  c[ImGuiCol_ScrollbarBg] = none;
  c[ImGuiCol_ScrollbarGrab] = border;
  c[ImGuiCol_ScrollbarGrabHovered] = muted;
  c[ImGuiCol_ScrollbarGrabActive] = accent;
  c[ImGuiCol_CheckMark] = text;
  c[ImGuiCol_SliderGrab] = text;
  c[ImGuiCol_SliderGrabActive] = text;
  // Every widget state fills with the panel colour; hovered and pressed widgets get the
  // accent border from the widget helpers.
  c[ImGuiCol_Button] = panel;
  c[ImGuiCol_ButtonHovered] = panel;
  c[ImGuiCol_ButtonActive] = panel;
  c[ImGuiCol_Header] = panel;
  c[ImGuiCol_HeaderHovered] = panel;
  c[ImGuiCol_HeaderActive] = panel;
  c[ImGuiCol_Separator] = border;
  c[ImGuiCol_SeparatorHovered] = border;
  c[ImGuiCol_SeparatorActive] = border;
  c[ImGuiCol_ResizeGrip] = none;
  c[ImGuiCol_ResizeGripHovered] = none;
  c[ImGuiCol_ResizeGripActive] = none;
  c[ImGuiCol_PlotHistogram] = accent;  // the progress bar's fill
  c[ImGuiCol_PlotHistogramHovered] = accent;
  c[ImGuiCol_PlotLines] = accent;
  c[ImGuiCol_PlotLinesHovered] = accent;
  // The accent at SELECTION_ALPHA opacity, so selected text stays readable through it.
  c[ImGuiCol_TextSelectedBg] = to_vec4(palette::ACCENT, SELECTION_ALPHA);
  c[ImGuiCol_NavHighlight] = accent;
  c[ImGuiCol_DragDropTarget] = accent;

  // ScaleAllSizes also multiplies the sizes not set here, so it belongs on a freshly made style;
  // for example, scale 2 turns ItemSpacing into 16 and FrameRounding into 8.
  if (scale != 1.0f) style.ScaleAllSizes(scale);
}

}  // namespace quelvo::ui
