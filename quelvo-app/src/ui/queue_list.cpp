#include <imgui.h>

#include "ui/theme.hpp"
#include "ui/time_format.hpp"
#include "ui/view.hpp"
#include "ui/view_text.hpp"
#include "ui/visible_rows.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

void draw_queue_list(const engine::SharedState& state) {
  // Every row is one Row of the interact height; a long queue lays out only what is in sight.
  const float pitch = INTERACT_HEIGHT + ImGui::GetStyle().ItemSpacing.y;
  for_each_visible_row(state.queue_rows.size(), pitch, [&](std::size_t i) { draw_queue_row(i, state.queue_rows[i]); });
}

void draw_queue_row(std::size_t index, const engine::QueueRow& row_data) {
  Row row(INTERACT_HEIGHT);
  ImFont* mono = fonts().mono ? fonts().mono : ImGui::GetFont();

  const std::string pos = queue_position(index);
  const ImVec2 p = text_size(pos, mono);
  row.next(p.x, p.y);
  mono_label(pos, palette::MUTED);

  // The right end first, so that a long title stops short of it.
  const std::string dur = row_data.duration ? format_mss(*row_data.duration) : std::string("—");
  const ImVec2 d = text_size(dur, mono);
  row.next_right(d.x, d.y);
  mono_label(dur, palette::MUTED);
  const ImVec2 r = text_size(row_data.requester.view(), TextSize::Button13);
  row.next_right(r.x, r.y, ITEM_SPACING + 8);
  label(row_data.requester.view(), TextSize::Button13, palette::MUTED);

  const ImVec2 t = text_size(row_data.title.view(), TextSize::Button13);
  const float room = std::max(0.0f, row.remaining() - 2 * ITEM_SPACING - 8);
  row.next(std::min(t.x, room), t.y, ITEM_SPACING + 8);
  clipped_label(row_data.title.view(), TextSize::Button13,
                row_data.downloaded ? std::nullopt : std::optional<Rgb>(palette::MUTED), room);
  row.finish();
}

}  // namespace quelvo::ui
