#include <imgui.h>

#include "ui/app.hpp"
#include "ui/settings/settings.hpp"
#include "ui/views/view.hpp"

namespace quelvo::ui {

void draw_settings_panel(MainApp& app, FocusRing& ring) {
  ImGui::BeginChild("##settings_scroll", ImVec2(0, 0), false);
  draw_settings(app, ring);
  ImGui::EndChild();
}

}  // namespace quelvo::ui
