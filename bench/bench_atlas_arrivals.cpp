// A minute of chat that brings 5,000 distinct Han characters and 2,000 Hangul syllables in
// titles and names, drawn as the window does at 30 frames a second: in a real GL window
// (SDL's offscreen driver over Mesa, texture uploads and a finished render in each frame's
// time) when one opens, else headless. Prints
// the font thread's CPU per added character, the frames' stalls and the memory. It uses only
// the GlyphAtlas calls that the window's shell makes, so the same file builds against older
// trees for a baseline.
#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "text/unicode.hpp"
#include "ui/text/glyph_atlas.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// CPU seconds of the thread named `name` in this process (0 when none).
double thread_cpu_seconds(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (n != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = s.rfind(')');
    std::vector<std::string> fields;
    std::size_t pos = close + 2;
    while (pos < s.size()) {
      const auto next = s.find(' ', pos);
      fields.push_back(s.substr(pos, next - pos));
      if (next == std::string::npos) break;
      pos = next + 1;
    }
    // Fields after the name: state is [0]; utime [11], stime [12].
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return 0;
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  constexpr int FPS = 30;
  constexpr int HAN = 5000, HANGUL = 2000, PER_TITLE = 20;
  std::vector<std::string> titles;
  int han = 0, hangul = 0;
  while (han < HAN || hangul < HANGUL) {
    std::string t;
    const bool korean = hangul < HANGUL && (han >= HAN || titles.size() % 7 >= 5);
    for (int i = 0; i < PER_TITLE; ++i) quelvo::text::append_utf8(t, korean ? 0xAC00 + hangul++ : 0x4E00 + han++);
    titles.push_back(t);
  }
  const long rss_before = status_kib("VmRSS:");

  // The window first, as the shell opens it before the atlas is used.
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  if (SDL_Init(SDL_INIT_VIDEO) == 0) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    window = SDL_CreateWindow("bench", 0, 0, 900, 620, SDL_WINDOW_OPENGL);
    if (window) gl = SDL_GL_CreateContext(window);
  }
  quelvo::ui::GlyphAtlas glyphs;
  ImGuiContext* ctx = ImGui::CreateContext(&glyphs.first());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(900, 620);
  io.DeltaTime = 1.0f / FPS;
  const bool with_gl = gl && ImGui_ImplOpenGL3_Init("#version 150");
  bool released = false;
  const double cpu_start = thread_cpu_seconds("quelvo-fonts");

  const int frames = seconds * FPS;
  std::vector<double> stalls;
  stalls.reserve(static_cast<std::size_t>(frames));
  int swaps = 0;
  std::vector<std::pair<double, int>> slowest;  // time, frame (negative: a swap or growth)
  long max_texture_bytes = 0;
  auto next = Clock::now();
  for (int f = 0; f < frames; ++f) {
    const std::size_t arrived = std::min(titles.size(), static_cast<std::size_t>(f) * titles.size() / frames + 1);
    const auto start = Clock::now();
    if (released && glyphs.has_newer()) {  // between two frames, as the shell does
      if (with_gl) ImGui_ImplOpenGL3_DestroyFontsTexture();
      const auto old = glyphs.take_newer(io);
      if (with_gl) {
        ImGui_ImplOpenGL3_CreateFontsTexture();
        io.Fonts->ClearTexData();
      }
      ++swaps;
      std::printf("swap or growth before frame %d\n", f);
    }
    if (with_gl) ImGui_ImplOpenGL3_NewFrame();
    if (!released && with_gl) io.Fonts->ClearTexData();
    released = true;
    ImGui::NewFrame();
    ImGui::Begin("##queue");
    // The newest 20 titles are on screen.
    for (std::size_t i = arrived > 20 ? arrived - 20 : 0; i < arrived; ++i) {
      ImGui::PushFont(glyphs.current_fonts().button);
      glyphs.want(titles[i]);
      ImGui::TextUnformatted(titles[i].c_str());
      ImGui::PopFont();
    }
    ImGui::End();
    ImGui::Render();
    if (with_gl) {
      glViewport(0, 0, 900, 620);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glFinish();
    }
    stalls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    slowest.emplace_back(stalls.back(), f);
    const ImFontAtlas& a = glyphs.atlas();
    max_texture_bytes = std::max(max_texture_bytes, static_cast<long>(a.TexWidth) * a.TexHeight * 4);
    next += std::chrono::microseconds(1'000'000 / FPS);
    std::this_thread::sleep_until(next);
  }
  glyphs.wait_idle(120s);
  const double cpu = thread_cpu_seconds("quelvo-fonts") - cpu_start;
  const double first_frame = stalls.front();
  stalls.erase(stalls.begin());  // the first frame's one-time costs (shaders, first upload) apart
  std::sort(slowest.begin() + 1, slowest.end(), std::greater<>());
  std::sort(stalls.begin(), stalls.end());
  const auto pct = [&](double p) { return stalls[static_cast<std::size_t>(p * (stalls.size() - 1))]; };
  const long over = std::count_if(stalls.begin(), stalls.end(), [](double s) { return s > 33.0; });
  std::printf("%s; characters %d over %d s, %d frames\n", with_gl ? "GL window" : "headless", HAN + HANGUL, seconds,
              frames);
  std::printf("font thread CPU %.2f s, %.3f ms per added character\n", cpu, cpu * 1000.0 / (HAN + HANGUL));
  std::printf("frame stall p50 %.2f ms, p99 %.2f ms, max %.2f ms, frames over 33 ms %ld\n", pct(0.5), pct(0.99),
              stalls.back(), over);
  std::printf("first frame %.2f ms; slowest frames:", first_frame);
  for (std::size_t i = 1; i < std::min<std::size_t>(6, slowest.size()); ++i)
    std::printf(" %.1f ms (#%d)", slowest[i].first, slowest[i].second);
  std::printf("\n");
  std::printf("atlas swaps or growths %d, texture now %dx%d, largest %.1f MiB\n", swaps, glyphs.atlas().TexWidth,
              glyphs.atlas().TexHeight, max_texture_bytes / 1048576.0);
  std::printf("RSS before %.1f MiB, peak %.1f MiB, end %.1f MiB\n", rss_before / 1024.0, status_kib("VmHWM:") / 1024.0,
              status_kib("VmRSS:") / 1024.0);
  if (with_gl) ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(ctx);
  if (gl) SDL_GL_DeleteContext(gl);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
