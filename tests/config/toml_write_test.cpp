/*
 * Tests serialize_config, which writes a Config as TOML in a fixed table and key order, and the
 * two helpers it relies on: toml_float, which writes the shortest text that reads back to the same
 * float, and toml_string, which picks a quoting form. Values that the reader could not take back
 * are refused: invalid UTF-8, integers above the signed 64-bit range, and output longer than
 * MAX_DOCUMENT_BYTES. Round-trip tests pass the written text through deserialize_config and
 * compare the result with the original.
 */
#include "config/toml_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "config/toml_bounds.hpp"
#include "config/toml_read.hpp"

namespace quelvo::config {
namespace {

// Five tables separated by blank lines, with their keys in declaration order: twenty lines in all.
constexpr std::string_view DEFAULT_DOCUMENT =
    "[chat]\n"
    "ws_url = \"ws://127.0.0.1:21213/\"\n"
    "\n"
    "[command]\n"
    "prefix = \"!dj\"\n"
    "min_role = \"todos\"\n"
    "allow_urls = true\n"
    "\n"
    "[player]\n"
    "volume = 0.6\n"
    "max_track_seconds = 600\n"
    "\n"
    "[limits]\n"
    "user_cooldown_seconds = 60\n"
    "max_queue = 50\n"
    "max_per_user_in_queue = 1\n"
    "max_download_mb = 60\n"
    "\n"
    "[tools]\n"
    "ytdlp_path = \"\"\n";

TEST(SerializeConfig, DefaultsAreTheTwentyLines) {
  auto text = serialize_config(Config{});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, DEFAULT_DOCUMENT);
}

TEST(SerializeConfig, EveryValueReadsBack) {
  Config c;
  c.chat.ws_url = "wss://example.com:9/ruta";
  // The prefix holds a double quote and no single quote, so it is written in literal form, as the
  // check at 532 shows.
  c.command = {"¡pide\"", MinRole::Suscriptores, false};
  c.player = {0.07f, 3600};
  // In order: cooldown 0, queue 500, per-user 10, download 1.
  c.limits = {0, 500, 10, 1};
  c.tools.ytdlp_path = "C:\\Herramientas\\yt-dlp.exe";
  auto text = serialize_config(c);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("min_role = \"suscriptores\"\nallow_urls = false\n"), std::string::npos);
  EXPECT_NE(text->find("volume = 0.07\n"), std::string::npos);
  EXPECT_NE(text->find("ytdlp_path = 'C:\\Herramientas\\yt-dlp.exe'\n"), std::string::npos);
  EXPECT_NE(text->find("prefix = '¡pide\"'\n"), std::string::npos);
  auto back = deserialize_config(*text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, c);
}

TEST(SerializeConfig, RefusesWhatCouldNotBeReadBack) {
  Config bad_text;
  bad_text.tools.ytdlp_path = "/opt/\xFF";
  auto a = serialize_config(bad_text);
  ASSERT_FALSE(a.has_value());
  EXPECT_NE(a.error().find("tools.ytdlp_path"), std::string::npos);

  Config huge;
  // TOML integers are signed 64-bit, so 2^63 cannot be written while 2^63 − 1 can.
  huge.limits.max_download_mb = std::uint64_t{1} << 63;
  EXPECT_FALSE(serialize_config(huge).has_value());
  huge.limits.max_download_mb = (std::uint64_t{1} << 63) - 1;
  EXPECT_TRUE(serialize_config(huge).has_value());

  // A text longer than the reader takes: the next start would set the file aside as damaged.
  // Tabs are written as two characters each, so half a bound of them is too many.
  Config long_text;
  long_text.tools.ytdlp_path = std::string(MAX_DOCUMENT_BYTES / 2 + 1, '\t');
  EXPECT_FALSE(serialize_config(long_text).has_value());
  // With MAX_DOCUMENT_BYTES/2 − 200 tabs the escapes take MAX_DOCUMENT_BYTES − 400 bytes, which
  // leaves room for the other lines.
  long_text.tools.ytdlp_path.resize(MAX_DOCUMENT_BYTES / 2 - 200);
  auto written = serialize_config(long_text);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(deserialize_config(*written).value(), long_text);
}

