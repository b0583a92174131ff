#pragma once
// Small drawing helpers over ImGui that give the program's widgets their look: labels at a
// size and colour, buttons at least one interact height high with the accent border while
// hovered or pressed, vertical space, and rows whose items are centred on the row's middle.
// GUI thread only, inside a frame.
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/focus_ring.hpp"
#include "ui/text/fonts.hpp"
#include "ui/palette.hpp"

namespace quelvo::ui {

// What is drawn for the logical `text`: its visual form (visual_text.hpp), whose characters
// are noted for the font atlas (note_glyphs). The labels below take logical text and draw
// this; the sizes measure it. A text with nothing right to left is drawn as it is, without a
// copy: labels are drawn every frame.
class ShownText {
 public:
  explicit ShownText(std::string_view logical);
  ShownText(const ShownText&) = delete;
  ShownText& operator=(const ShownText&) = delete;
  std::string_view view() const { return view_; }
  const char* begin() const { return view_.data(); }
  const char* end() const { return view_.data() + view_.size(); }

 private:
  std::string owned_;  // the visual form, when it differs
  std::string_view view_;
};

// Size of a text in a font.
ImVec2 text_size(std::string_view text, ImFont* font);
// Size of a text at one of the program's sizes.
ImVec2 text_size(std::string_view text, TextSize size);

// A label; the theme's text colour unless one is named.
void label(std::string_view text, TextSize size, std::optional<Rgb> colour = std::nullopt);
// A one-line label at most `max_width` points wide: what does not fit is cut with "…", and
// the whole text shows in a tooltip while the pointer rests on it.
void fitted_label(std::string_view text, TextSize size, std::optional<Rgb> colour, float max_width);
// A tooltip with the whole of `text`, wrapped at 35 em; call while the item is hovered.
void tooltip(std::string_view text);
// A label that wraps at the right edge of the panel.
void wrapped_label(std::string_view text, TextSize size, std::optional<Rgb> colour = std::nullopt);
// A label in the monospace font (13 points).
void mono_label(std::string_view text, std::optional<Rgb> colour = std::nullopt);

// The interactive widgets below join `ring`, the window's keyboard focus (FocusRing), as
// they are drawn.

// A button with a plain label in the Button style (13 points), at least `min_width` wide (the
// label centred); true when clicked this frame or activated with the keyboard while it has
// the focus.
bool button(FocusRing& ring, const char* label, float min_width = 0.0f);
// The size `button(label)` takes.
ImVec2 button_size(const char* label);

// A check box over `value`, one interact height high, with its label in the Button style and
// its box in the widget colours; true when toggled this frame.
bool checkbox(FocusRing& ring, const char* label, bool& value);
// A radio button with the same look (a round box with a dot when selected); true when clicked.
bool radio_button(FocusRing& ring, const char* label, bool selected);

// While alive, ImGui frames are filled like a widget (the panel colour), not like the theme's
// wells (text fields): for sliders and drag fields.
class WidgetFill {
 public:
  WidgetFill();
  ~WidgetFill();
  WidgetFill(const WidgetFill&) = delete;
  WidgetFill& operator=(const WidgetFill&) = delete;
};

// Keyboard focus for a text field, slider or drag field drawn with `label` as its ImGui label
// (FocusRing): call `input_focus_before` just before the widget and `input_focus_after` just
// after it. The step is -1, 0 or +1 for the arrow keys on the focused slider or drag field.
struct InputFocus {
  ImGuiID id = 0;
  int step = 0;
};
InputFocus input_focus_before(FocusRing& ring, const char* label);
void input_focus_after(FocusRing& ring, FocusRing::Kind kind);

// For a slider or drag field `id` with bounds, just after it is drawn with `format`: while it
// is typed into, a number typed outside its bounds is replaced in the field by `kept`, the
// value the field holds (the nearer bound), so that the field shows what is kept. The caret
// stays at the end, and typing goes on from there.
void show_kept_while_typed(ImGuiID id, int kept, const char* format);
void show_kept_while_typed(ImGuiID id, float kept, const char* format);

// Draws the accent border around the last item while it is hovered or pressed, the border
// colour of the theme's hovered and active states.
void outline_if_hot();

// A 1-point line in the border colour across the content's width (ImGui's own separator
// reaches into the window's padding).
void separator();

// Vertical space of `points`, on top of the layout's gap.
void space(float points);

// A frame padding whose frame is at least one interact height high for the current font.
ImVec2 frame_padding_for(float font_size);

// A horizontal row of items, each centred on the row's middle, laid out from the left and,
// for what stands at the right end, from the right. The cursor moves below it at `finish`.
class Row {
 public:
  explicit Row(float height);
  // Moves the cursor to the next item from the left: `gap` after the previous one.
  void next(float width, float height, float gap = -1.0f);
  // Moves the cursor to the next item from the right end (the first one right-most).
  void next_right(float width, float height, float gap = -1.0f);
  // Space left between the left items and the right ones.
  float remaining() const;
  void finish();
  float height() const noexcept { return h_; }

 private:
  ImVec2 origin_;
  float width_;
  float h_;
  float left_;   // where the next left item may start
  float right_;  // where the next right item must end
  bool first_left_ = true;
  bool first_right_ = true;
};

}  // namespace quelvo::ui
