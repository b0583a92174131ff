/*
 * Tests the text form of log events. format_timestamp renders a time point in UTC with
 * microseconds. format_line builds one line per event, with or without the target and ANSI colour.
 * format_file_and_console makes the file and console lines at once. append_quoted escapes text
 * field values.
 */
#include "log/line_format.hpp"

#include <gtest/gtest.h>

namespace quelvo::log {
namespace {

using namespace std::chrono;

// 2025-03-01T18:04:05.123456789Z
const system_clock::time_point AT =
    sys_days{2025y / March / 1} + 18h + 4min + 5s + nanoseconds(123456789);

// Builds an event at AT with target quelvo; AT is first cast to the clock's own duration.
Event event(Level level, std::string message, std::vector<Field> fields = {}) {
  return Event{time_point_cast<system_clock::duration>(AT), level, "quelvo", std::move(message), std::move(fields)};
}

TEST(LineFormat, TimeStamp) {
  // The nanoseconds are cut to six digits, not rounded: 123456789 ns shows as .123456.
  EXPECT_EQ(format_timestamp(AT), "2025-03-01T18:04:05.123456Z");
  EXPECT_EQ(format_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(format_timestamp(sys_days{2024y / December / 31} + 23h + 59min + 59s + 999999us),
            "2024-12-31T23:59:59.999999Z");
  EXPECT_EQ(format_timestamp(sys_days{2262y / January / 1} + 1h + 2min + 3s + 45us), "2262-01-01T01:02:03.000045Z");
  // A time before the epoch is a negative count since it and must still give the right calendar
  // date.
  EXPECT_EQ(format_timestamp(sys_days{1700y / February / 28}), "1700-02-28T00:00:00.000000Z");
}

TEST(LineFormat, FileAndConsoleLines) {
  struct Case {
    Event ev;
    // LineStyle's first flag puts the target after the level, the second wraps the level in ANSI
    // colour codes.
    LineStyle style;
    const char* line;
  };
  // Levels are padded to five characters, so INFO and WARN take a leading space; fields follow the
  // message after spaces, text fields quoted and shown ones as they are.
  const Case cases[] = {
      {event(Level::Info, "arrancando Quelvo", {text("version", "0.1.0")}), {true, false},
       "2025-03-01T18:04:05.123456Z  INFO quelvo: arrancando Quelvo version=\"0.1.0\"\n"},
      {event(Level::Info, "arrancando Quelvo", {text("version", "0.1.0")}), {false, false},
       "2025-03-01T18:04:05.123456Z  INFO arrancando Quelvo version=\"0.1.0\"\n"},
      {event(Level::Warn, "desconectado", {shown("reason", "conexión rechazada (os error 111)")}), {true, false},
       "2025-03-01T18:04:05.123456Z  WARN quelvo: desconectado reason=conexión rechazada (os error 111)\n"},
      {event(Level::Error, "falló", {shown("borrados", 3), shown("ok", false)}), {true, false},
       "2025-03-01T18:04:05.123456Z ERROR quelvo: falló borrados=3 ok=false\n"},
      {event(Level::Debug, "d"), {true, false}, "2025-03-01T18:04:05.123456Z DEBUG quelvo: d\n"},
      {event(Level::Trace, "t"), {true, false}, "2025-03-01T18:04:05.123456Z TRACE quelvo: t\n"},
      {event(Level::Warn, "w"), {false, true}, "2025-03-01T18:04:05.123456Z \x1b[33m WARN\x1b[0m w\n"},
      {event(Level::Info, "i"), {false, true}, "2025-03-01T18:04:05.123456Z \x1b[32m INFO\x1b[0m i\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_line(c.ev, c.style), c.line);
}

TEST(LineFormat, BothOutputsAtOnceMatchEachStyle) {
  const Event events[] = {
      event(Level::Info, "pedido denegado", {text("user", "Ana \"la\" ✓\n\xe2\x80\x8f"), shown("motivo", "la cola está llena")}),
      event(Level::Warn, "w"),
      event(Level::Error, "e", {shown("n", 3)}),
      Event{system_clock::time_point{}, Level::Trace, "quelvo_core::engine", "t", {text("x", "")}},
  };
  for (const Event& ev : events) {
    for (bool colours : {false, true}) {
      // Both lines must be byte for byte what format_line gives for each style, with either colour
      // setting, escapes, an empty text field and another target.
      const auto both = format_file_and_console(ev, colours);
      EXPECT_EQ(both.file, format_line(ev, {.with_target = true, .colours = false}));
      EXPECT_EQ(both.console, format_line(ev, {.with_target = false, .colours = colours}));
    }
  }
}

TEST(LineFormat, PlainTextEscapes) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  const Case cases[] = {
      {"ana", R"("ana")"},
      {"di \"hola\"", R"("di \"hola\"")"},
      {"a\\b", R"("a\\b")"},
      {"l1\nl2\r\tx", R"("l1\nl2\r\tx")"},
      {std::string_view("a\0b", 3), R"("a\0b")"},
      {"\x1b[31m\x7f", R"("\u{1b}[31m\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},                   // C1 control
      {"ab\xe2\x80\xaeZ", R"("ab\u{202e}Z")"},       // direction mark
      {"canción ✓ 🎵", R"("canción ✓ 🎵")"},        // printable text as it is
      {"x\xffy", "\"x\xef\xbf\xbdy\""},              // ill-formed UTF-8 becomes U+FFFD
      {"", R"("")"},
      {"~ ok \x7f\x1f!", R"("~ ok \u{7f}\u{1f}!")"},  // the ends of the printable ASCII run
  };
  for (const auto& c : cases) {
    std::string out;
    // append_quoted adds to what out holds, so it starts empty.
    append_quoted(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace quelvo::log
