#pragma once
// The program's whole run on the main thread: folders, logging, then the chat dump or the
// window with the engine behind it. `main` only takes the start instant and prints the error.
#include <chrono>
#include <filesystem>
#include <span>
#include <string_view>

#include "error.hpp"

namespace quelvo::app {

inline constexpr std::string_view VERSION = "0.1.0";
inline constexpr std::string_view DUMP_CHAT_SWITCH = "--dump-chat";

// Whether any argument, the program's own path included, is exactly "--dump-chat".
bool wants_dump_chat(std::span<char* const> args);

// Empties the cache folder and logs it, at start-up or after the window closed; a failure is
// logged and passed over.
void empty_cache(const std::filesystem::path& cache_dir, bool at_start);

// The end of a window session once the window has gone, the same on every road (the window's
// close, a lost display, the end after a display lost where the window could not go on): the
// cache emptied again, unless the engine may still write to it, and the closing line. A lost
// display is the error the program ends with.
Result<void> close_session(const std::filesystem::path& cache_dir, bool display_lost, bool engine_stopped);

// "Error: " and the error's full form on standard error.
void tell_error(const Error& error);

// Everything from reading the command line to the closing log. The log guard is released
// before this returns, so every queued log line is written first.
Result<void> run(std::chrono::steady_clock::time_point started, std::span<char* const> args);

}  // namespace quelvo::app
