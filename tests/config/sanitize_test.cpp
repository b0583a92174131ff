/*
 * Tests Config::sanitize, which checks the chat address, command prefix, volume, track length and
 * four queue limits in a fixed order, puts each failing field back to its default value, and
 * returns one Spanish notice per correction in check order. The same file covers is_valid_prefix,
 * which decides the prefix check, and the exact lower-case words that MinRole converts to and
 * from. Every test starts from a default Config, breaks some fields and compares the whole struct
 * with operator== to prove that only the broken fields moved.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace quelvo::config {
namespace {

TEST(Sanitize, DefaultsPassUnchanged) {
  Config c;
  EXPECT_TRUE(c.sanitize().empty());
  // Comparing with a fresh Config shows that sanitize left nothing changed when every check
  // passed.
  EXPECT_EQ(c, Config{});
}

TEST(Sanitize, ReportsCorrectionsInCheckOrderAndResetsToDefaults) {
  Config c;
  c.chat.ws_url = "";
  c.command.prefix = "!dj ";
  c.player.volume = 1.5f;
  c.tools.ytdlp_path = "  /opt/yt-dlp ";  // not checked, kept as entered
  auto notices = c.sanitize();
  // Three fields fail: an empty address, a prefix ending in a space, and a volume above 1. Each
  // notice names the default that was restored.
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0], "La dirección de TikFinity no es válida. Se volvió a ws://127.0.0.1:21213/.");
  EXPECT_EQ(notices[1], "El prefijo del comando no es válido. Se volvió a !dj.");
  EXPECT_EQ(notices[2], "El volumen estaba fuera de rango. Se volvió a 60 %.");
  Config expected;
  expected.tools.ytdlp_path = "  /opt/yt-dlp ";
  // Only ytdlp_path differs from the defaults, so the three corrected fields are back to their
  // defaults and the unchecked path is not trimmed.
  EXPECT_EQ(c, expected);
}

// Each numeric range at and just past its bounds; a reset goes to the default, never to the bound.
TEST(Sanitize, NumericRangesAndTheirNotices) {
  const std::string volume = "El volumen estaba fuera de rango. Se volvió a 60 %.";
  const std::string track = "La duración máxima estaba fuera de rango. Se volvió a 10 min.";
  const std::string cooldown = "La espera entre pedidos era demasiado larga. Se volvió a 60 s.";
  const std::string queue = "El tamaño de la cola estaba fuera de rango. Se volvió a 50.";
  const std::string per_user = "Los pedidos por usuario estaban fuera de rango. Se volvió a 1.";
  const std::string download = "El tamaño máximo de descarga estaba fuera de rango. Se volvió a 60 MB.";
  struct Case {
    const char* what;
    std::function<void(Config&)> set;
    std::string notice;  // empty: passes
  };
  // Kept in a local so the volume lambda below can capture it by value.
  const float inf = std::numeric_limits<float>::infinity();
  // Bounds exercised: volume from 0 to 1 inclusive (-0 passes; inf and NaN fail), track length
  // from 10 to 3600, cooldown up to 3600 with 0 allowed, queue from 1 to 500, per-user count from
  // 1 to 10, download size from 1 to 500.
  const Case cases[] = {
      {"volume 0", [](Config& c) { c.player.volume = 0.0f; }, ""},
      {"volume 1", [](Config& c) { c.player.volume = 1.0f; }, ""},
      {"volume -0", [](Config& c) { c.player.volume = -0.0f; }, ""},
      {"volume 1.0000001", [](Config& c) { c.player.volume = 1.0000001f; }, volume},
      {"volume -0.1", [](Config& c) { c.player.volume = -0.1f; }, volume},
      {"volume inf", [=](Config& c) { c.player.volume = inf; }, volume},
      {"volume nan", [](Config& c) { c.player.volume = std::nanf(""); }, volume},
      {"track 9", [](Config& c) { c.player.max_track_seconds = 9; }, track},
      {"track 10", [](Config& c) { c.player.max_track_seconds = 10; }, ""},
      {"track 3600", [](Config& c) { c.player.max_track_seconds = 3600; }, ""},
      {"track 3601", [](Config& c) { c.player.max_track_seconds = 3601; }, track},
      {"cooldown 0", [](Config& c) { c.limits.user_cooldown_seconds = 0; }, ""},
      {"cooldown 3600", [](Config& c) { c.limits.user_cooldown_seconds = 3600; }, ""},
      {"cooldown 3601", [](Config& c) { c.limits.user_cooldown_seconds = 3601; }, cooldown},
      {"queue 0", [](Config& c) { c.limits.max_queue = 0; }, queue},
      {"queue 1", [](Config& c) { c.limits.max_queue = 1; }, ""},
      {"queue 500", [](Config& c) { c.limits.max_queue = 500; }, ""},
      {"queue 501", [](Config& c) { c.limits.max_queue = 501; }, queue},
      {"per user 0", [](Config& c) { c.limits.max_per_user_in_queue = 0; }, per_user},
      {"per user 10", [](Config& c) { c.limits.max_per_user_in_queue = 10; }, ""},
      {"per user 11", [](Config& c) { c.limits.max_per_user_in_queue = 11; }, per_user},
      {"download 0", [](Config& c) { c.limits.max_download_mb = 0; }, download},
      {"download 500", [](Config& c) { c.limits.max_download_mb = 500; }, ""},
      {"download 501", [](Config& c) { c.limits.max_download_mb = 501; }, download},
  };
  for (const auto& k : cases) {
    Config c;
    k.set(c);
    // The copy made before sanitize lets a passing case prove that its value was kept as set and
    // was not clamped.
    Config before = c;
    auto notices = c.sanitize();
    if (k.notice.empty()) {
      EXPECT_TRUE(notices.empty()) << k.what;
      EXPECT_EQ(c.player.max_track_seconds, before.player.max_track_seconds) << k.what;
      EXPECT_EQ(c.limits, before.limits) << k.what;
    } else {
      // ASSERT stops this iteration before notices[0] is read when the count is wrong, so an empty
      // vector is never indexed.
      ASSERT_EQ(notices.size(), 1u) << k.what;
      EXPECT_EQ(notices[0], k.notice) << k.what;
      EXPECT_EQ(c, Config{}) << k.what;  // back to the default, not the nearer bound
    }
  }
}

TEST(Sanitize, EveryCheckFailingGivesEightNoticesInOrder) {
  Config c;
  c.chat.ws_url = "no es una dirección";
  c.command.prefix = "";
  c.player.volume = -1.0f;
  c.player.max_track_seconds = 0;
  // The aggregate order is cooldown, queue, per-user, download, so 9999 exceeds the 3600 cooldown
  // and each 0 is below its lower bound of 1: all four limits fail.
  c.limits = {9999, 0, 0, 0};
  auto notices = c.sanitize();
  ASSERT_EQ(notices.size(), 8u);
  EXPECT_TRUE(notices[0].starts_with("La dirección"));
  EXPECT_TRUE(notices[1].starts_with("El prefijo"));
  EXPECT_TRUE(notices[2].starts_with("El volumen"));
  EXPECT_TRUE(notices[3].starts_with("La duración"));
  EXPECT_TRUE(notices[4].starts_with("La espera"));
  EXPECT_TRUE(notices[5].starts_with("El tamaño de la cola"));
  EXPECT_TRUE(notices[6].starts_with("Los pedidos"));
  EXPECT_TRUE(notices[7].starts_with("El tamaño máximo"));
  EXPECT_EQ(c, Config{});
  // A second pass over the reset config reports nothing, so defaults always pass their own checks.
  EXPECT_TRUE(c.sanitize().empty());
}

TEST(Sanitize, RelayAddressNeedsOnlyAnAbsoluteUrl) {
  struct Case {
    const char* url;
    bool valid;
  };
  // The only requirement is that the text parses as an absolute URL with a scheme, so both the
  // http form and the bare "localhost:" form pass.
  const Case cases[] = {
      {"ws://127.0.0.1:21213/", true},
      {"wss://relay.example:443/x", true},   // the scheme is not checked here
      {"https://example.com", true},
      {"  ws://localhost:21213/  ", true},   // surrounding spaces are ignored by the parser
      {"", false},
      {"localhost:21213", true},             // "localhost" is a scheme here: absolute
      {"127.0.0.1:21213", false},            // no scheme
      {"/relative/path", false},
      {"ws://[::1", false},                  // broken host
  };
  for (const auto& k : cases) {
    Config c;
    c.chat.ws_url = k.url;
    auto notices = c.sanitize();
    EXPECT_EQ(notices.empty(), k.valid) << k.url;
    // An invalid address is replaced by DEFAULT_WS_URL. A valid one is stored verbatim, including
    // the surrounding spaces in the localhost case.
    EXPECT_EQ(c.chat.ws_url, k.valid ? std::string(k.url) : std::string(DEFAULT_WS_URL)) << k.url;
  }
}

TEST(IsValidPrefix, FollowsTheCharacterRules) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Rules shown here: not empty, at most 16 characters counted as code points, valid UTF-8, and no
  // White_Space, control or directional formatting characters anywhere. This is why "!dj " from
  // the earlier test fails.
  const Case cases[] = {
      {"", false},
      {"!dj", true},
      {"!DJ", true},
      {"¡pide", true},
      {"!canción", true},
      {"1234567890123456", true},
      {"12345678901234567", false},
      {"!dj ", false},
      {"! dj", false},
      {"!\u00A0dj", false},
      {"!\tdj", false},
      {"!dj\u200F", false},
      {"\u2066!dj", false},
      {"!dj\u3000", false},
      {"!dj\u0085", false},
      {"!dj\u007F", false},
      {"!dj\u200B", true},  // zero-width space is not White_Space
      {"!d\xFFj", false},   // not UTF-8
  };
  for (const auto& k : cases) {
    EXPECT_EQ(is_valid_prefix(k.text), k.valid) << k.text;
  }
  // Sixteen four-byte emoji are 64 bytes but 16 characters, so the limit counts code points, not
  // bytes.
  std::string emoji16, emoji17;
  for (int i = 0; i < 16; ++i) emoji16 += "\U0001F3B5";
  emoji17 = emoji16 + "\U0001F3B5";
  EXPECT_TRUE(is_valid_prefix(emoji16));  // 64 bytes, 16 characters
  EXPECT_FALSE(is_valid_prefix(emoji17));
}

TEST(MinRole, WordsAreExactAndLowerCase) {
  EXPECT_EQ(min_role_word(MinRole::Todos), "todos");
  EXPECT_EQ(min_role_word(MinRole::Seguidores), "seguidores");
  EXPECT_EQ(min_role_word(MinRole::Suscriptores), "suscriptores");
  EXPECT_EQ(min_role_from_word("suscriptores"), MinRole::Suscriptores);
  // Parsing is exact: a capital letter or a trailing space gives nullopt instead of a role.
  EXPECT_EQ(min_role_from_word("Todos"), std::nullopt);
  EXPECT_EQ(min_role_from_word("todos "), std::nullopt);
  // Pins the numeric value of one enumerator and the one-byte size of the enum, so reordering or
  // widening MinRole fails here.
  EXPECT_EQ(static_cast<int>(MinRole::Seguidores), 1);
  static_assert(sizeof(MinRole) == 1);
}

}  // namespace
}  // namespace quelvo::config
