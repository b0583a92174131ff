/*
 * Draws the playback position at the row's left and the total duration at its right, both as m:ss
 * in muted monospaced text.
 */
#include <imgui.h>

#include "ui/theme.hpp"
#include "ui/views/time_format.hpp"
#include "ui/views/view.hpp"
#include "ui/widgets.hpp"

namespace quelvo::ui {

void draw_time_row(std::chrono::nanoseconds position, std::chrono::nanoseconds duration) {
  Row row(scaled(INTERACT_HEIGHT));
  // Uses the current font when no monospaced font is loaded.
  ImFont* mono = fonts().mono ? fonts().mono : ImGui::GetFont();
  const std::string pos = format_mss(position);
  const std::string dur = format_mss(duration);
  const ImVec2 p = text_size(pos, mono);
  const ImVec2 d = text_size(dur, mono);
  row.next(p.x, p.y);
  mono_label(pos, palette::MUTED);
  // Anchored to the right, so the duration ends at the row's right edge.
  row.next_right(d.x, d.y);
  mono_label(dur, palette::MUTED);
  row.finish();
}

}  // namespace quelvo::ui
