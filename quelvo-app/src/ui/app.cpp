#include "ui/app.hpp"

#include <algorithm>

#include <imgui.h>

#include "engine/command.hpp"
#include "log/log.hpp"
#include "ui/shell/display_loss.hpp"
#include "ui/text/fonts.hpp"
#include "ui/theme.hpp"
#include "ui/views/view.hpp"

namespace quelvo::ui {

namespace {

constexpr const char* TARGET = "quelvo::ui";

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

struct PanelFrame {
  Rgb fill;
  bool border = true;
  float margin = PANEL_MARGIN;
};

// One of the four panels: a fixed ImGui window with its frame; `end_panel` closes it.
void begin_panel(const char* id, ImVec2 pos, ImVec2 size, const PanelFrame& f) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(scaled(f.margin), scaled(f.margin)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, f.border ? 1.0f : 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(f.fill));
  ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(palette::BORDER));
  ImGui::Begin(id, nullptr, PANEL_FLAGS);
}

void end_panel() {
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

bool any_level_above_zero(const std::shared_ptr<player::BandLevels>& levels) {
  if (!levels) return false;
  const auto v = levels->load();
  return std::any_of(v.begin(), v.end(), [](float x) { return x > 0.0f; });
}

}  // namespace

MainApp::MainApp(pipeline::EngineHandle engine_handle, config::AppPaths app_paths, config::Config cfg,
                 YtdlpLocation location, std::vector<std::string> notices, Clock::time_point start)
    : shared_(engine_handle.shared()),
      engine_(std::move(engine_handle)),
      settings_(std::move(cfg), std::move(app_paths.config_dir),
                [this](const config::Config& saved) {
                  if (engine_) engine_->send(engine::EngineCommand::apply_config(saved));
                }),
      ytdlp_location_(describe_ytdlp(std::move(location))),
      config_notices_(std::move(notices)),
      started_(start) {
  // A display lost while a dialog holds the window still keeps what is pending.
  save_on_display_loss([this] { settings_.save_pending(); });
}

MainApp::~MainApp() {
  save_on_display_loss({});
  // A change made just before the window closed is not lost.
  settings_.save_pending();
  // The window's reference first, then the handle, which stops the engine.
  shared_.reset();
  engine_.reset();
}

std::optional<Clock::time_point> MainApp::hidden_deadline() const { return settings_.due_at(); }

void MainApp::while_hidden() { settings_.save_if_due(now()); }

const DialogEnd& MainApp::before_dialog() {
  settings_.save_pending();
  return dialog_end_;
}

void MainApp::ui(Frame& frame) {
  const auto now = this->now();
  if (first_frame_) {
    first_frame_ = false;
    const auto ms = now > started_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count() : 0;
    log::info(TARGET, "ventana visible", {log::shown("ms", static_cast<std::int64_t>(ms))});
  }

  settings_.save_if_due(now);

  const engine::SharedState copy = shared_->copy();
  // Reading order of the controls: the header, the main view, then the settings at the right.
  enum FocusGroup { HEADER, CENTRAL, SETTINGS };
  focus_ring_.begin_frame();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float w = display.x, h = display.y;
  const float side_w = scaled(SIDE_PANEL_WIDTH), top_h = scaled(TOP_PANEL_HEIGHT);  // points to pixels
  const float body_w = std::max(0.0f, w - side_w);
  const float below_top = std::max(0.0f, h - top_h);

  // Top panel: the whole width.
  focus_ring_.set_group(HEADER);
  begin_panel("##top", ImVec2(0, 0), ImVec2(w, top_h), {palette::PANEL});
  draw_header(copy, *engine_, focus_ring_);
  end_panel();

  // Right side panel: the height below the top panel.
  focus_ring_.set_group(SETTINGS);
  begin_panel("##settings", ImVec2(body_w, top_h), ImVec2(side_w, below_top), {palette::PANEL});
  draw_settings_panel(*this, focus_ring_);
  end_panel();

  // Bottom panel: as high as its content was in the last frame.
  const float bottom_max = std::max(scaled(BOTTOM_PANEL_MIN_HEIGHT), below_top - scaled(CENTRAL_MIN_HEIGHT));
  const float bottom_h = std::clamp(bottom_height_, scaled(BOTTOM_PANEL_MIN_HEIGHT), bottom_max);
  begin_panel("##activity", ImVec2(0, h - bottom_h), ImVec2(body_w, bottom_h), {palette::PANEL});
  draw_activity(config_notices_, settings_.save_error(), copy);
  const float content_h = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + scaled(PANEL_MARGIN);
  end_panel();
  const float wanted = std::max(scaled(BOTTOM_PANEL_MIN_HEIGHT), content_h);
  if (std::abs(wanted - bottom_height_) >= 0.5f) {
    bottom_height_ = wanted;
    frame.request_repaint_after(std::chrono::milliseconds(0));  // redraw at the measured height
  }

  // Central panel: what is left.
  focus_ring_.set_group(CENTRAL);
  begin_panel("##central", ImVec2(0, top_h), ImVec2(body_w, std::max(0.0f, below_top - bottom_h)),
              {palette::BG, false, CENTRAL_MARGIN});
  draw_central(*this, copy, focus_ring_);
  end_panel();
  focus_ring_.end_frame();

  if (any_level_above_zero(copy.levels) || settings_.pending()) frame.request_repaint_after(METER_REPAINT_INTERVAL);
}

std::unique_ptr<MainApp> create_app(CreationContext& ctx, AppSeed seed) {
  seed.cell->set(ctx.waker);  // keeps the first waker if it already holds one

  use_fonts(ImGui::GetIO(), &ctx.fonts);  // the window's atlas owns them and outlives the context
  ImGui::GetIO().FontDefault = ctx.fonts.body;
  apply_theme(ctx.style, ctx.fonts.scale);

  YtdlpLocation location = YtdlpLocation::detect(seed.config.tools.ytdlp_path);
  auto app = std::make_unique<MainApp>(std::move(seed.engine), std::move(seed.paths), std::move(seed.config),
                                       std::move(location), std::move(seed.notices), seed.started);
  app->set_dialog_end(DialogEnd{ctx.waker->fd(), [waker = ctx.waker] {
                                  waker->drain();  // the loop still sees a repaint by its mark
                                  return waker->quit_requested() || display_lost();
                                }});
  return app;
}

AppCreator make_app_creator(AppSeed seed) {
  return [seed = std::move(seed)](CreationContext& ctx) mutable -> std::unique_ptr<WindowApp> {
    return create_app(ctx, std::move(seed));
  };
}

}  // namespace quelvo::ui
