#pragma once
// A single-line text field whose text is written right to left (or needs another visual form,
// visual_text.hpp) is edited in logical order by ImGui but shown like every other text: ImGui
// draws its text, caret and selection clear, and the visual line is drawn over them with the
// caret at `caret_x` and the selection on the characters it covers. A field whose text needs
// no visual form is left to ImGui's own drawing. GUI thread only, inside a frame.
#include <string_view>

#include <imgui.h>

namespace quelvo::ui {

class VisualField {
 public:
  // Just before the field: `text` is its text as it stands.
  explicit VisualField(std::string_view text);
  ~VisualField();
  VisualField(const VisualField&) = delete;
  VisualField& operator=(const VisualField&) = delete;

  // Just after the field `id`, the last item, in the font it was drawn in: draws `text`, its
  // text after this frame's typing, in visual form over it.
  void draw(ImGuiID id, std::string_view text);

 private:
  void pop();
  bool over_ = false;  // ImGui draws the field clear
  ImU32 colour_ = 0;   // the text colour the field was given
};

}  // namespace quelvo::ui
