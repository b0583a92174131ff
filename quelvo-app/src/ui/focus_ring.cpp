#include "ui/focus_ring.hpp"

#include <algorithm>
#include <cfloat>
#include <utility>

#include <imgui_internal.h>

#include "ui/palette.hpp"
#include "ui/text/fonts.hpp"
#include "ui/theme.hpp"

namespace quelvo::ui {

namespace {

// Outside the control's border, so the frame and the hover border both show.
constexpr float FRAME_GAP = 2.0f;
constexpr float FRAME_WIDTH = 2.0f;
static_assert(FRAME_GAP + FRAME_WIDTH == FocusRing::FRAME_REACH);
// Room kept in sight above a control that is scrolled to, so the heading over it still shows.
constexpr float CONTEXT_ABOVE = 32.0f;

bool pressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(key, repeat); }

// The ring owns Tab: ImGui's own tabbing asks for a Tab that nobody owns, so it no longer sees it.
const ImGuiID TAB_OWNER = ImHashStr("quelvo::ui::FocusRing");

}  // namespace

void FocusRing::begin_frame() {
  now_.clear();
  stops_.clear();
  stops_window_ = control_window_ = 0;
  activate_ = keyboard_ = 0;
  step_ = 0;
  scroll_ = ScrollKey::None;
  if (rescroll_) {
    if (ImGuiWindow* w = ImGui::FindWindowByID(rescroll_->window)) ImGui::SetScrollY(w, rescroll_->y);
    rescroll_.reset();
  }
  ImGuiIO& io = ImGui::GetIO();
  // Claimed every frame: ImGui gives a key up once it has been released.
  ImGui::SetKeyOwner(ImGuiKey_Tab, TAB_OWNER);
  clicked_ = io.MouseClicked[0];
  if (clicked_) shown_ = false;
  if (io.KeyCtrl || io.KeyAlt || io.KeySuper) return;

  const bool editing = ImGui::GetActiveID() != 0;
  if (ImGui::IsKeyPressed(ImGuiKey_Tab, TAB_OWNER, ImGuiInputFlags_Repeat)) {
    if (editing) ImGui::ClearActiveID();  // Tab leaves a text field or a drag in progress
    move(io.KeyShift ? -1 : 1);
    return;
  }
  if (editing || focus_ == 0) return;
  const Entry* e = find(focus_);
  if (!e) return;
  const bool enter = pressed(ImGuiKey_Enter, false) || pressed(ImGuiKey_KeypadEnter, false);
  const bool space = pressed(ImGuiKey_Space, false);
  switch (e->kind) {
    case Kind::Button:
    case Kind::Toggle:
      if (enter || space) activate_ = focus_;
      break;
    case Kind::TextField:
    case Kind::Value:
      if (enter) keyboard_ = focus_;
      break;
    case Kind::Scroll: break;
  }
  if (e->kind == Kind::Value) {
    if (pressed(ImGuiKey_LeftArrow, true) || pressed(ImGuiKey_DownArrow, true)) step_ = -1;
    else if (pressed(ImGuiKey_RightArrow, true) || pressed(ImGuiKey_UpArrow, true)) step_ = 1;
  }
  if (e->kind == Kind::Scroll) {
    const std::pair<ImGuiKey, ScrollKey> keys[] = {
        {ImGuiKey_UpArrow, ScrollKey::Up},    {ImGuiKey_DownArrow, ScrollKey::Down},
        {ImGuiKey_PageUp, ScrollKey::PageUp}, {ImGuiKey_PageDown, ScrollKey::PageDown},
        {ImGuiKey_Home, ScrollKey::Home},     {ImGuiKey_End, ScrollKey::End},
    };
    for (const auto& [key, what] : keys)
      if (pressed(key, true)) scroll_ = what;
  }
  if (activate_ || keyboard_ || step_ || scroll_ != ScrollKey::None) shown_ = true;
}

void FocusRing::move(int dir) {
  shown_ = true;
  if (last_.empty()) return;
  const auto n = static_cast<long>(last_.size());
  long i = 0;
  if (const Entry* e = find(focus_)) {
    i = (e - last_.data() + dir + n) % n;
  } else if (place_) {
    // From where a control went away: `place_` is the control that followed it.
    const long at = std::min(static_cast<long>(*place_), n);
    i = dir > 0 ? at % n : (at + n - 1) % n;
  } else {
    i = dir > 0 ? 0 : n - 1;
  }
  place_.reset();
  focus_ = last_[static_cast<std::size_t>(i)].id;
  focus_index_ = static_cast<std::size_t>(i);
  scroll_to_ = focus_;
  if (last_[static_cast<std::size_t>(i)].kind == Kind::TextField) keyboard_ = focus_;
}

const FocusRing::Entry* FocusRing::find(ImGuiID id) const {
  if (id == 0) return nullptr;
  for (const Entry& e : last_)
    if (e.id == id) return &e;
  return nullptr;
}

bool FocusRing::take_keyboard(ImGuiID id) {
  if (id == 0 || keyboard_ != id) return false;
  keyboard_ = 0;
  return true;
}

int FocusRing::step(ImGuiID id) const noexcept { return id != 0 && id == focus_ ? step_ : 0; }

