#pragma once
// Rows of equal height inside the current ImGui window or child, of which only those that can
// be seen are drawn: the others take their place in the layout (so the scroll range stays
// that of the whole list) and cost nothing. GUI thread only, inside a frame.
#include <cstddef>

#include <imgui.h>

namespace quelvo::ui {

// Calls `draw(i)` for each visible index i of `count` rows, each `pitch` points from the
// start of one to the start of the next (its height plus the layout's vertical gap).
template <class Draw>
void for_each_visible_row(std::size_t count, float pitch, Draw&& draw) {
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(count), pitch);
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) draw(static_cast<std::size_t>(i));
  clipper.End();
}

}  // namespace quelvo::ui
