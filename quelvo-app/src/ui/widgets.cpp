/*
 * Draws the program's widgets over ImGui, each passing its text through ShownText so that
 * right-to-left text appears in its visual form. Every interactive widget joins the FocusRing in
 * draw order, and a keyboard activation from the ring counts as a click. Labels go through label,
 * which draws either in one pass or line by line. fitted_label cuts text with fit_cut or fit_text.
 * Row keeps a left and a right cursor along one line and reserves its height at finish. Every
 * PushFont, PushStyleColor and PushStyleVar is popped on each path.
 */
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
  // Returns before PushFont, so no pop is owed on this path.
  if (window->SkipItems) return false;
  ImFont* f = font(TextSize::Button13);
  ImGui::PushFont(f);
  // The ID comes from the whole text, any "##" suffix included; only the part before it (text_end)
  // is measured and drawn.
  const ImGuiID id = window->GetID(text);
  const char* text_end = ImGui::FindRenderedTextEnd(text);
  const ImVec2 label_size = text_size(std::string_view(text, static_cast<std::size_t>(text_end - text)), f);
  const float h = std::max(scaled(INTERACT_HEIGHT), label_size.y);
  const float box = scaled(TOGGLE_BOX);
  // With an empty label the item is just the box wide, with no spacing.
  const float w = box + (label_size.x > 0 ? scaled(TOGGLE_SPACING) + label_size.x : 0.0f);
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
  // A keyboard activation from the ring counts as a press, the same as a click.
  if (ring.add(FocusRing::Kind::Toggle)) pressed = true;

  ImDrawList* dl = window->DrawList;
  // Centres the box on the row. Example: h 28, box 16 puts its top 6 points below pos.
  const ImVec2 bmin(pos.x, pos.y + (h - box) / 2.0f);
  const ImVec2 bmax(bmin.x + box, bmin.y + box);
  const ImU32 fill = to_u32(palette::PANEL);
  const ImU32 border = to_u32(hovered || held ? palette::ACCENT : palette::BORDER);
  const ImU32 mark = to_u32(palette::TEXT);
  if (shape == ToggleShape::Square) {
    dl->AddRectFilled(bmin, bmax, fill, scaled(WIDGET_ROUNDING));
    dl->AddRect(bmin, bmax, border, scaled(WIDGET_ROUNDING), 0, 1.0f);
    if (on) {
      // Insets the check mark by a fifth of the box on each side: box 15 gives pad 3 and a mark 9
      // wide.
      const float pad = box / 5.0f;
      ImGui::RenderCheckMark(dl, ImVec2(bmin.x + pad, bmin.y + pad), mark, box - 2 * pad);
    }
  } else {
    const ImVec2 c((bmin.x + bmax.x) / 2.0f, (bmin.y + bmax.y) / 2.0f);
    const float r = box / 2.0f;
    dl->AddCircleFilled(c, r, fill, 16);
    // Half a point smaller, so the 1-point stroke stays inside the filled disc.
    dl->AddCircle(c, r - 0.5f, border, 16, 1.0f);
    if (on) dl->AddCircleFilled(c, scaled(TOGGLE_BOX_INNER) / 2.0f, mark, 16);
  }
  if (label_size.x > 0)
    ImGui::RenderText(ImVec2(bmax.x + scaled(TOGGLE_SPACING), pos.y + (h - label_size.y) / 2.0f), text, text_end);
  ImGui::PopFont();
  return pressed;
}

}  // namespace

bool checkbox(FocusRing& ring, const char* text, bool& value) {
  if (!toggle(ring, text, value, ToggleShape::Square)) return false;
  // Only the check box flips its own value; a radio button leaves selection to its caller.
  value = !value;
  // Lets ImGui report the check box as edited this frame.
  ImGui::MarkItemEdited(ImGui::GetItemID());
  return true;
}

bool radio_button(FocusRing& ring, const char* text, bool selected) {
  return toggle(ring, text, selected, ToggleShape::Round);
}

