#pragma once
// ui/views: the main view's panels (header, now playing, meter, progress, controls, queue,
// activity, idle line, central layout) and the texts they derive from the state.
//
// The main view's drawing functions, one per panel part, each in its own file. Each draws
// into the current ImGui window from the frame's copy of SharedState and acts only by
// sending commands through the EngineHandle; its controls join the window's FocusRing, handed
// in by the app. GUI thread only, inside a frame.
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/shared_state.hpp"
#include "pipeline/engine_handle.hpp"
#include "player/levels.hpp"

namespace quelvo::ui {

class MainApp;
class FocusRing;

inline constexpr std::size_t ACTIVITY_LINES = 6;

void draw_header(const engine::SharedState& state, const pipeline::EngineHandle& engine, FocusRing& ring);
void draw_header_row(const engine::SharedState& state, const pipeline::EngineHandle& engine, FocusRing& ring);
void draw_connect_button(const engine::SharedState& state, const pipeline::EngineHandle& engine, FocusRing& ring);

void draw_settings_panel(MainApp& app, FocusRing& ring);

// The start-up notices, the last failed save's text while there is one, then the newest
// ACTIVITY_LINES engine notices, newest first; one line each.
void draw_activity(const std::vector<std::string>& config_notices, const std::optional<std::string>& save_error,
                   const engine::SharedState& state);

void draw_now_playing(const engine::SharedState& state, const engine::NowPlaying& now);
void draw_level_meter(const std::shared_ptr<player::BandLevels>& levels);
void draw_progress_bar(const engine::NowPlaying& now);
void draw_time_row(std::chrono::nanoseconds position, std::chrono::nanoseconds duration);
void draw_player_controls(const engine::SharedState& state, const pipeline::EngineHandle& engine, FocusRing& ring);

void draw_queue_list(const engine::SharedState& state);
void draw_queue_row(std::size_t index, const engine::QueueRow& row);

// The central panel's content: the playing or the idle layout, then the queue.
void draw_central(const MainApp& app, const engine::SharedState& state, FocusRing& ring);

}  // namespace quelvo::ui
