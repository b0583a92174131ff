#include "headless_gui.hpp"

#include "ui/theme.hpp"

namespace quelvo::testing {

namespace {
// Where the pointer rests when it is not over anything.
const ImVec2 AWAY(-1000.0f, -1000.0f);
}  // namespace

HeadlessGui::HeadlessGui(ImVec2 display) {
  previous_ = ImGui::GetCurrentContext();
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  io.ConfigInputTextCursorBlink = false;
  io.MousePos = AWAY;
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k + 1;  // any distinct slots of KeysDown
  io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ui::apply_theme(ImGui::GetStyle());
}

HeadlessGui::~HeadlessGui() {
  ImGui::DestroyContext(ctx_);
  ImGui::SetCurrentContext(previous_);
}

void HeadlessGui::frame(const Draw& draw) {
  ImGui::SetCurrentContext(ctx_);
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  ImGuiIO& io = ImGui::GetIO();
  for (bool& down : io.KeysDown) down = false;
  io.KeyCtrl = false;
}

ImGuiWindow* HeadlessGui::window_named(std::string_view part) const {
  for (ImGuiWindow* w : ctx_->Windows)
    if (std::string_view(w->Name).find(part) != std::string_view::npos) return w;
  return nullptr;
}

ImGuiID HeadlessGui::id_in(const ImGuiWindow& window, const char* label) { return ImHashStr(label, 0, window.ID); }

std::optional<ImRect> HeadlessGui::find_item(ImGuiID id, float x, float top, float bottom, const Draw& draw) {
  std::optional<ImRect> found;
  ImGuiIO& io = ImGui::GetIO();
  for (float y = top; y <= bottom; y += 1.0f) {
    io.MousePos = ImVec2(x, y);
    frame(draw);
    if (ctx_->HoveredId != id) continue;
    if (!found) found = ImRect(x, y, x, y);
    found->Max.y = y + 1.0f;
  }
  io.MousePos = AWAY;
  frame(draw);
  return found;
}

void HeadlessGui::click(ImVec2 at, const Draw& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  frame(draw);  // hover first, as a real pointer would
  io.MouseDown[0] = true;
  frame(draw);
  io.MouseDown[0] = false;
  frame(draw);
  io.MousePos = AWAY;
}

void HeadlessGui::type(const std::string& text, const Draw& draw) {
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
  frame(draw);
}

void HeadlessGui::press(ImGuiKey key, const Draw& draw, bool ctrl) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[io.KeyMap[key]] = true;
  io.KeyCtrl = ctrl;
  frame(draw);
}

}  // namespace quelvo::testing