ShownText::ShownText(std::string_view logical) {
  if (needs_visual_form(logical)) {
    // view_ points into owned_, which is why copying is deleted: a copy's view would point into
    // the other object's string.
    owned_ = visual_text(logical);
    view_ = owned_;
  } else {
    view_ = logical;
  }
  note_glyphs(view_);
}

ImVec2 text_size(std::string_view text, ImFont* font) {
  const ShownText shown(text);
  // With FLT_MAX as the wrap width the text is measured as a single line.
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, shown.begin(), shown.end());
}

ImVec2 text_size(std::string_view text, TextSize size) { return text_size(text, font(size)); }

namespace {

void draw_shown(const ShownText& shown, ImFont* f, std::optional<Rgb> colour) {
  ImGui::PushFont(f);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
  ImGui::TextUnformatted(shown.begin(), shown.end());
  if (colour) ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Logical lines drawn one below the other, each in its visual form: wrapping comes before
// reordering, so a wrapped right-to-left text reads its lines from the top.
void draw_lines(std::string_view text, ImFont* f, float width, std::optional<Rgb> colour) {
  ImGui::BeginGroup();
  for (const std::string_view line : wrap_lines(text, f, width)) draw_shown(ShownText(line), f, colour);
  ImGui::EndGroup();
}

float wrap_width() {
  const float wrap_pos = ImGui::GetCurrentWindow()->DC.TextWrapPos;
  // A negative wrap position means no wrapping; -1 makes label skip its own wrapping.
  if (wrap_pos < 0.0f) return -1.0f;
  return ImGui::CalcWrapWidthForPos(ImGui::GetCursorScreenPos(), wrap_pos);
}

}  // namespace

void label(std::string_view text, TextSize size, std::optional<Rgb> colour) {
  ImFont* f = font(size);
  // ImGui wraps a visual text as it is, which would put a right-to-left text's lines in the
  // wrong order; those are wrapped here on their logical text.
  if (const float w = wrap_width(); w > 0.0f && needs_visual_form(text)) {
    draw_lines(text, f, w, colour);
    return;
  }
  draw_shown(ShownText(text), f, colour);
}

void fitted_label(std::string_view text, TextSize size, std::optional<Rgb> colour, float max_width) {
  ImFont* f = font(size);
  // Reports whether the text is wider than max_width and how many of its bytes fit with the
  // ellipsis.
  const FitCut fit = fit_cut(text, f, max_width);
  if (!fit.cut) {
    label(text, size, colour);
    return;
  }
  if (needs_visual_form(text)) {
    label(fit_text(text, f, max_width), size, colour);
  } else {
    // Left to right: the kept part and "…" side by side, without building the cut text.
    ImGui::BeginGroup();
    // If nothing is kept and even "…" is wider than max_width, the group stays empty.
    if (fit.kept > 0 || text_size(ELLIPSIS, f).x <= max_width) {
      draw_shown(ShownText(text.substr(0, fit.kept)), f, colour);
      ImGui::SameLine(0.0f, 0.0f);
      draw_shown(ShownText(ELLIPSIS), f, colour);
    }
    ImGui::EndGroup();
  }
  // Reached only for cut text; the hovered item is the group or label just drawn.
  if (ImGui::IsItemHovered()) tooltip(text);
}

void tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  // Wraps at 35 times the current font size.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
  label(text, TextSize::Body15);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void wrapped_label(std::string_view text, TextSize size, std::optional<Rgb> colour) {
  // A wrap position of 0 wraps at the window's content edge.
  ImGui::PushTextWrapPos(0.0f);
  label(text, size, colour);
  ImGui::PopTextWrapPos();
}

void mono_label(std::string_view text, std::optional<Rgb> colour) {
  draw_shown(ShownText(text), fonts().mono ? fonts().mono : ImGui::GetFont(), colour);
}

ImVec2 frame_padding_for(float font_size) {
  // Padding that centres the font in an interact-high frame. Example at scale 1: interact 28 and
  // font 13 give (28−13)/2 = 7.5, unless BUTTON_PADDING_Y is larger.
  return ImVec2(scaled(BUTTON_PADDING_X), std::max(scaled(BUTTON_PADDING_Y), (scaled(INTERACT_HEIGHT) - font_size) / 2.0f));
}

ImVec2 button_size(const char* text) {
  ImFont* f = font(TextSize::Button13);
  const ImVec2 t = text_size(text, f);
  const ImVec2 pad = frame_padding_for(f->FontSize);
  return ImVec2(t.x + 2 * pad.x, std::max(scaled(INTERACT_HEIGHT), t.y + 2 * pad.y));
}

bool button(FocusRing& ring, const char* text, float min_width) {
  ImFont* f = font(TextSize::Button13);
  ImGui::PushFont(f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_padding_for(f->FontSize));
  // A height of 0 lets ImGui use the font plus the pushed padding, which is at least one interact
  // height.
  bool clicked = ImGui::Button(text, ImVec2(std::max(min_width, button_size(text).x), 0.0f));
  if (ring.add(FocusRing::Kind::Button)) clicked = true;
  ImGui::PopStyleVar();
  ImGui::PopFont();
  // Called after the pops, while the button is still the last item.
  outline_if_hot();
  return clicked;
}

InputFocus input_focus_before(FocusRing& ring, const char* label) {
  const ImGuiID id = ImGui::GetID(label);
  if (ring.take_keyboard(id)) {
    // ImGui lands a keyboard focus request only inside the window that has its navigation: the
    // field's panel takes it first.
    ImGui::FocusWindow(ImGui::GetCurrentWindow());
    ImGui::SetKeyboardFocusHere();
  }
  return {id, ring.step(id)};
}

void input_focus_after(FocusRing& ring, FocusRing::Kind kind) { ring.add(kind); }

WidgetFill::WidgetFill() {
  const ImVec4 panel = to_vec4(palette::PANEL);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, panel);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, panel);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, panel);
}

