#include <imgui.h>

#include "ui/views/view.hpp"
#include "ui/views/view_text.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

void draw_activity(const std::vector<std::string>& config_notices, const std::optional<std::string>& save_error,
                   const engine::SharedState& state) {
  label("ACTIVIDAD", TextSize::Small11, palette::MUTED);
  // One line per notice, cut with "…" (whole in the tooltip): the panel keeps its height
  // however long the texts, so the queue and the controls above keep their room.
  const float width = ImGui::GetContentRegionAvail().x;
  for (const auto& n : config_notices) fitted_label(n, TextSize::Button13, palette::WARN, width);
  // A failed save, which the settings panel shows at its far end, is said here too, once.
  if (save_error) fitted_label(*save_error, TextSize::Button13, palette::WARN, width);
  std::size_t shown = 0;
  for (auto it = state.notices.rbegin(); it != state.notices.rend() && shown < ACTIVITY_LINES; ++it, ++shown) {
    // Left-to-right lines are drawn as they are, without a copy.
    if (notice_needs_isolates(*it)) fitted_label(isolated_notice(*it), TextSize::Button13, notice_colour(it->level), width);
    else fitted_label(it->text.view(), TextSize::Button13, notice_colour(it->level), width);
  }
}

}  // namespace quelvo::ui
