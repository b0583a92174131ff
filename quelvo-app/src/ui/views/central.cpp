#include <imgui.h>

#include "ui/app.hpp"
#include "ui/views/idle_line.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"
#include "ui/views/view_text.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

void draw_central(const MainApp& app, const engine::SharedState& state, FocusRing& ring) {
  if (state.now_playing) {
    draw_now_playing(state, *state.now_playing);
    space(16);
    draw_progress_bar(*state.now_playing);
    draw_time_row(state.now_playing->position, state.now_playing->duration);
    space(16);
    if (app.engine) draw_player_controls(state, *app.engine, ring);
  } else {
    space(32);
    const IdleFacts facts{state.ytdlp_missing, state.audio_ok,
                          state.chat_status.kind() == engine::ChatStatus::Kind::Connected, app.config.command.prefix};
    ImGui::PushTextWrapPos(0.0f);  // a long line wraps at the panel's edge
    label(idle_line(facts), TextSize::Body15, palette::MUTED);
    ImGui::PopTextWrapPos();
  }
  space(24);
  separator();
  space(8);
  label(queue_heading(state.queue_rows.size()), TextSize::Small11, palette::MUTED);
  space(8);
  ImGui::BeginChild("##queue", ImVec2(0, 0), false);
  draw_queue_list(state);
  ImGui::EndChild();
}

}  // namespace quelvo::ui
