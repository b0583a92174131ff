#include "headless_gui.hpp"

#include <map>
#include <utility>

#include "text/unicode.hpp"
#include "ui/theme.hpp"

namespace quelvo::testing {

namespace {
// Where the pointer rests when it is not over anything.
const ImVec2 AWAY(-1000.0f, -1000.0f);
}  // namespace

HeadlessGui::HeadlessGui(ImVec2 display, std::u32string_view made_up) {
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
  ImFont* font = io.Fonts->AddFontDefault();
  for (const char32_t c : made_up) io.Fonts->AddCustomRectFontGlyph(font, static_cast<ImWchar>(c), 6, 10, 7.0f);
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
  // What `press` held goes up, as ImGui's queue hands it over: in the next frame.
  ImGuiIO& io = ImGui::GetIO();
  for (const ImGuiKey key : held_) io.AddKeyEvent(key, false);
  held_.clear();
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
  deliver_releases(draw);
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
  frame(draw);
}

void HeadlessGui::deliver_releases(const Draw& draw) {
  // In a frame of its own, as the window draws one for it: ImGui takes a key that goes up and
  // down again, or a key and then typed text, in two frames.
  if (!ctx_->InputEventsQueue.empty()) frame(draw);
}

void HeadlessGui::press(ImGuiKey key, const Draw& draw, bool ctrl, bool shift) {
  deliver_releases(draw);
  ImGuiIO& io = ImGui::GetIO();
  for (const auto& [mod, down] : {std::pair{ImGuiMod_Ctrl, ctrl}, std::pair{ImGuiMod_Shift, shift}})
    if (down) {
      io.AddKeyEvent(mod, true);
      held_.push_back(mod);
    }
  io.AddKeyEvent(key, true);
  held_.push_back(key);
  frame(draw);
}

void HeadlessGui::tap_all(std::span<const Tap> taps) {
  ImGuiIO& io = ImGui::GetIO();
  for (const Tap& t : taps) {
    if (t.shift) io.AddKeyEvent(ImGuiMod_Shift, true);
    io.AddKeyEvent(t.key, true);
    io.AddKeyEvent(t.key, false);
    if (t.shift) io.AddKeyEvent(ImGuiMod_Shift, false);
  }
}

std::vector<HeadlessGui::Glyph> HeadlessGui::glyphs(std::string_view part) const {
  // A glyph's quad starts with the vertex at its top-left texture corner (ImDrawList::PrimRectUV).
  std::map<std::pair<float, float>, char32_t> by_uv;
  const ImFont* f = ctx_->IO.Fonts->Fonts[0];
  for (const ImFontGlyph& g : f->Glyphs)
    if (g.Visible) by_uv.emplace(std::make_pair(g.U0, g.V0), static_cast<char32_t>(g.Codepoint));
  std::vector<Glyph> out;
  for (ImGuiWindow* w : ctx_->Windows) {
    if (!w->WasActive || std::string_view(w->Name).find(part) == std::string_view::npos) continue;
    const ImDrawList& dl = *w->DrawList;
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
      // Triangles come in threes; a glyph is the pair (a, a+1, a+2), (a, a+2, a+3).
      const ImDrawIdx* idx = dl.IdxBuffer.Data + cmd.IdxOffset;
      for (unsigned i = 0; i + 5 < cmd.ElemCount; i += 3) {
        const unsigned a = idx[i];
        if (idx[i + 1] != a + 1 || idx[i + 2] != a + 2 || idx[i + 3] != a || idx[i + 4] != a + 2 || idx[i + 5] != a + 3)
          continue;
        const unsigned base = cmd.VtxOffset + a;
        if (base + 3 >= static_cast<unsigned>(dl.VtxBuffer.Size)) continue;
        const ImDrawVert& v0 = dl.VtxBuffer[static_cast<int>(base)];
        const ImDrawVert& v2 = dl.VtxBuffer[static_cast<int>(base + 2)];
        const auto it = by_uv.find({v0.uv.x, v0.uv.y});
        if (it == by_uv.end()) continue;
        out.push_back({it->second, ImRect(v0.pos, v2.pos)});
        i += 3;
      }
    }
  }
  return out;
}

std::string HeadlessGui::drawn_text(std::string_view part) const {
  std::string out;
  for (const Glyph& g : glyphs(part)) text::append_utf8(out, g.ch);
  return out;
}

}  // namespace quelvo::testing
