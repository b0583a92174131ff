/*
 * Draws the now-playing strip: a square level meter, and beside it the title over a muted line
 * naming the requester and uploader, each clipped to the width left. The row is as tall as the
 * taller of the meter and that two-line column.
 */
#include <algorithm>

#include <imgui.h>

#include <fmt/format.h>

#include "ui/meter_bars.hpp"
#include "ui/theme.hpp"
#include "ui/view.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

void draw_now_playing(const engine::SharedState& state, const engine::NowPlaying& now) {
  const float title_h = font(TextSize::Title20)->FontSize;
  const float line_h = font(TextSize::Button13)->FontSize;
  const float column_h = title_h + ITEM_SPACING + line_h;
  Row row(std::max(METER_SIZE, column_h));

  row.next(METER_SIZE, METER_SIZE);
  draw_level_meter(state.levels);

  row.next(row.remaining(), column_h, ITEM_SPACING + 8);
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  clipped_label(now.title.view(), TextSize::Title20, std::nullopt, width);
  clipped_label(fmt::format("pedido por {} · {}", now.requester.view(), now.uploader.view()), TextSize::Button13,
                palette::MUTED, width);
  ImGui::EndGroup();
  row.finish();
}

void draw_level_meter(const std::shared_ptr<player::BandLevels>& levels) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(METER_SIZE, METER_SIZE));  // takes no clicks or drags
  // Out of view, drawing is skipped, but the Dummy has already taken its place in the layout.
  if (!ImGui::IsItemVisible()) return;
  // With no levels source, the bars are drawn from five zeros.
  const std::array<float, 5> v = levels ? levels->load() : std::array<float, 5>{};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const MeterBar& b : meter_bars(v)) {
    const ImVec2 lo(at.x + b.left, at.y + METER_SIZE - b.height);
    const ImVec2 hi(at.x + b.left + b.width, at.y + METER_SIZE);
    dl->AddRectFilled(lo, hi, to_u32(b.colour), 1.0f);
  }
}

}  // namespace quelvo::ui
