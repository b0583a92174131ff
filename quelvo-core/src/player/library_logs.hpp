#pragma once
// Bridges the log records of FFmpeg and SDL into the program's log events, under the targets
// "ffmpeg" and "sdl" and through the same filter as every other event.
//
// Installed once per process (later calls do nothing); any thread may call it. FFmpeg may
// log from any thread that uses it, the render thread among them: each thread assembles its
// own partial lines, and nothing is formatted for a record that the filter would drop.
namespace quelvo::player {

void install_library_log_bridges() noexcept;

}  // namespace quelvo::player