// Pops the three frame colours the constructor pushed, so the object must end inside the same
// frame.
WidgetFill::~WidgetFill() { ImGui::PopStyleColor(3); }

void outline_if_hot() {
  if (!ImGui::IsItemHovered() && !ImGui::IsItemActive()) return;
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), to_u32(palette::ACCENT),
                                      scaled(WIDGET_ROUNDING), 0, 1.0f);
}

void separator() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The half-point offset centres the 1-point line on a pixel row.
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f),
                                      to_u32(palette::BORDER), 1.0f);
  ImGui::Dummy(ImVec2(width, 0.0f));  // no height of its own, as ImGui's
}

void space(float points) {
  if (points <= 0) return;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + scaled(points));
}

Row::Row(float height)
    : origin_(ImGui::GetCursorScreenPos()),
      width_(ImGui::GetContentRegionAvail().x),
      h_(height),
      left_(origin_.x),
      right_(origin_.x + width_) {}

void Row::next(float w, float h, float gap) {
  // The first left item gets a gap only when one is given as positive; later items get
  // ITEM_SPACING when gap is negative, and otherwise the gap given, 0 included.
  if (!first_left_) left_ += gap < 0 ? scaled(ITEM_SPACING) : scaled(gap);
  else if (gap > 0) left_ += scaled(gap);
  first_left_ = false;
  // Centres the item vertically. Example: row 32 and item 20 put it 6 points down.
  ImGui::SetCursorScreenPos(ImVec2(left_, origin_.y + (h_ - h) / 2.0f));
  left_ += w;
}

void Row::next_right(float w, float h, float gap) {
  // The right-most item gets no gap, even when one is given.
  if (!first_right_) right_ -= gap < 0 ? scaled(ITEM_SPACING) : scaled(gap);
  first_right_ = false;
  right_ -= w;
  ImGui::SetCursorScreenPos(ImVec2(right_, origin_.y + (h_ - h) / 2.0f));
}

// 0 once the left and right items overlap.
float Row::remaining() const { return std::max(0.0f, right_ - left_); }

void Row::finish() {
  // The Dummy reserves the row's full width and height from its origin, so the layout moves below
  // the row wherever the items were placed.
  ImGui::SetCursorScreenPos(origin_);
  ImGui::Dummy(ImVec2(width_, h_));
}

}  // namespace quelvo::ui
