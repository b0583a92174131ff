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
  if (const Entry* e = find(focus_)) i = (e - last_.data() + dir + n) % n;
  else if (focus_ != 0) i = std::min<long>(static_cast<long>(focus_index_), n - 1);
  else i = dir > 0 ? 0 : n - 1;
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

bool FocusRing::add(Kind kind, ImGuiID id, const ImRect& r) {
  if (id == 0) return false;
  now_.push_back({id, kind, group_, now_.size()});
  if (id != focus_) return false;

  if (scroll_to_ == id) {
    // The frame below and the heading above stay in sight with the control.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect view(r.Min.x, r.Min.y - scaled(CONTEXT_ABOVE), r.Max.x, r.Max.y + scaled(FRAME_REACH));
    ImGui::ScrollToBringRectIntoView(window, view);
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
  last_.swap(now_);
  now_.clear();
  if (clicked_) focus_ = 0;  // a click beside every control takes the focus away
  clicked_ = false;
  if (focus_ != 0) {
    // A control that changed its label ("Pausar" → "Reanudar") keeps the focus at its place.
    const auto it = std::find_if(last_.begin(), last_.end(), [&](const Entry& e) { return e.id == focus_; });
    if (it != last_.end()) focus_index_ = static_cast<std::size_t>(it - last_.begin());
    else if (focus_index_ < last_.size()) focus_ = last_[focus_index_].id;
    else focus_ = 0;
  }
}

}  // namespace quelvo::ui
