#include <algorithm>

#include <imgui.h>

#include "ui/text/fit_text.hpp"
#include "ui/theme.hpp"
#include "ui/views/time_format.hpp"
#include "ui/views/view.hpp"
#include "ui/views/view_text.hpp"
#include "ui/views/visible_rows.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

namespace {

// The 8 points of space between the row's parts, on top of the layout's gap.
constexpr float PART_GAP = ITEM_SPACING + 8;
// The most of the row's free width a requester takes while the title needs it.
constexpr float REQUESTER_SHARE = 1.0f / 3.0f;

}  // namespace

void draw_queue_list(const engine::SharedState& state) {
  // Every row is one Row of the interact height; a long queue lays out only what is in sight.
  const float pitch = scaled(INTERACT_HEIGHT) + ImGui::GetStyle().ItemSpacing.y;
  for_each_visible_row(state.queue_rows.size(), pitch, [&](std::size_t i) { draw_queue_row(i, state.queue_rows[i]); });
}

void draw_queue_row(std::size_t index, const engine::QueueRow& row_data) {
  Row row(scaled(INTERACT_HEIGHT));
  ImFont* mono = fonts().mono ? fonts().mono : ImGui::GetFont();

  const std::string pos = queue_position(index);
  const ImVec2 p = text_size(pos, mono);
  row.next(p.x, p.y);
  mono_label(pos, palette::MUTED);

  // The number and the duration keep their width; title and requester share what is left,
  // each cut with "…" when it does not fit.
  const std::string dur = row_data.duration ? format_mss(*row_data.duration) : std::string("—");
  const ImVec2 d = text_size(dur, mono);
  row.next_right(d.x, d.y);
  mono_label(dur, palette::MUTED);

  const std::string_view title = row_data.title.view();
  const std::string_view requester = row_data.requester.view();
  const ImVec2 t = text_size(title, TextSize::Button13);
  const ImVec2 r = text_size(requester, TextSize::Button13);
  const float free = row.remaining() - scaled(3 * PART_GAP);  // gaps: number, title, requester, duration
  const SharedWidths w = share_line(free, t.x, r.x, REQUESTER_SHARE);

  const float req_w = fitted_width(requester, font(TextSize::Button13), w.second);
  row.next_right(req_w, r.y, PART_GAP);
  fitted_label(requester, TextSize::Button13, palette::MUTED, w.second);

  // Whatever the requester left, less the gap between the two.
  const float title_room = std::max(0.0f, row.remaining() - scaled(2 * PART_GAP));
  row.next(std::min(t.x, title_room), t.y, PART_GAP);
  fitted_label(title, TextSize::Button13, row_data.downloaded ? std::nullopt : std::optional<Rgb>(palette::MUTED),
               title_room);
  row.finish();
}

}  // namespace quelvo::ui