bool FocusRing::add(Kind kind) {
  const ImGuiID id = ImGui::GetItemID();
  // A click (or any other activation by the pointer) puts the focus on the control.
  if (id != 0 && ImGui::IsItemActivated()) {
    focus_ = id;
    clicked_ = false;
  }
  return add(kind, id, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

void FocusRing::heading() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->ID != stops_window_) {
    stops_window_ = window->ID;
    stops_.clear();
  }
  const float y = ImGui::GetItemRectMin().y - window->InnerRect.Min.y + window->Scroll.y;
  const bool first = control_window_ != window->ID;
  stops_.push_back(first ? 0.0f : std::max(0.0f, y - ImGui::GetStyle().ItemSpacing.y));
}

void FocusRing::scroll_into_sight(ImGuiWindow* window, const ImRect& r) {
  const float frame_below = scaled(FRAME_REACH);
  if (window->ID != stops_window_ || stops_.empty()) {
    // No headings: the frame below and the room for a heading above stay in sight.
    ImGui::ScrollToBringRectIntoView(window, ImRect(r.Min.x, r.Min.y - scaled(CONTEXT_ABOVE), r.Max.x, r.Max.y + frame_below));
    return;
  }
  // In scroll values: `highest` shows the control's heading, `lowest` the frame below it.
  const float scroll = window->Scroll.y;
  const float view = window->InnerRect.GetHeight();
  const float highest = stops_.back();
  const float lowest = r.Max.y + frame_below - window->InnerRect.Min.y + scroll - view;
  if (scroll <= highest && scroll >= lowest) return;
  // The nearest stop that shows both, above a heading or at the top; any scroll beyond the
  // end is cut back to it, so stops past it are none.
  const float limit = std::min(highest, window->ScrollMax.y);
  std::optional<float> to;
  for (const float stop : stops_) {
    if (stop < lowest || stop > limit) continue;
    if (!to || (scroll > highest ? stop > *to : stop < *to)) to = stop;
  }
  // Too little room for the heading with its control: the nearest scroll that shows the
  // heading on the way up, the frame below on the way down.
  if (!to) to = scroll > highest ? std::min(highest, limit) : lowest;
  ImGui::SetScrollY(window, std::max(0.0f, *to));
}

bool FocusRing::add(Kind kind, ImGuiID id, const ImRect& r) {
  if (id == 0) return false;
  now_.push_back({id, kind, group_, now_.size()});
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  control_window_ = window->ID;
  if (id != focus_) return false;

  if (scroll_to_ == id) {
    scroll_into_sight(window, r);
    scroll_to_ = 0;
    // A text field takes the keyboard through ImGui's navigation, which scrolls it to the very
    // top at the start of the next frame; `begin_frame` then puts this scroll back.
    if (kind == Kind::TextField && window->ScrollTarget.y < FLT_MAX) rescroll_ = {window->ID, window->ScrollTarget.y};
  }
  if (shown_) {
    const float gap = scaled(FRAME_GAP + FRAME_WIDTH / 2);
    ImGui::GetWindowDrawList()->AddRect(ImVec2(r.Min.x - gap, r.Min.y - gap), ImVec2(r.Max.x + gap, r.Max.y + gap),
                                        to_u32(palette::TEXT), scaled(WIDGET_ROUNDING + FRAME_GAP), 0, scaled(FRAME_WIDTH));
  }
  return activate_ == id;
}

void FocusRing::end_frame() {
  std::stable_sort(now_.begin(), now_.end(),
                   [](const Entry& a, const Entry& b) { return a.group != b.group ? a.group < b.group : a.seq < b.seq; });
  last_.swap(now_);  // `now_` keeps the frame before until `begin_frame`, to tell what went away
  if (clicked_) {
    focus_ = 0;  // a click beside every control takes the focus away
    place_.reset();
  }
  clicked_ = false;
  if (focus_ == 0) return;
  const auto it = std::find_if(last_.begin(), last_.end(), [&](const Entry& e) { return e.id == focus_; });
  if (it != last_.end()) {
    focus_index_ = static_cast<std::size_t>(it - last_.begin());
    return;
  }
  // A control that changed its label ("Pausar" → "Reanudar") keeps the focus at its place: in
  // its place stands a control of its kind and panel.
  const auto was = std::find_if(now_.begin(), now_.end(), [&](const Entry& e) { return e.id == focus_; });
  if (was != now_.end() && focus_index_ < last_.size() && last_[focus_index_].kind == was->kind &&
      last_[focus_index_].group == was->group) {
    focus_ = last_[focus_index_].id;
    return;
  }
  // A control that went away (the player controls once the queue is emptied) takes the focus
  // with it, rather than handing it to whatever moved up: that could be a text field the
  // keyboard does not reach, or a control that Space would press unasked. Tab goes on from
  // its place: to the first control after it that is still there.
  focus_ = 0;
  place_ = last_.size();
  if (was == now_.end()) return;
  for (auto next = was + 1; next != now_.end(); ++next) {
    if (const Entry* e = find(next->id)) {
      place_ = static_cast<std::size_t>(e - last_.data());
      return;
    }
  }
}

}  // namespace quelvo::ui
