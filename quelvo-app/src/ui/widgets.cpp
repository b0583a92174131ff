#include "ui/widgets.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "ui/text/fit_text.hpp"
#include "ui/theme.hpp"
#include "ui/text/visual_text.hpp"

namespace quelvo::ui {

namespace {

enum class ToggleShape { Square, Round };

// The shared body of the check box and the radio button: a box of TOGGLE_BOX points centred on
// a row one interact height high, then the label. True when pressed this frame.
bool toggle(FocusRing& ring, const char* text, bool on, ToggleShape shape) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImFont* f = font(TextSize::Button13);
  ImGui::PushFont(f);
  const ImGuiID id = window->GetID(text);
  const char* text_end = ImGui::FindRenderedTextEnd(text);
  const ImVec2 label_size = text_size(std::string_view(text, static_cast<std::size_t>(text_end - text)), f);
  const float h = std::max(INTERACT_HEIGHT, label_size.y);
  const float w = TOGGLE_BOX + (label_size.x > 0 ? TOGGLE_SPACING + label_size.x : 0.0f);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
  ImGui::ItemSize(bb);
  const bool visible = ImGui::ItemAdd(bb, id);
  // Scrolled out of sight it still holds its place in the focus ring.
  if (!visible) {
    ring.add(FocusRing::Kind::Toggle);
    ImGui::PopFont();
    return false;
  }
  bool hovered = false, held = false;
  bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  if (ring.add(FocusRing::Kind::Toggle)) pressed = true;

  ImDrawList* dl = window->DrawList;
  const ImVec2 bmin(pos.x, pos.y + (h - TOGGLE_BOX) / 2.0f);
  const ImVec2 bmax(bmin.x + TOGGLE_BOX, bmin.y + TOGGLE_BOX);
  const ImU32 fill = to_u32(palette::PANEL);
  const ImU32 border = to_u32(hovered || held ? palette::ACCENT : palette::BORDER);
  const ImU32 mark = to_u32(palette::TEXT);
  if (shape == ToggleShape::Square) {
    dl->AddRectFilled(bmin, bmax, fill, WIDGET_ROUNDING);
    dl->AddRect(bmin, bmax, border, WIDGET_ROUNDING, 0, 1.0f);
    if (on) {
      const float pad = TOGGLE_BOX / 5.0f;
      ImGui::RenderCheckMark(dl, ImVec2(bmin.x + pad, bmin.y + pad), mark, TOGGLE_BOX - 2 * pad);
    }
  } else {
    const ImVec2 c((bmin.x + bmax.x) / 2.0f, (bmin.y + bmax.y) / 2.0f);
    const float r = TOGGLE_BOX / 2.0f;
    dl->AddCircleFilled(c, r, fill, 16);
    dl->AddCircle(c, r - 0.5f, border, 16, 1.0f);
    if (on) dl->AddCircleFilled(c, TOGGLE_BOX_INNER / 2.0f, mark, 16);
  }
  if (label_size.x > 0)
    ImGui::RenderText(ImVec2(bmax.x + TOGGLE_SPACING, pos.y + (h - label_size.y) / 2.0f), text, text_end);
  ImGui::PopFont();
  return pressed;
}

}  // namespace

bool checkbox(FocusRing& ring, const char* text, bool& value) {
  if (!toggle(ring, text, value, ToggleShape::Square)) return false;
  value = !value;
  ImGui::MarkItemEdited(ImGui::GetItemID());
  return true;
}

bool radio_button(FocusRing& ring, const char* text, bool selected) {
  return toggle(ring, text, selected, ToggleShape::Round);
}

std::string shown_text(std::string_view text) {
  std::string shown = visual_text(text);
  note_glyphs(shown);
  return shown;
}

ImVec2 text_size(std::string_view text, ImFont* font) {
  const std::string shown = shown_text(text);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
}

ImVec2 text_size(std::string_view text, TextSize size) { return text_size(text, font(size)); }

void label(std::string_view text, TextSize size, std::optional<Rgb> colour) {
  const std::string shown = shown_text(text);
  ImGui::PushFont(font(size));
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  if (colour) ImGui::PopStyleColor();
  ImGui::PopFont();
}

