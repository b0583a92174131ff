// The window's pure pieces: time format, level-meter bars, idle line, settings conversions,
// the icon, queue positions, progress and the header's texts.
#include "ui/views/meter_bars.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "ui/icon.hpp"
#include "ui/views/idle_line.hpp"
#include "ui/settings/settings_model.hpp"
#include "ui/views/time_format.hpp"
#include "ui/views/view_text.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;

// Sub-second parts are dropped (999 ms gives 0:00, 59.999 s gives 0:59), minutes never roll over
// into hours (1 h 2 min 5 s gives 62:05), and a negative duration shows as 0:00.
TEST(TimeFormat, MinutesAndTwoDigitSeconds) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  };
  const Case cases[] = {
      {0s, "0:00"}, {999ms, "0:00"}, {5s, "0:05"}, {59s + 999ms, "0:59"}, {60s, "1:00"}, {65s, "1:05"},
      {std::chrono::nanoseconds(1h + 2min + 5s), "62:05"}, {std::chrono::nanoseconds(10h), "600:00"}, {-3s, "0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_mss(c.d), c.want) << c.d.count();
}

// Bars are 4 points wide on a 7-point pitch, and a level's height is level × 32 (0.2 gives 6.4,
// 0.5 gives 16). The highest level, here both 0.5 bars, takes OK, the other non-zero bars ACCENT,
// and the zero bar is a 2-point stub in BORDER.
TEST(MeterBars, GeometryAndColoursOfTheMixedCase) {
  const auto bars = meter_bars({0.2f, 0.5f, 0.5f, 0.0f, 0.1f});
  const float heights[] = {6.4f, 16.0f, 16.0f, 2.0f, 3.2f};
  const Rgb colours[] = {palette::ACCENT, palette::OK, palette::OK, palette::BORDER, palette::ACCENT};
  const float lefts[] = {0, 7, 14, 21, 28};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(bars[i].left, lefts[i]) << i;
    EXPECT_FLOAT_EQ(bars[i].width, 4.0f) << i;
    EXPECT_NEAR(bars[i].height, heights[i], 1e-5) << i;
    EXPECT_EQ(bars[i].colour, colours[i]) << i;
  }
}

TEST(MeterBars, SilenceEqualLevelsAndOverload) {
  for (const auto& b : meter_bars({0, 0, 0, 0, 0})) {
    EXPECT_FLOAT_EQ(b.height, 2.0f);
    EXPECT_EQ(b.colour, palette::BORDER);
  }
  // When all levels are equal, every bar counts as the highest and all are OK.
  for (const auto& b : meter_bars({0.3f, 0.3f, 0.3f, 0.3f, 0.3f})) EXPECT_EQ(b.colour, palette::OK);
  // Levels of 1.0 and 1.5 both cap at 32 points, yet only 1.5 is the highest raw level, so only it
  // is OK and 1.0 stays ACCENT.
  const auto loud = meter_bars({1.0f, 1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN(), 0.01f});
  EXPECT_FLOAT_EQ(loud[0].height, 32.0f);
  EXPECT_FLOAT_EQ(loud[1].height, 32.0f);
  EXPECT_EQ(loud[1].colour, palette::OK);
  EXPECT_EQ(loud[0].colour, palette::ACCENT);
  EXPECT_EQ(loud[2].colour, palette::BORDER);  // below zero is silent
  EXPECT_FLOAT_EQ(loud[2].height, 2.0f);
  EXPECT_EQ(loud[3].colour, palette::BORDER);  // not a number counts as silence
  EXPECT_FLOAT_EQ(loud[3].height, 2.0f);
  EXPECT_FLOAT_EQ(loud[4].height, 2.0f);  // 0.32 points is lifted to the 2-point stub
}

