#include <imgui.h>

#include "ui/views/view.hpp"
#include "ui/views/view_text.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

void draw_activity(const std::vector<std::string>& config_notices, const engine::SharedState& state) {
  label("ACTIVIDAD", TextSize::Small11, palette::MUTED);
  // Notices wrap at the panel's edge, which grows with them: each can be read in full.
  for (const auto& n : config_notices) wrapped_label(n, TextSize::Button13, palette::WARN);
  std::size_t shown = 0;
  for (auto it = state.notices.rbegin(); it != state.notices.rend() && shown < ACTIVITY_LINES; ++it, ++shown)
    wrapped_label(it->text.view(), TextSize::Button13, notice_colour(it->level));
}

}  // namespace quelvo::ui
