#include <algorithm>

#include <imgui.h>

#include <fmt/format.h>

#include "ui/text/fit_text.hpp"
#include "ui/text/visual_text.hpp"
#include "ui/views/meter_bars.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

namespace {

// The most of the second line a requester takes while the uploader needs it.
constexpr float REQUESTER_SHARE = 0.5f;

// Each name an isolated run when either needs a visual form, so that two right-to-left names
// keep the line's order.
std::string requested_by(std::string_view requester, std::string_view uploader) {
  if (needs_visual_form(requester) || needs_visual_form(uploader))
    return fmt::format("pedido por {} · {}", isolate(requester), isolate(uploader));
  return fmt::format("pedido por {} · {}", requester, uploader);
}

// `whole`, the requested-by line, in `width`: what does not fit is cut with "…", the
// requester held to its share so that the uploader still shows.
std::string fit_requested_by(const std::string& whole, std::string_view requester, std::string_view uploader,
                             float width) {
  ImFont* f = font(TextSize::Button13);
  if (text_size(whole, f).x <= width) return whole;
  const float fixed = text_size("pedido por  · ", f).x;
  const SharedWidths w = share_line(width - fixed, text_size(uploader, f).x, text_size(requester, f).x, REQUESTER_SHARE);
  return requested_by(fit_text(requester, f, w.second), fit_text(uploader, f, w.first));
}

}  // namespace

void draw_now_playing(const engine::SharedState& state, const engine::NowPlaying& now) {
  const float title_h = font(TextSize::Title20)->FontSize;
  const float line_h = font(TextSize::Button13)->FontSize;
  const float column_h = title_h + scaled(ITEM_SPACING) + line_h;
  const float meter = scaled(METER_SIZE);
  Row row(std::max(meter, column_h));

  row.next(meter, meter);
  draw_level_meter(state.levels);

  row.next(row.remaining(), column_h, ITEM_SPACING + 8);
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  ImGui::BeginGroup();
  fitted_label(now.title.view(), TextSize::Title20, std::nullopt, width);
  const std::string whole = requested_by(now.requester.view(), now.uploader.view());
  const std::string line = fit_requested_by(whole, now.requester.view(), now.uploader.view(), width);
  label(line, TextSize::Button13, palette::MUTED);
  if (line.size() != whole.size() && ImGui::IsItemHovered()) tooltip(whole);
  ImGui::EndGroup();
  row.finish();
}

void draw_level_meter(const std::shared_ptr<player::BandLevels>& levels) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float size = scaled(METER_SIZE);  // the bars are in points
  ImGui::Dummy(ImVec2(size, size));  // takes no clicks or drags
  if (!ImGui::IsItemVisible()) return;
  const std::array<float, 5> v = levels ? levels->load() : std::array<float, 5>{};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const MeterBar& b : meter_bars(v)) {
    const ImVec2 lo(at.x + scaled(b.left), at.y + size - scaled(b.height));
    const ImVec2 hi(at.x + scaled(b.left + b.width), at.y + size);
    dl->AddRectFilled(lo, hi, to_u32(b.colour), scaled(1.0f));
  }
}

}  // namespace quelvo::ui
