/*
 * Turns an event into the text of a log line: a UTC time stamp with microseconds, the level padded
 * to five characters with optional colour, an optional target, then the message and its fields.
 * Small append helpers write each part into one growing string. `append_quoted` escapes plain-text
 * field values and decodes only the bytes that are not plain ASCII. `format_file_and_console`
 * builds the time stamp and the body once and uses them in both outputs' lines.
 */
#include "log/line_format.hpp"

#include <fmt/format.h>

#include "text/unicode.hpp"

namespace quelvo::log {
namespace {

std::string_view level_colour(Level level) noexcept {
  switch (level) {
    case Level::Trace: return "\x1b[35m";  // magenta
    case Level::Debug: return "\x1b[34m";  // blue
    case Level::Info: return "\x1b[32m";   // green
    case Level::Warn: return "\x1b[33m";   // yellow
    case Level::Error: return "\x1b[31m";  // red
  }
  return "";
}

constexpr std::string_view RESET = "\x1b[0m";

}  // namespace

namespace {

// Fills exactly `width` digits from the right: 7 with width 2 gives "07", and any digits beyond
// the width are dropped. `width` must not exceed 10.
void append_digits(std::string& out, unsigned value, int width) {
  char digits[10];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

void append_timestamp(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto us = floor<microseconds>(time);
  // Uses floor rather than a cast, so a time before 1970 still gives a non-negative time of day.
  const auto day = floor<days>(us);
  const year_month_day ymd{day};
  const hh_mm_ss hms{us - day};
  // Written digit by digit: this runs for every line of the program. The clock's nanoseconds
  // span the years 1677 to 2262, so the year always has four digits.
  append_digits(out, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(ymd.month()), 2);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(ymd.day()), 2);
  out.push_back('T');
  append_digits(out, static_cast<unsigned>(hms.hours().count()), 2);
  out.push_back(':');
  append_digits(out, static_cast<unsigned>(hms.minutes().count()), 2);
  out.push_back(':');
  append_digits(out, static_cast<unsigned>(hms.seconds().count()), 2);
  out.push_back('.');
  // The time of day is counted in microseconds, so its subseconds are below 1000000 and fill
  // exactly six digits.
  append_digits(out, static_cast<unsigned>(hms.subseconds().count()), 6);
  out.push_back('Z');
}

// The level right-aligned in five characters, coloured when asked.
void append_level(std::string& out, Level level, bool colours) {
  if (colours) out += level_colour(level);
  const std::string_view name = level_name(level);
  // "INFO" and "WARN" get one leading space. When colours are used, the colour codes wrap the
  // padding too.
  if (name.size() < 5) out.append(5 - name.size(), ' ');
  out += name;
  if (colours) out += RESET;
}

// The message, each field and the line feed.
void append_body(std::string& out, const Event& event) {
  out += event.message;
  for (const auto& f : event.fields) {
    out.push_back(' ');
    out += f.name;
    out.push_back('=');
    if (f.quoted) append_quoted(out, f.value);
    else out += f.value;
  }
  out.push_back('\n');
}

// ASCII that is written as it is: printable, neither a quote nor a backslash.
bool plain_ascii(unsigned char c) noexcept { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  std::string out;
  out.reserve(27);
  append_timestamp(out, time);
  return out;
}

void append_quoted(std::string& out, std::string_view value) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < value.size()) {
    // Runs of plain ASCII go in one piece; only the rest is decoded scalar by scalar.
    std::size_t run = pos;
    while (run < value.size() && plain_ascii(static_cast<unsigned char>(value[run]))) ++run;
    if (run > pos) {
      out.append(value.substr(pos, run - pos));
      pos = run;
      continue;
    }
    const auto start = pos;
    // next_scalar moves `pos` past the bytes it read, so `start` to `pos` is the scalar's original
    // encoding.
    const char32_t c = text::next_scalar(value, pos);
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (text::is_control(c) || text::is_direction_mark(c)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else if (c == text::REPLACEMENT_CHARACTER) {
      text::append_utf8(out, c);  // also stands for an ill-formed sequence
    } else {
      // Every other scalar is copied byte for byte from the input rather than encoded again.
      out.append(value.substr(start, pos - start));
    }
  }
  out.push_back('"');
}

std::string format_line(const Event& event, LineStyle style) {
  std::string out;
  out.reserve(64 + event.target.size() + event.message.size() + 24 * event.fields.size());
  append_timestamp(out, event.time);
  out.push_back(' ');
  append_level(out, event.level, style.colours);
  out.push_back(' ');
  if (style.with_target) {
    out += event.target;
    out += ": ";
  }
  append_body(out, event);
  return out;
}

FileAndConsoleLines format_file_and_console(const Event& event, bool console_colours) {
  std::string stamp;
  stamp.reserve(27);
  append_timestamp(stamp, event.time);
  std::string body;
  body.reserve(event.message.size() + 24 * event.fields.size() + 1);
  append_body(body, event);

  FileAndConsoleLines lines;
  // The file line always carries the target and never colours, whatever the console uses.
  lines.file.reserve(stamp.size() + 8 + event.target.size() + 2 + body.size());
  lines.file += stamp;
  lines.file.push_back(' ');
  append_level(lines.file, event.level, false);
  lines.file.push_back(' ');
  lines.file += event.target;
  lines.file += ": ";
  lines.file += body;

  lines.console.reserve(stamp.size() + 20 + body.size());
  lines.console += stamp;
  lines.console.push_back(' ');
  append_level(lines.console, event.level, console_colours);
  lines.console.push_back(' ');
  lines.console += body;
  return lines;
}

}  // namespace quelvo::log
