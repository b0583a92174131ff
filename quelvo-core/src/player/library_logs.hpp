#pragma once
// Bridges the log records of FFmpeg and SDL into the program's log events, under the targets
// "ffmpeg" and "sdl" and through the same filter as every other event.
//
// SDL's half is installed by `install_library_log_bridges` (once per process, later calls do
// nothing; any thread). FFmpeg's half is installed by the FFmpeg loader (ffmpeg_library.hpp)
// as soon as the libraries are loaded, so that asking for the bridges never loads FFmpeg.
// FFmpeg may log from any thread that uses it, the render thread among them: each thread
// assembles its own partial lines, and nothing is formatted for a record that the filter
// would drop.
namespace quelvo::player {

struct FfmpegLibrary;

void install_library_log_bridges() noexcept;

// Sends FFmpeg's records to the log through `ffmpeg` (kept for good: it is never freed).
// Called by the loader, once, before the table is handed to anyone.
void install_ffmpeg_log_bridge(const FfmpegLibrary& ffmpeg) noexcept;

}  // namespace quelvo::player
