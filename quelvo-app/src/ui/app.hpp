#pragma once
// MainApp: the window's application object. The GUI shell creates it once the window exists
// (through the creator below), calls `ui` once per frame on the GUI thread and drops it when
// the window closes; dropping it stops the engine (EngineHandle).
//
// Everything here runs on the GUI thread. The only lock taken is SharedState's, once per
// frame, for a copy; the band levels are read without a lock.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_paths.hpp"
#include "config/config.hpp"
#include "engine/shared_state.hpp"
#include "pipeline/engine_handle.hpp"
#include "pipeline/repaint.hpp"
#include "ui/dialogs/dialog_end.hpp"
#include "ui/focus_ring.hpp"
#include "ui/shell/window.hpp"
#include "ui/settings/settings_model.hpp"
#include "ui/settings/working_settings.hpp"
#include "ui/settings/ytdlp_location.hpp"

namespace quelvo::ui {

inline constexpr int DEFAULT_WINDOW_WIDTH = 900;
inline constexpr int DEFAULT_WINDOW_HEIGHT = 620;
inline constexpr int MIN_WINDOW_WIDTH = 780;
inline constexpr int MIN_WINDOW_HEIGHT = 540;

inline constexpr std::chrono::milliseconds METER_REPAINT_INTERVAL{66};

// Panel sizes in points.
inline constexpr float TOP_PANEL_HEIGHT = 48.0f;
inline constexpr float SIDE_PANEL_WIDTH = 260.0f;
inline constexpr float BOTTOM_PANEL_MIN_HEIGHT = 20.0f;
// What the activity panel leaves the central panel at least: the playing layout down to the
// player controls, with the margins, so that many start-up notices never hide the controls.
inline constexpr float CENTRAL_MIN_HEIGHT = 210.0f;
inline constexpr float PANEL_MARGIN = 8.0f;
inline constexpr float CENTRAL_MARGIN = 16.0f;

using Clock = std::chrono::steady_clock;

class MainApp final : public WindowApp {
 public:
  MainApp(pipeline::EngineHandle engine, config::AppPaths paths, config::Config config, YtdlpLocation location,
          std::vector<std::string> config_notices, Clock::time_point started);
  // Writes a pending save at once (and sends it to the engine), then stops the engine.
  ~MainApp() override;
  MainApp(const MainApp&) = delete;
  MainApp& operator=(const MainApp&) = delete;

  void ui(Frame& frame) override;
  // While the window is hidden no frame runs: the shell wakes for the pending save.
  std::optional<Clock::time_point> hidden_deadline() const override;
  void while_hidden() override;

  // The settings the panel edits and the rules of saving them.
  WorkingSettings& settings() noexcept { return settings_; }
  const WorkingSettings& settings() const noexcept { return settings_; }
  const config::Config& config() const noexcept { return settings_.config(); }

  // Before a dialog opened from the window holds its frames (and with them the autosave): what
  // is pending is written and sent to the engine; gives what ends the dialog early.
  const DialogEnd& before_dialog();
  // Ends a dialog opened from the window when the window is asked to close or loses its
  // display; set once by the creator.
  void set_dialog_end(DialogEnd end) { dialog_end_ = std::move(end); }

  // Where yt-dlp comes from as the panel shows it, described once per change of the path text.
  const YtdlpLocationShown& ytdlp_location() const noexcept { return ytdlp_location_; }
  void set_ytdlp_location(YtdlpLocationShown location) { ytdlp_location_ = std::move(location); }
  // Why the last "Examinar…" could not open a dialog; none once one has opened.
  const std::optional<std::string>& dialog_error() const noexcept { return dialog_error_; }
  void set_dialog_error(std::optional<std::string> error) { dialog_error_ = std::move(error); }

  const engine::SharedStatePtr& shared() const noexcept { return shared_; }
  // None once the app has released it (only while it is being destroyed).
  const pipeline::EngineHandle* engine() const noexcept { return engine_ ? &*engine_ : nullptr; }
  const std::vector<std::string>& config_notices() const noexcept { return config_notices_; }

  // The monotonic clock the frame, the settings panel and the autosave read; a seam so that
  // tests can drive time frame by frame.
  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
  void set_clock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

  // The keyboard focus across the panels, which `ui` hands to the views.
  const FocusRing& focus_ring() const noexcept { return focus_ring_; }

 private:
  // Released in this order.
  engine::SharedStatePtr shared_;
  std::optional<pipeline::EngineHandle> engine_;
  WorkingSettings settings_;
  YtdlpLocationShown ytdlp_location_;
  std::vector<std::string> config_notices_;
  Clock::time_point started_;
  bool first_frame_ = true;
  DialogEnd dialog_end_;
  std::optional<std::string> dialog_error_;
  std::function<Clock::time_point()> clock_;
  float bottom_height_ = 60.0f;  // the activity panel's height, measured from its content
  FocusRing focus_ring_;         // keyboard focus across the panels
};

// What start-up hands the app creator.
struct AppSeed {
  config::AppPaths paths;
  config::Config config;
  std::vector<std::string> notices;
  Clock::time_point started;
  pipeline::UiContextCellPtr cell;
  pipeline::EngineHandle engine;
};

// Fills the cell with the window's waker, sets fonts and theme, detects the yt-dlp location
// and builds the app. Cannot fail.
std::unique_ptr<MainApp> create_app(CreationContext& ctx, AppSeed seed);

// The one-shot creator for the shell; it owns the seed (and so the engine handle) until then.
AppCreator make_app_creator(AppSeed seed);

}  // namespace quelvo::ui
