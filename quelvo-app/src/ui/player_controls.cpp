/*
 * Draws the player row: pause or resume, skip and stop (which clears the queue) from the left, and
 * a volume slider with its caption from the right, each sending an engine command when used. The
 * row keeps no state and is rebuilt each frame from the shared engine state.
 */
#include <imgui.h>

#include "engine/command.hpp"
#include "ui/theme.hpp"
#include "ui/view.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

void draw_player_controls(const engine::SharedState& state, const pipeline::EngineHandle& engine) {
  using Cmd = engine::EngineCommand;
  Row row(INTERACT_HEIGHT);

  const char* pause = state.paused ? "Reanudar" : "Pausar";
  ImVec2 s = button_size(pause);
  row.next(s.x, s.y);
  if (button(pause)) engine.send(state.paused ? Cmd(Cmd::Resume{}) : Cmd(Cmd::Pause{}));

  s = button_size("Saltar");
  row.next(s.x, s.y);
  if (button("Saltar")) engine.send(Cmd(Cmd::Skip{}));

  s = button_size("Detener");
  row.next(s.x, s.y);
  if (button("Detener")) engine.send(Cmd(Cmd::ClearQueue{}));

  // The slider shows the engine's volume; a local copy lives only for this frame.
  float volume = state.volume;
  row.next_right(SLIDER_WIDTH, INTERACT_HEIGHT);
  ImGui::SetNextItemWidth(SLIDER_WIDTH);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(ImGui::GetFontSize()));
  bool changed = false;
  {
    const WidgetFill fill;
    // The empty format hides the value text. AlwaysClamp keeps typed input within 0 to 1, and
    // NoRoundToFormat stops the value being rounded to that format.
    changed = ImGui::SliderFloat("##volumen", &volume, 0.0f, 1.0f, "",
                                 ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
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
