#include <imgui.h>

#include "ui/app.hpp"
#include "ui/settings/settings.hpp"
#include "ui/views/view.hpp"

namespace quelvo::ui {

void draw_settings_panel(MainApp& app, FocusRing& ring) {
  // The scroll area spans the panel's margin and takes it as its own padding: its contents
  // stay where they were, and the focus frame of a full-width control is not clipped.
  const float margin = ImGui::GetStyle().WindowPadding.x;
  const float width = ImGui::GetContentRegionAvail().x + 2 * margin;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() - margin);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, 0.0f));
  ImGui::BeginChild("##settings_scroll", ImVec2(width, 0), ImGuiChildFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  draw_settings(app, ring);
  ImGui::EndChild();
}

}  // namespace quelvo::ui
