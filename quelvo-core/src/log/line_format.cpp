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

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto us = floor<microseconds>(time);
  const auto day = floor<days>(us);
  const year_month_day ymd{day};
  const hh_mm_ss hms{us - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

void append_quoted(std::string& out, std::string_view value) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < value.size()) {
    const auto start = pos;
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
      out.append(value.substr(start, pos - start));
    }
  }
  out.push_back('"');
}

std::string format_line(const Event& event, LineStyle style) {
  std::string out;
  out.reserve(64 + event.target.size() + event.message.size() + 24 * event.fields.size());
  out += format_timestamp(event.time);
  out.push_back(' ');
  if (style.colours) out += level_colour(event.level);
  fmt::format_to(std::back_inserter(out), "{:>5}", level_name(event.level));
  if (style.colours) out += RESET;
  out.push_back(' ');
  if (style.with_target) {
    out += event.target;
    out += ": ";
  }
  out += event.message;
  for (const auto& f : event.fields) {
    out.push_back(' ');
    out += f.name;
    out.push_back('=');
    if (f.quoted) append_quoted(out, f.value);
    else out += f.value;
  }
  out.push_back('\n');
  return out;
}

}  // namespace quelvo::log
