#pragma once
// How stored settings become widget values and back. Pure; any thread.
#include <cstdint>
#include <string>

#include "config/config.hpp"

namespace quelvo::ui {

// volume (0..1) × 100 in 32-bit floats, rounded to the nearest whole number, halves away
// from zero (0.505 is 50.5 in floats and shows 51).
float volume_to_slider(float volume);
// The slider's value ÷ 100 in 32-bit floats, not rounded again.
float slider_to_volume(float slider);

// Whole minutes of a track limit, rounded down.
std::uint64_t seconds_to_minutes(std::uint64_t seconds);
// minutes × 60, saturating at the largest unsigned 64-bit value.
std::uint64_t minutes_to_seconds(std::uint64_t minutes);

// A stored count as the drag field's starting value: moved into [lo, hi] as the field does.
int clamp_to_field(std::uint64_t value, int lo, int hi);

// The settings edited in a text field, and the text each one edits.
enum class TextSetting { ServerUrl, Prefix, YtdlpPath };
std::string& text_of(config::Config& config, TextSetting setting);
const std::string& text_of(const config::Config& config, TextSetting setting);

}  // namespace quelvo::ui