void fitted_label(std::string_view text, TextSize size, std::optional<Rgb> colour, float max_width) {
  const std::string shown = fit_text(text, font(size), max_width);
  label(shown, size, colour);
  if (shown.size() != text.size() && ImGui::IsItemHovered()) tooltip(text);
}

void tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
  const std::string whole = shown_text(text);
  ImGui::TextUnformatted(whole.data(), whole.data() + whole.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void wrapped_label(std::string_view text, TextSize size, std::optional<Rgb> colour) {
  ImGui::PushTextWrapPos(0.0f);
  label(text, size, colour);
  ImGui::PopTextWrapPos();
}

void mono_label(std::string_view text, std::optional<Rgb> colour) {
  const std::string shown = shown_text(text);
  ImGui::PushFont(fonts().mono ? fonts().mono : ImGui::GetFont());
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  if (colour) ImGui::PopStyleColor();
  ImGui::PopFont();
}

ImVec2 frame_padding_for(float font_size) {
  return ImVec2(BUTTON_PADDING_X, std::max(BUTTON_PADDING_Y, (INTERACT_HEIGHT - font_size) / 2.0f));
}

ImVec2 button_size(const char* text) {
  ImFont* f = font(TextSize::Button13);
  const ImVec2 t = text_size(text, f);
  const ImVec2 pad = frame_padding_for(f->FontSize);
  return ImVec2(t.x + 2 * pad.x, std::max(INTERACT_HEIGHT, t.y + 2 * pad.y));
}

bool button(FocusRing& ring, const char* text, float min_width) {
  ImFont* f = font(TextSize::Button13);
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(f->FontSize));
  bool clicked = ImGui::Button(text, ImVec2(std::max(min_width, button_size(text).x), 0.0f));
  if (ring.add(FocusRing::Kind::Button)) clicked = true;
  ImGui::PopStyleVar();
  ImGui::PopFont();
  outline_if_hot();
  return clicked;
}

InputFocus input_focus_before(FocusRing& ring, const char* label) {
  const ImGuiID id = ImGui::GetID(label);
  if (ring.take_keyboard(id)) ImGui::SetKeyboardFocusHere();
  return {id, ring.step(id)};
}

void input_focus_after(FocusRing& ring, FocusRing::Kind kind) { ring.add(kind); }

WidgetFill::WidgetFill() {
  const ImVec4 panel = to_vec4(palette::PANEL);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, panel);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, panel);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, panel);
}

WidgetFill::~WidgetFill() { ImGui::PopStyleColor(3); }

void outline_if_hot() {
  if (!ImGui::IsItemHovered() && !ImGui::IsItemActive()) return;
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), to_u32(palette::ACCENT),
                                      WIDGET_ROUNDING, 0, 1.0f);
}

void separator() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f),
                                      to_u32(palette::BORDER), 1.0f);
  ImGui::Dummy(ImVec2(width, 0.0f));  // no height of its own, as ImGui's
}

void space(float points) {
  if (points <= 0) return;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points);
}

Row::Row(float height)
    : origin_(ImGui::GetCursorScreenPos()),
      width_(ImGui::GetContentRegionAvail().x),
      h_(height),
      left_(origin_.x),
      right_(origin_.x + width_) {}

void Row::next(float w, float h, float gap) {
  if (!first_left_) left_ += gap < 0 ? ITEM_SPACING : gap;
  else if (gap > 0) left_ += gap;
  first_left_ = false;
  ImGui::SetCursorScreenPos(ImVec2(left_, origin_.y + (h_ - h) / 2.0f));
  left_ += w;
}

void Row::next_right(float w, float h, float gap) {
  if (!first_right_) right_ -= gap < 0 ? ITEM_SPACING : gap;
  first_right_ = false;
  right_ -= w;
  ImGui::SetCursorScreenPos(ImVec2(right_, origin_.y + (h_ - h) / 2.0f));
}

float Row::remaining() const { return std::max(0.0f, right_ - left_); }

void Row::finish() {
  ImGui::SetCursorScreenPos(origin_);
  ImGui::Dummy(ImVec2(width_, h_));
}

}  // namespace quelvo::ui
