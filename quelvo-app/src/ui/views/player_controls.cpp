#include <algorithm>

#include <imgui.h>

#include "engine/command.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

namespace {
constexpr float VOLUME_KEY_STEP = 0.05f;
}  // namespace

void draw_player_controls(const engine::SharedState& state, const pipeline::EngineHandle& engine, FocusRing& ring) {
  using Cmd = engine::EngineCommand;
  Row row(scaled(INTERACT_HEIGHT));

  // As wide as the wider of its two labels, so that the other buttons stay where they are.
  const char* pause = state.paused ? "Reanudar" : "Pausar";
  const float pause_w = std::max(button_size("Pausar").x, button_size("Reanudar").x);
  ImVec2 s = button_size(pause);
  row.next(pause_w, s.y);
  if (button(ring, pause, pause_w)) engine.send(state.paused ? Cmd(Cmd::Resume{}) : Cmd(Cmd::Pause{}));

  s = button_size("Saltar");
  row.next(s.x, s.y);
  if (button(ring, "Saltar")) engine.send(Cmd(Cmd::Skip{}));

  s = button_size("Detener");
  row.next(s.x, s.y);
  if (button(ring, "Detener")) engine.send(Cmd(Cmd::ClearQueue{}));

  // The slider shows the engine's volume; a local copy lives only for this frame.
  float volume = state.volume;
  row.next_right(scaled(SLIDER_WIDTH), scaled(INTERACT_HEIGHT));
  ImGui::SetNextItemWidth(scaled(SLIDER_WIDTH));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(ImGui::GetFontSize()));
  bool changed = false;
  {
    const WidgetFill fill;
    // The arrow keys move the focused slider by a twentieth.
    const InputFocus focus = input_focus_before(ring, "##volumen");
    volume = std::clamp(volume + VOLUME_KEY_STEP * static_cast<float>(focus.step), 0.0f, 1.0f);
    changed = ImGui::SliderFloat("##volumen", &volume, 0.0f, 1.0f, "",
                                 ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    show_kept_while_typed(focus.id, volume, "");
    changed = changed || focus.step != 0;
    input_focus_after(ring, FocusRing::Kind::Value);
  }
  ImGui::PopStyleVar();
  outline_if_hot();
  if (changed) engine.send(Cmd(Cmd::SetVolume{volume}));

  const ImVec2 l = text_size("Volumen", TextSize::Small11);
  row.next_right(l.x, l.y);
  label("Volumen", TextSize::Small11, palette::MUTED);
  row.finish();
}

}  // namespace quelvo::ui
