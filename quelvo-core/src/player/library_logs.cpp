#include "player/library_logs.hpp"

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>

#include "log/log.hpp"
#include "player/ffmpeg_library.hpp"

namespace quelvo::player {

namespace {

constexpr std::string_view FFMPEG_TARGET = "ffmpeg";
constexpr std::string_view SDL_TARGET = "sdl";

// Set before FFmpeg is given the callback, which is the only reader.
std::atomic<const FfmpegLibrary*> bridged_ffmpeg{nullptr};

log::Level ffmpeg_level(int level) noexcept {
  if (level <= AV_LOG_ERROR) return log::Level::Error;
  if (level <= AV_LOG_WARNING) return log::Level::Warn;
  if (level <= AV_LOG_INFO) return log::Level::Info;
  if (level <= AV_LOG_DEBUG) return log::Level::Debug;
  return log::Level::Trace;
}

log::Level sdl_level(SDL_LogPriority priority) noexcept {
  switch (priority) {
    case SDL_LOG_PRIORITY_VERBOSE: return log::Level::Trace;
    case SDL_LOG_PRIORITY_DEBUG: return log::Level::Debug;
    case SDL_LOG_PRIORITY_INFO: return log::Level::Info;
    case SDL_LOG_PRIORITY_WARN: return log::Level::Warn;
    default: return log::Level::Error;
  }
}

// One thread's line in the making: FFmpeg often writes a line in several calls.
struct PendingLine {
  std::string text;
  log::Level level = log::Level::Trace;
  int print_prefix = 1;
};

void emit_lines(PendingLine& line) {
  std::size_t start = 0;
  for (std::size_t nl; (nl = line.text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string_view one(line.text.data() + start, nl - start);
    while (!one.empty() && (one.back() == '\r' || one.back() == ' ')) one.remove_suffix(1);
    if (!one.empty()) log::emit(line.level, FFMPEG_TARGET, one);
    line.level = log::Level::Trace;
  }
  line.text.erase(0, start);
}

void ffmpeg_callback(void* context, int level, const char* format, va_list args) {
  if (level < 0) return;  // AV_LOG_QUIET
  const log::Level mapped = ffmpeg_level(level);
  thread_local PendingLine line;
  if (!log::enabled(mapped, FFMPEG_TARGET)) return;
  std::array<char, 1024> buf{};
  const FfmpegLibrary* ffmpeg = bridged_ffmpeg.load(std::memory_order_acquire);
  if (!ffmpeg) return;
  va_list copy;
  va_copy(copy, args);
  ffmpeg->av_log_format_line2(context, level, format, copy, buf.data(), static_cast<int>(buf.size()),
                              &line.print_prefix);
  va_end(copy);
  line.text += buf.data();
  if (mapped > line.level) line.level = mapped;  // a line has the level of its most severe piece
  if (line.text.size() > 4096) line.text += '\n';  // a runaway line is cut rather than kept
  emit_lines(line);
}

void sdl_callback(void*, int, SDL_LogPriority priority, const char* message) {
  const log::Level mapped = sdl_level(priority);
  if (message && log::enabled(mapped, SDL_TARGET)) log::emit(mapped, SDL_TARGET, message);
}

}  // namespace

void install_library_log_bridges() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    // SDL filters by priority before calling out; let every record through to our filter.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_VERBOSE);
    SDL_LogSetOutputFunction(&sdl_callback, nullptr);
  });
}

void install_ffmpeg_log_bridge(const FfmpegLibrary& ffmpeg) noexcept {
  bridged_ffmpeg.store(&ffmpeg, std::memory_order_release);
  ffmpeg.av_log_set_callback(&ffmpeg_callback);
}

}  // namespace quelvo::player
