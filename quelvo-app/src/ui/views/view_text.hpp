#pragma once
// Texts and colours the main view derives from the state. Pure; any thread.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/shared_state.hpp"
#include "ui/palette.hpp"

namespace quelvo::ui {

// The header's dot colour and status text for a chat status.
Rgb status_dot_colour(const engine::ChatStatus& status);
std::string_view status_text(const engine::ChatStatus& status);
// "Desconectar" while connected, else "Conectar".
std::string_view connect_label(const engine::ChatStatus& status);

Rgb notice_colour(engine::NoticeLevel level);

// Whether the notice's line needs its inserted values isolated: one of them, or the text
// around them, is written right to left.
bool notice_needs_isolates(const engine::Notice& notice);
// The notice's text with each inserted value (Notice::inserted) as an isolated run
// (`isolate`), so that "Suena «عنوان» · محمد" keeps the order of the program's text.
std::string isolated_notice(const engine::Notice& notice);

// A queue position right-aligned in two characters: " 1", "10", "100".
std::string queue_position(std::size_t index);

// position ÷ duration in 32-bit seconds, 0 for a zero duration, at most 1.
float progress_fraction(std::chrono::nanoseconds position, std::chrono::nanoseconds duration);

// "EN COLA · n".
std::string queue_heading(std::size_t rows);

}  // namespace quelvo::ui