// The first field set gives the yt-dlp line whatever the others hold. Otherwise a false second
// field gives the audio line, then a false third field gives the chat line. Only when all three
// checks pass is the prefix placed into the request hint, as written, even an odd one such as "mal
// prefijo".
TEST(IdleLine, FirstConditionThatHoldsWins) {
  const std::string ytdlp = "No se encontró yt-dlp. Instálalo y vuelve a abrir Quelvo, o indica la ruta en Ajustes.";
  const std::string audio =
      "No hay salida de audio en esta PC. Conecta unos audífonos o parlantes y vuelve a abrir Quelvo.";
  const std::string chat =
      "Quelvo no está conectado al chat. Abre TikFinity Desktop, conéctalo a tu cuenta y pulsa Conectar.";
  struct Case {
    IdleFacts f;
    std::string want;
  };
  const Case cases[] = {
      {{true, false, false, "!dj"}, ytdlp},
      {{true, true, true, "!dj"}, ytdlp},
      {{false, false, true, "!dj"}, audio},
      {{false, true, false, "!dj"}, chat},
      {{false, true, true, "!dj"}, "Nadie ha pedido música todavía. Escribe !dj y el nombre de una canción en el chat."},
      {{false, true, true, "mal prefijo"},
       "Nadie ha pedido música todavía. Escribe mal prefijo y el nombre de una canción en el chat."},
      // A right-to-left prefix is an isolated run: the sentence keeps its order around it.
      {{false, true, true, "!طلب"},
       "Nadie ha pedido música todavía. Escribe \u2068!طلب\u2069 y el nombre de una canción en el chat."},
  };
  for (const auto& c : cases) EXPECT_EQ(idle_line(c.f), c.want);
}

// The volume in 0..1 becomes a whole percent with halves rounded away from zero: 0.125 gives 13
// and 0.015 gives 2, while 0.004 gives 0.
TEST(SettingsModel, VolumeAsPercentRoundsHalvesAway) {
  EXPECT_EQ(volume_to_slider(0.605f), 61.0f);
  EXPECT_EQ(volume_to_slider(0.6f), 60.0f);
  EXPECT_EQ(volume_to_slider(0.0f), 0.0f);
  EXPECT_EQ(volume_to_slider(1.0f), 100.0f);
  EXPECT_EQ(volume_to_slider(0.125f), 13.0f);
  EXPECT_EQ(volume_to_slider(0.004f), 0.0f);
  // 0.505 is just under a half in double precision but exactly 50.5 once multiplied in floats.
  EXPECT_EQ(volume_to_slider(0.505f), 51.0f);
  EXPECT_EQ(volume_to_slider(0.015f), 2.0f);
  // The way back divides by 100, so 37 gives 0.37.
  EXPECT_FLOAT_EQ(slider_to_volume(37.0f), 0.37f);
  EXPECT_FLOAT_EQ(slider_to_volume(100.0f), 1.0f);
}

// Seconds become minutes by rounding down (90 gives 1, 59 gives 0).
TEST(SettingsModel, MinutesRoundDownAndSaturate) {
  EXPECT_EQ(seconds_to_minutes(90), 1u);
  EXPECT_EQ(seconds_to_minutes(59), 0u);
  EXPECT_EQ(seconds_to_minutes(3600), 60u);
  EXPECT_EQ(minutes_to_seconds(3), 180u);
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // max / 60 + 1 minutes would overflow a 64-bit count of seconds, so the result sticks at the
  // maximum instead of wrapping.
  EXPECT_EQ(minutes_to_seconds(max / 60 + 1), max);
  // One minute fewer fits, so the exact product comes back.
  EXPECT_EQ(minutes_to_seconds(max / 60), (max / 60) * 60);
}

// The value is clamped into the inclusive range, which holds even for the largest 64-bit input.
TEST(SettingsModel, DragFieldStartsInsideItsRange) {
  EXPECT_EQ(clamp_to_field(0, 1, 60), 1);  // a 30 s limit shows 0 minutes, moved up to 1
  EXPECT_EQ(clamp_to_field(61, 1, 60), 60);
  EXPECT_EQ(clamp_to_field(0, 0, 3600), 0);
  EXPECT_EQ(clamp_to_field(std::numeric_limits<std::uint64_t>::max(), 1, 500), 500);
  EXPECT_EQ(clamp_to_field(250, 1, 500), 250);
}

