#pragma once
// Dear ImGui driven without a window or renderer: a context of its own with the default font
// built into its atlas, a fixed display size, the program's theme, and input fed through
// ImGuiIO one frame at a time. One test owns one object, on one thread.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace quelvo::testing {

class HeadlessGui {
 public:
  using Draw = std::function<void()>;

  // `made_up` are characters the default font lacks (Arabic letters and their presentation
  // forms, say) that get blank glyphs of their own, so that a test can read back where and in
  // what order they were drawn.
  explicit HeadlessGui(ImVec2 display = ImVec2(900, 620), std::u32string_view made_up = {});
  ~HeadlessGui();
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  ImGuiContext& context() { return *ctx_; }

  // One frame: NewFrame, `draw`, Render. Key presses queued for it are released afterwards.
  void frame(const Draw& draw);

  // The window whose name contains `part` (child windows have generated names), or nullptr.
  ImGuiWindow* window_named(std::string_view part) const;
  // The id `label` gets when it is drawn straight inside `window`.
  static ImGuiID id_in(const ImGuiWindow& window, const char* label);

  // The rectangle of item `id`, found by moving the pointer down the column at `x` from `top`
  // to `bottom` one point a frame and noting where ImGui sees the item hovered.
  std::optional<ImRect> find_item(ImGuiID id, float x, float top, float bottom, const Draw& draw);

  // The glyphs that the windows whose names contain `part` drew in the last frame, in the order
  // they were drawn, each with its box; only whole glyphs of the default font and the made-up
  // ones (the fallback glyph '?' stands for what the font lacks, "…" among them). Blanks draw
  // nothing.
  struct Glyph {
    char32_t ch;
    ImRect box;
  };
  std::vector<Glyph> glyphs(std::string_view part) const;
  // The same glyphs as text, without blanks: a text was drawn whole when its blank-less
  // form is part of this.
  std::string drawn_text(std::string_view part) const;

  // A left click at `at`: pressed in one frame, released in the next; the pointer then leaves.
  void click(ImVec2 at, const Draw& draw);
  // Typed characters, all in one frame (after one that takes the last press's release).
  void type(const std::string& text, const Draw& draw);
  // One key pressed for one frame (with Ctrl or Shift held when asked), then released: the
  // release reaches ImGui in the next frame.
  void press(ImGuiKey key, const Draw& draw, bool ctrl = false, bool shift = false);
  // Key presses, each released at once (with Shift held around it when asked), all queued
  // before the next frame, as they come in during a slow frame. No frame is drawn here.
  struct Tap {
    ImGuiKey key;
    bool shift = false;
  };
  void tap_all(std::span<const Tap> taps);
  // Whether ImGui's input queue still holds events for the frames to come.
  bool input_left() const { return !ctx_->InputEventsQueue.empty(); }

 private:
  // The releases of the last press, before the next press or typing.
  void deliver_releases(const Draw& draw);

  ImGuiContext* ctx_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  std::vector<ImGuiKey> held_;
};

}  // namespace quelvo::testing
