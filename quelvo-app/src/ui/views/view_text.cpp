/*
 * Maps the engine's chat status, notice levels, queue indices and playback times to the texts and
 * palette colours the main view shows. Each function is a switch or a format over its arguments
 * alone. isolated_notice walks the notice's inserted ranges in order, copying the text between
 * them and wrapping each inserted slice with isolate.
 */
#include "ui/views/view_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ui/text/visual_text.hpp"

namespace quelvo::ui {

using Kind = engine::ChatStatus::Kind;

Rgb status_dot_colour(const engine::ChatStatus& s) {
  switch (s.kind()) {
    case Kind::Connected: return palette::OK;
    case Kind::Disconnected: return palette::WARN;
    case Kind::Idle:
    case Kind::Connecting: break;
  }
  // Idle and Connecting take the muted colour, and so does any kind the switch does not name.
  return palette::MUTED;
}

std::string_view status_text(const engine::ChatStatus& s) {
  switch (s.kind()) {
    case Kind::Idle: return "Desconectado";
    case Kind::Connecting: return "Conectando…";
    case Kind::Connected: return "Conectado";
    // The reason's view points into `s`, so the returned text lives only as long as that status
    // does.
    case Kind::Disconnected: return s.reason().view();
  }
  return "Desconectado";
}

std::string_view connect_label(const engine::ChatStatus& s) {
  return s.kind() == Kind::Connected ? "Desconectar" : "Conectar";
}

Rgb notice_colour(engine::NoticeLevel level) {
  switch (level) {
    case engine::NoticeLevel::Success: return palette::OK;
    case engine::NoticeLevel::Warning: return palette::WARN;
    case engine::NoticeLevel::Info: break;
  }
  return palette::MUTED;
}

bool notice_needs_isolates(const engine::Notice& n) {
  return !n.inserted.view().empty() && needs_visual_form(n.text.view());
}

std::string isolated_notice(const engine::Notice& n) {
  const std::string_view text = n.text.view();
  std::string out;
  // Only a capacity hint of six extra bytes per inserted range; if isolate adds more, the string
  // simply grows.
  out.reserve(text.size() + 6 * n.inserted.view().size());
  std::size_t at = 0;
  for (const engine::TextRange& r : n.inserted.view()) {
    // Ranges must be ascending, non-overlapping and inside the text, or they are skipped and their
    // characters copied plainly. Example: text "abcdef" with range {2,4} gives "ab" +
    // isolate("cd") + "ef".
    if (r.begin < at || r.end < r.begin || r.end > text.size()) continue;  // not the engine's ranges
    out.append(text.substr(at, r.begin - at));
    out += isolate(text.substr(r.begin, r.end - r.begin));
    at = r.end;
  }
  out.append(text.substr(at));
  return out;
}

// Zero-based index shown one-based: 0 gives " 1"; from 100 on the text is wider than two
// characters.
std::string queue_position(std::size_t index) { return fmt::format("{:>2}", index + 1); }

float progress_fraction(std::chrono::nanoseconds position, std::chrono::nanoseconds duration) {
  // A zero or negative duration gives 0 instead of dividing by zero. Example: 30 s of 120 s gives
  // 0.25, and a position past the end clamps to 1.
  if (duration.count() <= 0) return 0.0f;
  const float p = std::chrono::duration<float>(position).count();
  const float d = std::chrono::duration<float>(duration).count();
  return std::clamp(p / d, 0.0f, 1.0f);
}

std::string queue_heading(std::size_t rows) { return fmt::format("EN COLA · {}", rows); }

}  // namespace quelvo::ui
