#pragma once
// The window's working copy of the configuration and the one set of rules for saving it. A
// change falls due AUTOSAVE_DELAY after the last one; the save corrects the record (logging
// each correction), writes config.toml and hands the record to the engine. A field whose text
// the correction would rewrite is not saved under the streamer's typing, but as it is left.
// Whatever is pending is written at once, without waiting, before a dialog holds the window's
// frames, as the window closes and when the display goes (`save_pending`).
//
// GUI thread only, except that the end after a lost display calls `save_pending` from its own
// thread while the GUI thread is held in a dialog and touches nothing here. Owned by MainApp.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "ui/settings/settings_model.hpp"

namespace quelvo::ui {

inline constexpr std::chrono::milliseconds AUTOSAVE_DELAY{500};

class WorkingSettings {
 public:
  using Clock = std::chrono::steady_clock;
  // Hands a saved record to the engine.
  using Apply = std::function<void(const config::Config&)>;

  WorkingSettings(config::Config config, std::filesystem::path config_dir, Apply apply);

  const config::Config& config() const noexcept { return config_; }
  // The record as the panel's widgets edit it in place; each change they report goes to
  // `changed`.
  config::Config& edit() noexcept { return config_; }
  // A widget reported a change: the save falls due AUTOSAVE_DELAY after `now`.
  void changed(Clock::time_point now) noexcept { due_ = now; }

  // The panel's text fields in a frame: `begin_frame` before they are drawn, `typing` for the
  // one that has the keyboard, `end_frame` after them (a field left meanwhile is `field_left`).
  void begin_frame() noexcept;
  void typing(TextSetting setting) noexcept { typing_in_ = setting; }
  void end_frame();

  // The automatic save, at the start of every frame (and while the window is hidden); whether
  // it saved (or tried to).
  bool save_if_due(Clock::time_point now);
  // The field of `setting` lost the keyboard (Enter, Tab, a click elsewhere): when the
  // correction changes what was typed, it is saved and sent at once and the field shows it.
  void field_left(TextSetting setting);
  // Writes and sends what is pending now; nothing when nothing is.
  void save_pending();

  bool pending() const noexcept { return due_.has_value(); }
  // When the pending save falls due; none when nothing is pending.
  std::optional<Clock::time_point> due_at() const;
  // The text of the last failed save; none after a successful one.
  const std::optional<std::string>& save_error() const noexcept { return save_error_; }

 private:
  bool correction_rewrites(TextSetting setting) const;
  void save_now();

  config::Config config_;
  std::filesystem::path config_dir_;
  Apply apply_;
  std::optional<Clock::time_point> due_;      // the last change not saved yet
  std::optional<TextSetting> typing_in_;      // the field with the keyboard in this frame
  std::optional<TextSetting> was_typing_in_;  // ... and in the last one
  std::optional<std::string> save_error_;
};

}  // namespace quelvo::ui
