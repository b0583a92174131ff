/*
 * Draws the header as one Row: the brand, a status dot coloured by the chat status, the status
 * text, and a Connect or Disconnect button on the right that sends the matching engine command.
 * The button is placed before the status text, so the text is measured against whatever width is
 * left between the dot and the button, and it is cut with "…" when it does not fit.
 */
#include <algorithm>

#include <imgui.h>

#include "engine/command.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"
#include "ui/views/view_text.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

void draw_header(const engine::SharedState& state, const pipeline::EngineHandle& engine, FocusRing& ring) {
  draw_header_row(state, engine, ring);
}

void draw_header_row(const engine::SharedState& state, const pipeline::EngineHandle& engine, FocusRing& ring) {
  // The row is as tall as the space left in the header area.
  Row row(ImGui::GetContentRegionAvail().y);
  const char* brand = "QUELVO";
  const ImVec2 b = text_size(brand, TextSize::Title20);
  row.next(b.x, b.y);
  label(brand, TextSize::Title20, palette::ACCENT);

  const char* dot = "●";
  const ImVec2 d = text_size(dot, TextSize::Button13);
  // The dot sits an extra 16 points away from the brand.
  row.next(d.x, d.y, ITEM_SPACING + 16);
  label(dot, TextSize::Button13, status_dot_colour(state.chat_status));

  const std::string_view status = status_text(state.chat_status);
  const ImVec2 s = text_size(status, TextSize::Button13);

  const std::string connect(connect_label(state.chat_status));
  const ImVec2 c = button_size(connect.c_str());
  row.next_right(c.x, c.y);
  draw_connect_button(state, engine, ring);

  // The space left in the row, less two item gaps, never below zero; at scale 1, 300 remaining
  // gives 284.
  const float room = std::max(0.0f, row.remaining() - scaled(ITEM_SPACING * 2));
  // The status takes its natural width when that fits, otherwise the room computed above.
  row.next(std::min(s.x, room), s.y);
  fitted_label(status, TextSize::Button13, std::nullopt, room);
  row.finish();
}

void draw_connect_button(const engine::SharedState& state, const pipeline::EngineHandle& engine, FocusRing& ring) {
  const bool connected = state.chat_status.kind() == engine::ChatStatus::Kind::Connected;
  // Disconnect is sent only when connected; any other chat status sends Connect.
  if (button(ring, connected ? "Desconectar" : "Conectar")) {
    if (connected) engine.send(engine::EngineCommand(engine::EngineCommand::Disconnect{}));
    else engine.send(engine::EngineCommand(engine::EngineCommand::Connect{}));
  }
}

}  // namespace quelvo::ui