TEST(TomlFloat, ShortestFormThatRoundTrips) {
  struct Case {
    float v;
    const char* text;
  };
  // Whole numbers keep ".0" so they stay TOML floats. Large and small magnitudes use printf-style
  // exponents such as "1e+10" and "1e-07".
  const Case cases[] = {
      {0.6f, "0.6"},   {0.75f, "0.75"}, {1.0f, "1.0"},    {0.0f, "0.0"},        {-0.0f, "-0.0"},
      {0.07f, "0.07"}, {0.1f, "0.1"},   {1.5f, "1.5"},    {1e10f, "1e+10"},     {1e-7f, "1e-07"},
      {2.0f, "2.0"},   {100.0f, "100.0"}, {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& k : cases) EXPECT_EQ(toml_float(k.v), k.text) << k.v;
}

// Every float form goes through the reader and back to the same 32-bit value.
TEST(TomlFloat, ReadsBackBitForBit) {
  const float values[] = {0.6f, 0.07f, 1.0f, 0.0f, -0.0f, 1e10f, 1e-7f, 1e-45f, 3.4028235e38f, 0.33333334f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (float v : values) {
    Config c;
    c.player.volume = v;
    auto back = deserialize_config(*serialize_config(c));
    ASSERT_TRUE(back.has_value()) << v << ": " << back.error();
    // memcmp compares the bits, which tells -0.0 from 0.0 where == would not.
    EXPECT_EQ(std::memcmp(&back->player.volume, &v, sizeof v), 0) << v;
  }
  Config c;
  // NaN never equals itself, so for NaN only the fact that it reads back as NaN is checked.
  c.player.volume = std::nanf("");
  auto back = deserialize_config(*serialize_config(c));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(std::isnan(back->player.volume));
}

TEST(TomlString, PicksTheFirstFormThatFits) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Forms are tried in order: basic if only tabs or controls need escaping, literal if there are
  // quotes or backslashes but no single quote or newline, multi-line basic or multi-line literal
  // when a newline or both quote kinds rule out the simpler forms, and a fully escaped basic
  // string last. For example, "say \"hi\"" has double quotes but no single quote, so '...' holds
  // it as written.
  const Case cases[] = {
      {"", "\"\""},
      {"!dj", "\"!dj\""},
      {"a\tb", "\"a\\tb\""},                                   // basic, tab escaped
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},                          // literal
      {"C:\\yt-dlp\\yt-dlp.exe", "'C:\\yt-dlp\\yt-dlp.exe'"},
      {"a\tb\\", "'a\tb\\'"},                                  // literal keeps the tab
      {"\u0085x", "\"\u0085x\""},                              // C1 controls are fine raw
      {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},              // multi-line basic
      {"it's \"q\"", "\"\"\"\nit's \"q\"\"\"\""},              // quote right before the delimiter
      {"ends ''", "\"ends ''\""},
      {"a\\b'", "'''\na\\b''''"},                              // multi-line literal
      {"x\"\"\"y'", "'''\nx\"\"\"y''''"},
      {"x\\\"\"\"'''", "\"x\\\\\\\"\\\"\\\"'''\""},            // escapes
      {"a\rb", "\"a\\rb\""},
      {"\b\f\x01\x7F", "\"\\b\\f\\u0001\\u007F\""},
      {"l1\nl2\r", "\"\"\"\nl1\nl2\\r\"\"\""},                 // escaped multi-line basic
      {"\"\"\"\n'''", "\"\"\"\n\\\"\\\"\\\"\n'''\"\"\""},
  };
  for (const auto& k : cases) EXPECT_EQ(toml_string(k.in), k.out) << k.in;
}

// Each form goes through the reader and back unchanged, in every string key.
TEST(TomlString, EveryFormRoundTrips) {
  // Each sample goes into all three string fields, so every field is checked with every form.
  const std::string samples[] = {
      "",           "!dj",          "a\tb",          "say \"hi\"",     "C:\\a\\b",       "\u00A0\u0085\u200F",
      "two\nlines", "it's \"q\"",   "q\"",           "q\"\"",          "\"start",        "a\\b'",
      "a\\b''",     "'start\n\\",   "x\"\"\"y'",     "x\\\"\"\"'''",   "\r\n",           "\x01\x02\x1F\x7F",
      "tab\t\nlf",  "\n",           "\n\n",          "trail\\",        "\"\"\"\"\"\n'''''", "ñ🎵\"\\'\n\t",
  };
  for (const auto& s : samples) {
    Config c;
    c.chat.ws_url = s;
    c.command.prefix = s;
    c.tools.ytdlp_path = s;
    auto text = serialize_config(c);
    ASSERT_TRUE(text.has_value());
    auto back = deserialize_config(*text);
    ASSERT_TRUE(back.has_value()) << toml_string(s) << ": " << back.error();
    EXPECT_EQ(back->chat.ws_url, s) << toml_string(s);
    EXPECT_EQ(back->command.prefix, s) << toml_string(s);
    EXPECT_EQ(back->tools.ytdlp_path, s) << toml_string(s);
  }
}

}  // namespace
}  // namespace quelvo::config
