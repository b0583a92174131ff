#pragma once
// One event as one log line, ended by a line feed:
//   2025-03-01T18:04:05.123456Z  INFO quelvo: arrancando Quelvo version="0.1.0"
// The time is the event's own (UTC, microseconds); the level is right-aligned in five
// characters; the target and its colon appear only when asked for (the file, not the console).
// Plain-text fields are quoted with escapes: \" \\ \n \r \t \0, and \u{hex} for any other
// control character (U+0000-U+001F, U+007F-U+009F) or direction mark; ill-formed UTF-8 becomes
// U+FFFD. Displayed values are written as they are.
//
// Pure functions: any thread may call them.
#include <chrono>
#include <string>
#include <string_view>

#include "log/event.hpp"

namespace quelvo::log {

struct LineStyle {
  bool with_target = true;
  bool colours = false;  // ANSI colour on the level
};

// "2025-03-01T18:04:05.123456Z" (sub-microsecond digits are truncated).
std::string format_timestamp(std::chrono::system_clock::time_point time);

// Appends `value` in double quotes with the escapes above.
void append_quoted(std::string& out, std::string_view value);

std::string format_line(const Event& event, LineStyle style);

// The same event as both outputs write it: the file's line (target, no colours) and the
// console's (no target), with the time stamp and the message and fields formatted once.
struct FileAndConsoleLines {
  std::string file;
  std::string console;
};
FileAndConsoleLines format_file_and_console(const Event& event, bool console_colours);

}  // namespace quelvo::log
