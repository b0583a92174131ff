/*
 * Holds the working copy of the configuration and decides when to save it. `changed` stamps the
 * time of the last edit. `save_if_due` saves once AUTOSAVE_DELAY has passed, but holds off while
 * the focused field's text would be rewritten by sanitizing. `begin_frame` and `end_frame` compare
 * focus across frames to detect that a field was left. `save_now` sanitizes, logs each correction,
 * writes, keeps any error and applies.
 */
#include "ui/settings/working_settings.hpp"

#include <utility>

#include "log/log.hpp"

namespace quelvo::ui {

namespace {
constexpr const char* TARGET = "quelvo::ui::settings";
}

WorkingSettings::WorkingSettings(config::Config config, std::filesystem::path config_dir, Apply apply)
    : config_(std::move(config)), config_dir_(std::move(config_dir)), apply_(std::move(apply)) {}

// The field that had the keyboard last frame moves to `was_typing_in_`; this frame's `typing`
// call, if any, sets it again.
void WorkingSettings::begin_frame() noexcept { was_typing_in_ = std::exchange(typing_in_, std::nullopt); }

void WorkingSettings::end_frame() {
  // Example: ServerUrl had the keyboard last frame and no field calls `typing` this frame, so
  // ServerUrl was left.
  if (was_typing_in_ && typing_in_ != was_typing_in_) field_left(*was_typing_in_);
  was_typing_in_.reset();
}

std::optional<WorkingSettings::Clock::time_point> WorkingSettings::due_at() const {
  if (!due_) return std::nullopt;
  return *due_ + AUTOSAVE_DELAY;
}

bool WorkingSettings::save_if_due(Clock::time_point now) {
  if (!due_) return false;
  // A `now` earlier than the change counts as no wait. With the change at t, t + 300 ms does not
  // save, and t + 500 ms does.
  const auto waited = now > *due_ ? now - *due_ : Clock::duration::zero();
  if (waited < AUTOSAVE_DELAY) return false;
  // Saving now would rewrite the text under the cursor; the save waits until `field_left`.
  if (typing_in_ && correction_rewrites(*typing_in_)) return false;
  save_now();
  return true;
}

void WorkingSettings::field_left(TextSetting setting) {
  if (correction_rewrites(setting)) save_now();
}

void WorkingSettings::save_pending() {
  if (due_) save_now();
}

bool WorkingSettings::correction_rewrites(TextSetting setting) const {
  // Sanitizing a copy checks the correction without touching the text being edited.
  config::Config corrected = config_;
  corrected.sanitize();
  return text_of(corrected, setting) != text_of(config_, setting);
}

void WorkingSettings::save_now() {
  // Cleared first, so a failed write stays unsaved until the next change; `apply_` still receives
  // the sanitized record.
  due_.reset();
  for (const auto& notice : config_.sanitize()) log::info(TARGET, "ajuste corregido", {log::text("warning", notice)});
  if (auto saved = config_.save(config_dir_)) {
    save_error_.reset();
    log::debug(TARGET, "configuración guardada");
  } else {
    const std::string text = saved.error().text();
    log::warn(TARGET, "no se pudo guardar la configuración", {log::shown("err", text)});
    save_error_ = text;
  }
  if (apply_) apply_(config_);
}

}  // namespace quelvo::ui
