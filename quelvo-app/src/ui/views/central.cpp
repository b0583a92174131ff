#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/app.hpp"
#include "ui/views/idle_line.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"
#include "ui/views/view_text.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

namespace {

// The queue's scroll area with the focus: the arrow keys move it a row, PageUp and PageDown
// a screenful less a row, Home and End to either end. Inside the area, before its rows.
void scroll_by_keyboard(FocusRing::ScrollKey key) {
  using Key = FocusRing::ScrollKey;
  const float row = scaled(INTERACT_HEIGHT) + ImGui::GetStyle().ItemSpacing.y;
  const float page = std::max(row, ImGui::GetWindowHeight() - row);
  const float y = ImGui::GetScrollY();
  switch (key) {
    case Key::Up: ImGui::SetScrollY(std::max(0.0f, y - row)); break;
    case Key::Down: ImGui::SetScrollY(std::min(ImGui::GetScrollMaxY(), y + row)); break;
    case Key::PageUp: ImGui::SetScrollY(std::max(0.0f, y - page)); break;
    case Key::PageDown: ImGui::SetScrollY(std::min(ImGui::GetScrollMaxY(), y + page)); break;
    case Key::Home: ImGui::SetScrollY(0.0f); break;
    case Key::End: ImGui::SetScrollY(ImGui::GetScrollMaxY()); break;
    case Key::None: break;
  }
}

}  // namespace

void draw_central(const MainApp& app, const engine::SharedState& state, FocusRing& ring) {
  if (state.now_playing) {
    draw_now_playing(state, *state.now_playing);
    space(16);
    draw_progress_bar(*state.now_playing);
    draw_time_row(state.now_playing->position, state.now_playing->duration);
    space(16);
    if (const auto* engine = app.engine()) draw_player_controls(state, *engine, ring);
  } else {
    space(32);
    const IdleFacts facts{state.ytdlp_missing, state.audio_ok,
                          state.chat_status.kind() == engine::ChatStatus::Kind::Connected, app.config().command.prefix};
    ImGui::PushTextWrapPos(0.0f);  // a long line wraps at the panel's edge
    label(idle_line(facts), TextSize::Body15, palette::MUTED);
    ImGui::PopTextWrapPos();
  }
  space(24);
  separator();
  space(8);
  label(queue_heading(state.queue_rows.size()), TextSize::Small11, palette::MUTED);
  space(8);
  // While the queue is longer than its area, the area is a stop of the focus ring, so that it
  // scrolls without a mouse.
  ImGui::BeginChild("##queue", ImVec2(0, 0), ImGuiChildFlags_None);
  const ImGuiWindow* queue = ImGui::GetCurrentWindow();
  const ImGuiID queue_id = queue->ID;
  const ImRect queue_rect = queue->Rect();
  const bool scrolls = queue->ScrollMax.y > 0.0f || ring.focused() == queue_id;
  scroll_by_keyboard(ring.scroll(queue_id));
  draw_queue_list(state);
  ImGui::EndChild();
  if (scrolls) ring.add(FocusRing::Kind::Scroll, queue_id, queue_rect);
}

}  // namespace quelvo::ui