// The d in these comments is the squared distance from the centre (32, 32); for example, (35, 32)
// gives 3² = 9. A hole is clear below 10, accent covers 10 to 121, panel covers 122 to 900, and
// beyond that, corners included, the pixel is clear.
TEST(AppIcon, DiscsAndHole) {
  const IconImage img = draw_app_icon();
  ASSERT_EQ(img.width, 64);
  ASSERT_EQ(img.height, 64);
  ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
  auto px = [&](int x, int y) {
    // Pixels are stored row by row at 4 bytes each, so (x, y) starts at byte (y × 64 + x) × 4.
    const auto* p = &img.rgba[static_cast<std::size_t>((y * 64 + x) * 4)];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<int, 4> clear{0, 0, 0, 0}, accent{0xFF, 0x2E, 0x88, 255}, panel{0x1E, 0x1B, 0x26, 255};
  EXPECT_EQ(px(32, 32), clear);
  EXPECT_EQ(px(35, 32), clear);   // d = 9
  EXPECT_EQ(px(33, 29), accent);  // d = 10
  EXPECT_EQ(px(32, 22), accent);  // d = 100
  EXPECT_EQ(px(43, 32), accent);  // d = 121
  EXPECT_EQ(px(43, 31), panel);   // d = 122
  EXPECT_EQ(px(32, 2), panel);    // d = 900
  EXPECT_EQ(px(32, 1), clear);    // d = 961
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) EXPECT_EQ(px(x, y), clear);
}

// A zero-based index becomes a one-based label padded to two characters, so " 1" lines up under
// "10". Three digits simply grow wider.
TEST(ViewText, QueuePositionsLineUp) {
  EXPECT_EQ(queue_position(0), " 1");
  EXPECT_EQ(queue_position(9), "10");
  EXPECT_EQ(queue_position(99), "100");
  EXPECT_EQ(queue_heading(0), "EN COLA · 0");
}

// The fraction is elapsed over total. A zero total gives 0 rather than dividing, and elapsed past
// the total is capped at 1.
TEST(ViewText, ProgressFraction) {
  EXPECT_FLOAT_EQ(progress_fraction(10s, 0s), 0.0f);
  EXPECT_FLOAT_EQ(progress_fraction(30s, 120s), 0.25f);
  EXPECT_FLOAT_EQ(progress_fraction(500s, 120s), 1.0f);
  EXPECT_NEAR(progress_fraction(1500ms, 3s), 0.5f, 1e-6);
}

// Connecting looks like idle apart from its text, and the button reads "Desconectar" only while
// connected. A disconnection shows its own reason text beside a WARN dot.
TEST(ViewText, HeaderFollowsTheChatStatus) {
  using engine::ChatStatus;
  EXPECT_EQ(status_text(ChatStatus::idle()), "Desconectado");
  EXPECT_EQ(status_dot_colour(ChatStatus::idle()), palette::MUTED);
  EXPECT_EQ(connect_label(ChatStatus::idle()), "Conectar");
  EXPECT_EQ(status_text(ChatStatus::connecting()), "Conectando…");
  EXPECT_EQ(status_dot_colour(ChatStatus::connecting()), palette::MUTED);
  EXPECT_EQ(connect_label(ChatStatus::connecting()), "Conectar");
  EXPECT_EQ(status_text(ChatStatus::connected()), "Conectado");
  EXPECT_EQ(status_dot_colour(ChatStatus::connected()), palette::OK);
  EXPECT_EQ(connect_label(ChatStatus::connected()), "Desconectar");
  const auto down = ChatStatus::disconnected(engine::SharedText("TikFinity cerró la conexión."));
  EXPECT_EQ(status_text(down), "TikFinity cerró la conexión.");
  EXPECT_EQ(status_dot_colour(down), palette::WARN);
  EXPECT_EQ(connect_label(down), "Conectar");
  EXPECT_EQ(notice_colour(engine::NoticeLevel::Info), palette::MUTED);
  EXPECT_EQ(notice_colour(engine::NoticeLevel::Success), palette::OK);
  EXPECT_EQ(notice_colour(engine::NoticeLevel::Warning), palette::WARN);
}

}  // namespace
}  // namespace quelvo::ui
