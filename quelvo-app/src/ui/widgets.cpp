#include "ui/widgets.hpp"

#include <algorithm>

#include "ui/theme.hpp"

namespace quelvo::ui {

ImVec2 text_size(std::string_view text, ImFont* font) {
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

ImVec2 text_size(std::string_view text, TextSize size) { return text_size(text, font(size)); }

void label(std::string_view text, TextSize size, std::optional<Rgb> colour) {
  ImGui::PushFont(font(size));
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (colour) ImGui::PopStyleColor();
  ImGui::PopFont();
}

void clipped_label(std::string_view text, TextSize size, std::optional<Rgb> colour, float max_width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 sz = text_size(text, size);
  if (sz.x <= max_width) {
    label(text, size, colour);
    return;
  }
  ImGui::PushClipRect(at, ImVec2(at.x + max_width, at.y + sz.y), true);
  label(text, size, colour);
  ImGui::PopClipRect();
}

void mono_label(std::string_view text, std::optional<Rgb> colour) {
  ImGui::PushFont(fonts().mono ? fonts().mono : ImGui::GetFont());
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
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

bool button(const char* text) {
  ImFont* f = font(TextSize::Button13);
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(f->FontSize));
  const bool clicked = ImGui::Button(text);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  outline_if_hot();
  return clicked;
}

void outline_if_hot() {
  if (!ImGui::IsItemHovered() && !ImGui::IsItemActive()) return;
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), to_u32(palette::ACCENT),
                                      WIDGET_ROUNDING, 0, 1.0f);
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
