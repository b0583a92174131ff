#pragma once
// Keyboard focus across the whole window: every control (button, check box, radio button,
// text field, slider, drag field, and the queue while it scrolls) joins the ring as it is
// drawn; Tab and Shift+Tab move the focus to the next or previous control in reading order
// (header, main view, settings), the focused control draws a focus frame and Space or Enter
// activates it. A text field that gets the focus takes the keyboard; Enter starts typing into
// a focused slider or drag field, and the arrow keys step it; the focused queue scrolls with
// the arrow keys, PageUp, PageDown, Home and End. ImGui's own Tab handling, which only reaches
// text fields and stays inside one panel, is switched off while a ring runs (the ring owns Tab).
// Keys come as ImGui's input queue hands them over: a press and its release that came within
// one frame are seen in two, so no press is lost.
//
// Owned by the window's app, which hands it to the views it draws; used on the GUI thread
// only, inside the frame function: one `begin_frame` before anything is drawn, one
// `end_frame` after.
#include <cstddef>
#include <optional>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace quelvo::ui {

class FocusRing {
 public:
  enum class Kind { Button, Toggle, TextField, Value, Scroll };
  enum class ScrollKey { None, Up, Down, PageUp, PageDown, Home, End };

  // How far outside a control its focus frame reaches.
  static constexpr float FRAME_REACH = 4.0f;

  FocusRing() = default;
  FocusRing(const FocusRing&) = delete;
  FocusRing& operator=(const FocusRing&) = delete;

  // Reads this frame's Tab, Space, Enter and arrow keys against the controls of the last frame.
  void begin_frame();
  // Takes this frame's controls as the ring for the next one.
  void end_frame();

  // Panels in reading order: controls of a lower group come first, whatever the drawing order.
  void set_group(int group) noexcept { group_ = group; }

  // For a text field, slider or drag field with id `id`, called just before it is drawn:
  // whether it should take the keyboard now (ImGui::SetKeyboardFocusHere before it).
  bool take_keyboard(ImGuiID id);

  // The control just drawn (ImGui's last item) joins the ring. Gives whether Space or Enter
  // activated it in this frame. Draws its focus frame while it holds the focus.
  bool add(Kind kind);
  // The same for a control that is no ImGui item of its own (a scroll area), by id and rectangle.
  bool add(Kind kind, ImGuiID id, const ImRect& rect);

  // For the focused slider or drag field: -1 or +1 for an arrow key pressed this frame, else 0.
  int step(ImGuiID id) const noexcept;
  // For the focused scroll area: the scrolling key pressed this frame.
  ScrollKey scroll(ImGuiID id) const noexcept { return id != 0 && id == focus_ ? scroll_ : ScrollKey::None; }

  ImGuiID focused() const noexcept { return focus_; }

 private:
  struct Entry {
    ImGuiID id;
    Kind kind;
    int group;
    std::size_t seq;
  };
  void move(int dir);
  const Entry* find(ImGuiID id) const;

  std::vector<Entry> last_;  // the last frame's controls, in reading order
  std::vector<Entry> now_;   // this frame's, as they are drawn
  ImGuiID focus_ = 0;
  std::size_t focus_index_ = 0;  // where the focus was in `last_`, for a control that changes its id
  bool shown_ = false;           // the frame shows after keyboard use, not after a click
  bool clicked_ = false;         // a click in this frame that no control has taken yet
  ImGuiID activate_ = 0;
  ImGuiID keyboard_ = 0;
  ImGuiID scroll_to_ = 0;
  struct Rescroll {
    ImGuiID window;
    float y;
  };
  std::optional<Rescroll> rescroll_;  // a scroll to repeat at the start of the next frame
  int step_ = 0;
  ScrollKey scroll_ = ScrollKey::None;
  int group_ = 0;
};

}  // namespace quelvo::ui
