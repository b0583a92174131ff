/*
 * Tests deserialize_config, which turns TOML text into a Config. Missing tables and keys keep
 * their defaults, unknown ones are ignored, and values are taken without range checks, which are
 * left to sanitize. Wrong types, bad role words, duplicate keys and syntax errors are refused with
 * a Spanish error that names the key or the line.
 */
#include "config/toml_read.hpp"

#include <gtest/gtest.h>

namespace quelvo::config {
namespace {

TEST(DeserializeConfig, MissingTablesAndKeysTakeDefaults) {
  // An empty document, a comment-only document and documents with empty tables all produce exactly
  // the defaults.
  for (const char* doc : {"", "# nada\n", "[chat]\n", "[player]\n[limits]\n[tools]\n"}) {
    auto c = deserialize_config(doc);
    ASSERT_TRUE(c.has_value()) << doc << ": " << c.error();
    EXPECT_EQ(*c, Config{}) << doc;
  }
}

TEST(DeserializeConfig, UnknownTablesAndKeysAreIgnored) {
  auto c = deserialize_config(
      "otra = [1, 2]\n"
      "[chat]\nws_url = \"ws://h:1/\"\nextra = { a = 1 }\n"
      "[player]\nvolume = 1\n"
      "[desconocida]\nprefix = 3\n");
  ASSERT_TRUE(c.has_value()) << c.error();
  Config expected;
  expected.chat.ws_url = "ws://h:1/";
  expected.player.volume = 1.0f;  // an integer reads as a float
  EXPECT_EQ(*c, expected);
}

TEST(DeserializeConfig, ValuesAreNotRangeChecked) {
  auto c = deserialize_config(
      "[player]\nvolume = 2.5\nmax_track_seconds = 0\n"
      "[limits]\nmax_queue = 9223372036854775807\n"
      "[command]\nprefix = \"\"\nmin_role = \"seguidores\"\n");
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->player.volume, 2.5f);
  EXPECT_EQ(c->player.max_track_seconds, 0u);
  // The largest signed 64-bit integer is accepted into an unsigned field unchanged, while -1 is
  // refused below, so only negative values fail the type check.
  EXPECT_EQ(c->limits.max_queue, 9223372036854775807u);
  EXPECT_EQ(c->command.prefix, "");
  EXPECT_EQ(c->command.min_role, MinRole::Seguidores);
}

TEST(DeserializeConfig, RefusesSyntaxAndShapeErrors) {
  struct Case {
    const char* doc;
    const char* mentions;  // part of the error text
  };
  // Type mismatches name the dotted key, such as limits.max_queue. Failures in the TOML parser
  // itself are reported by line number.
  const Case cases[] = {
      {"[limits]\nmax_queue = -1\n", "limits.max_queue"},
      {"[limits]\nmax_queue = 5.0\n", "limits.max_queue"},
      {"[limits]\nmax_queue = \"5\"\n", "limits.max_queue"},
      {"[limits]\nmax_download_mb = 99999999999999999999\n", "línea 2"},  // does not fit 64 bits
      {"[command]\nmin_role = \"Todos\"\n", "\"todos\", \"seguidores\" o \"suscriptores\""},
      {"[command]\nmin_role = \"admins\"\n", "command.min_role"},
      {"[command]\nmin_role = 0\n", "command.min_role"},
      {"[command]\nmin_role = 1979-05-27\n", "command.min_role"},
      {"[command]\nallow_urls = 1\n", "command.allow_urls"},
      {"[command]\nprefix = 5\n", "command.prefix"},
      {"[chat]\nws_url = ['ws://x/']\n", "chat.ws_url"},
      {"[tools]\nytdlp_path = false\n", "tools.ytdlp_path"},
      {"[player]\nvolume = \"0.5\"\n", "player.volume"},
      {"[player]\nvolume = true\n", "player.volume"},
      {"player = 3\n", "player debe ser una tabla"},
      {"tools = \"yt-dlp\"\n", "tools"},
      {"chat = [1]\n", "chat"},
      {"[player]\nvolume = 0.5\nvolume = 0.6\n", "línea 3"},  // a key twice
      {"[player]\n[player]\n", "línea 2"},                     // a table twice
      {"[player\nvolume = 0.5\n", "línea 1"},
      {"[player]\nvolume = \n", "línea 2"},
      {"[command]\nprefix = \"sin cerrar\n", "línea 2"},
      // Two documents that trip internal assertions of toml++ 3.3 when its implementation is
      // built with debug checks; the library we link reports them as plain parse errors.
      {"[\n", "(línea 1, columna"},
      {"línea", "(línea 1, columna"},
  };
  for (const auto& k : cases) {
    auto c = deserialize_config(k.doc);
    ASSERT_FALSE(c.has_value()) << k.doc;
    EXPECT_NE(c.error().find(k.mentions), std::string::npos) << k.doc << " -> " << c.error();
    // Every refusal in this table carries a "línea" position, including the type errors.
    EXPECT_NE(c.error().find("línea"), std::string::npos) << c.error();
  }
}

}  // namespace
}  // namespace quelvo::config
