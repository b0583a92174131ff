/*
 * Draws the playback progress as a thin bar, rounded and without a border, that spans the panel's
 * full width.
 */
#include <imgui.h>

#include "ui/text/fonts.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"
#include "ui/views/view_text.hpp"

namespace quelvo::ui {

void draw_progress_bar(const engine::NowPlaying& now) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, scaled(4.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  // A width of -FLT_MIN reaches the region's right edge, and the empty overlay string hides
  // ImGui's percentage text.
  ImGui::ProgressBar(progress_fraction(now.position, now.duration), ImVec2(-FLT_MIN, scaled(6.0f)), "");
  // Pops the three style variables pushed above; the count must match the pushes.
  ImGui::PopStyleVar(3);
}

}  // namespace quelvo::ui
