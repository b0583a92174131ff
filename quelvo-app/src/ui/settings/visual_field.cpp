/*
 * Draws a single-line field's text in visual form over ImGui's own drawing of it. The constructor
 * runs just before the field: for text that needs a visual form, it records the current text
 * colour and pushes transparent text and selection colours, so ImGui lays out and edits the field
 * but paints nothing visible. `draw` runs just after the field: it pops those colours, then paints
 * the visual line, the selection and a blinking caret itself, using a per-field scroll. The
 * destructor pops the colours only if `draw` did not.
 */
#include "ui/settings/visual_field.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <imgui_internal.h>

#include "ui/text/fit_text.hpp"
#include "ui/text/fonts.hpp"
#include "ui/text/visual_text.hpp"

namespace quelvo::ui {

namespace {

// The logical byte of the UTF-16 position `at` of ImGui's edit buffer.
std::size_t byte_of(const ImGuiInputTextState& state, int at) {
  at = std::clamp(at, 0, state.CurLenW);
  return static_cast<std::size_t>(ImTextCountUtf8BytesFromStr(state.TextW.Data, state.TextW.Data + at));
}

}  // namespace

VisualField::VisualField(std::string_view text) {
  if (!needs_visual_form(text)) return;
  over_ = true;
  colour_ = ImGui::GetColorU32(ImGuiCol_Text);
  // Transparent text and selection background keep ImGui's glyphs and selection out of sight; the
  // visual line drawn later replaces them.
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(0, 0, 0, 0));
}

VisualField::~VisualField() { pop(); }

void VisualField::pop() {
  if (!over_) return;
  ImGui::PopStyleColor(2);
}

void VisualField::draw(ImGuiID id, std::string_view text) {
  if (!over_) return;
  // `over_` is cleared after popping so the destructor does not pop the same two colours a second
  // time.
  pop();
  over_ = false;
  if (text.empty()) return;

  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImFont* f = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const ImVec2 pad = g.Style.FramePadding;
  const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const ImVec2 origin(frame.Min.x + pad.x, frame.Min.y + pad.y);
  const VisualLine line = visual_line(text);
  note_glyphs(line.text);
  const std::string_view visual(line.text);
  const auto width_of = [&](std::string_view t) {
    return f->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  };

  // The edit state exists only while this field holds the active id; without it there is no caret
  // or selection, and the scroll goes back to 0.
  const ImGuiInputTextState* state = ImGui::GetActiveID() == id ? ImGui::GetInputTextState(id) : nullptr;
  // The scroll that keeps the caret in sight, as ImGui keeps its own: a quarter of the field
  // at a time.
  float& scroll = *ImGui::GetStateStorage()->GetFloatRef(ImHashStr("visual-scroll", 0, id), 0.0f);
  float caret = 0.0f;
  if (state) {
    caret = caret_x(text, byte_of(*state, state->Stb.cursor), f);
    const float inner = frame.GetWidth();
    const float visible = inner - pad.x;
    // Example: inner 200 and pad 4 give visible 196. With scroll 0 and the caret at 250, 250 − 196
    // ≥ 0, so scroll becomes floor(54 + 50) = 104; if the caret then moves back to 90, it is below
    // 104, so scroll becomes floor(90 − 50) = 40.
    if (caret < scroll) scroll = std::floor(std::max(0.0f, caret - inner * 0.25f));
    else if (caret - visible >= scroll) scroll = std::floor(caret - visible + inner * 0.25f);
  } else {
    scroll = 0.0f;
  }
  const ImVec2 at(origin.x - scroll, origin.y);
  const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();

  if (state && state->HasSelection()) {
    const std::size_t lo = byte_of(*state, std::min(state->Stb.select_start, state->Stb.select_end));
    const std::size_t hi = byte_of(*state, std::max(state->Stb.select_start, state->Stb.select_end));
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    float x = 0.0f;
    // Each glyph's width runs from its visual byte to the next glyph's, or to the end of the line.
    // The glyph is shaded when its logical byte is inside [lo, hi), so a selection that is split
    // in visual order marks exactly the characters it covers.
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
      const std::size_t end = i + 1 < line.glyphs.size() ? line.glyphs[i + 1].byte : visual.size();
      const float w = width_of(visual.substr(line.glyphs[i].byte, end - line.glyphs[i].byte));
      if (line.glyphs[i].logical_byte >= lo && line.glyphs[i].logical_byte < hi)
        dl->AddRectFilled(ImVec2(at.x + x, at.y - 1.0f), ImVec2(at.x + x + w, at.y + size + 2.0f), fill);
      x += w;
    }
  }
  dl->AddText(f, size, at, colour_, visual.data(), visual.data() + visual.size(), 0.0f, &clip);
  // With blinking enabled, the caret shows for the first 0.80 s of each 1.20 s cycle, and always
  // while CursorAnim is 0 or less, as right after typing.
  const bool blink_on = !g.IO.ConfigInputTextCursorBlink || state == nullptr || state->CursorAnim <= 0.0f ||
                        std::fmod(state->CursorAnim, 1.20f) <= 0.80f;
  if (state && blink_on) {
    // Flooring and adding 0.5 centres the one-pixel line on a pixel; a caret scrolled outside the
    // frame is not drawn.
    const float x = std::floor(at.x + caret) + 0.5f;
    if (x >= frame.Min.x && x <= frame.Max.x) dl->AddLine(ImVec2(x, at.y + 0.5f), ImVec2(x, at.y + size - 1.5f), colour_);
  }
}

}  // namespace quelvo::ui
