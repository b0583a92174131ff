#include "engine/request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace quelvo::engine {
namespace {

using E = RequestParseError;

struct Case {
  const char* name;
  std::string prefix;
  bool allow_urls;
  std::string comment;
  // Either the expected text (and is_url), or the expected error.
  std::string text;
  bool is_url = false;
  std::optional<E> error;
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const Case CASES[] = {
    {"bare prefix", "!dj", true, "!dj", "", false, E::MissingQuery},
    {"prefix and spaces", "!dj", true, "!dj    ", "", false, E::MissingQuery},
    {"prefix then letter", "!dj", true, "!djx song", "", false, E::NotCommand},
    {"prefix then dash", "!dj", true, "!dj-song", "", false, E::NotCommand},
    {"space before prefix", "!dj", true, " !dj song", "", false, E::NotCommand},
    {"other comment", "!dj", true, "hola a todos", "", false, E::NotCommand},
    {"shorter than prefix", "!dj", true, "!d", "", false, E::NotCommand},
    {"empty prefix", "", true, "!dj song", "", false, E::NotCommand},
    {"capitals", "!dj", true, "!DJ Song", "Song", false, {}},
    {"mixed case", "!dj", true, "!dJ Song", "Song", false, {}},
    {"accented prefix, capital in comment", "!ñu", true, "!ÑU tema", "tema", false, {}},
    {"accented capital prefix, small in comment", "!ÑU", true, "!ñu tema", "tema", false, {}},
    {"inverted exclamation prefix", "¡pide", true, "¡PIDE tema", "tema", false, {}},
    {"tab boundary is removed", "!dj", true, "!dj\tDespacito", "Despacito", false, {}},
    {"tab joins words", "!dj", true, "!dj uno\tdos", "unodos", false, {}},
    {"no-break space separates", "!dj", true, "!dj uno\u00A0dos", "uno dos", false, {}},
    {"ideographic space boundary", "!dj", true, "!dj\u3000tema", "tema", false, {}},
    {"runs of spaces", "!dj", true, "!dj   uno   dos   ", "uno dos", false, {}},
    {"rtl mark removed", "!dj", true, "!dj uno\u200F dos\u202E", "uno dos", false, {}},
    {"line feed and U+0085 removed", "!dj", true, "!dj a\nb\u0085c", "abc", false, {}},
    {"only marks", "!dj", true, "!dj \u200E\u2066 \t", "", false, E::MissingQuery},
    {"leading dash", "!dj", true, "!dj -tema", "", false, E::LeadingDash},
    {"leading dash with link", "!dj", true, "!dj -https://youtu.be/x", "", false, E::LeadingDash},
    {"en dash is a search", "!dj", true, "!dj \u2013tema", "\u2013tema", false, {}},
    {"120 characters", "!dj", true, "!dj " + repeat("a", 120), repeat("a", 120), false, {}},
    {"121 characters", "!dj", true, "!dj " + repeat("a", 121), "", false, E::QueryTooLong},
    {"120 accented letters", "!dj", true, "!dj " + repeat("é", 120), repeat("é", 120), false, {}},
    {"120 emoji", "!dj", true, "!dj " + repeat("🎵", 120), repeat("🎵", 120), false, {}},
    {"huge comment", "!dj", true, "!dj " + repeat("ab ", 100000), "", false, E::QueryTooLong},
    {"youtu.be link", "!dj", true, "!dj https://youtu.be/dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ", true, {}},
    {"bare domain", "!dj", true, "!dj https://youtube.com/watch?v=x", "https://youtube.com/watch?v=x", true, {}},
    {"www", "!dj", true, "!dj https://www.youtube.com/watch?v=x", "https://www.youtube.com/watch?v=x", true, {}},
    {"mobile", "!dj", true, "!dj https://m.youtube.com/watch?v=x", "https://m.youtube.com/watch?v=x", true, {}},
    {"music", "!dj", true, "!dj https://music.youtube.com/watch?v=x", "https://music.youtube.com/watch?v=x", true, {}},
    {"capital scheme and host", "!dj", true, "!dj HTTPS://WWW.YOUTUBE.COM/watch?v=x",
     "HTTPS://WWW.YOUTUBE.COM/watch?v=x", true, {}},
    {"port 443 is the default", "!dj", true, "!dj https://youtu.be:443/x", "https://youtu.be:443/x", true, {}},
    {"plain http", "!dj", true, "!dj http://youtu.be/x", "", false, E::NotYouTube},
    {"user name", "!dj", true, "!dj https://me@youtu.be/x", "", false, E::NotYouTube},
    {"password", "!dj", true, "!dj https://:pw@youtu.be/x", "", false, E::NotYouTube},
    {"port 8443", "!dj", true, "!dj https://youtu.be:8443/x", "", false, E::NotYouTube},
    {"other site", "!dj", true, "!dj https://example.com/x", "", false, E::NotYouTube},
    {"look-alike subdomain", "!dj", true, "!dj https://evil.youtube.com/x", "", false, E::NotYouTube},
    {"trailing dot", "!dj", true, "!dj https://youtube.com./x", "", false, E::NotYouTube},
    {"unparseable link", "!dj", true, "!dj https://[::1/x", "", false, E::NotYouTube},
    {"links disabled", "!dj", false, "!dj https://youtu.be/x", "", false, E::LinksDisabled},
    {"links disabled, any site", "!dj", false, "!dj ftp://example.com", "", false, E::LinksDisabled},
    {"link then a word is a search", "!dj", true, "!dj https://youtu.be/x remix", "https://youtu.be/x remix", false, {}},
    {"links disabled, link in a search", "!dj", false, "!dj https://youtu.be/x remix", "https://youtu.be/x remix",
     false, {}},
};

TEST(ParseRequest, Table) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    auto got = parse_request(c.prefix, c.allow_urls, c.comment);
    if (c.error) {
      ASSERT_FALSE(got.has_value()) << got->text;
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << text(got.error());
      EXPECT_EQ(got->text, c.text);
      EXPECT_EQ(got->is_url, c.is_url);
      if (c.is_url) EXPECT_EQ(got->link, checked_request_link(c.text));
      else EXPECT_EQ(got->link, "");
    }
  }
}

// What yt-dlp is given for a link: its serialised form, whose host reads the same for every URL
// parser, whatever the text did to make parsers disagree.
TEST(CheckedRequestLink, TheSerialisedFormOfWhatWasChecked) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://www.youtube.com\\@127.0.0.1:8793/watch?v=x", "https://www.youtube.com/@127.0.0.1:8793/watch?v=x"},
      {"https://www.youtube.com\\\\127.0.0.1:8793/", "https://www.youtube.com//127.0.0.1:8793/"},
      {"https://www.youtube.com:443\\@127.0.0.1/", "https://www.youtube.com/@127.0.0.1/"},
      {"https://www.youtube%2Ecom/watch?v=x", "https://www.youtube.com/watch?v=x"},
      {"https://www\uFF0Eyoutube\uFF0Ecom/watch?v=x", "https://www.youtube.com/watch?v=x"},
      {"https://\uFF37\uFF37\uFF37.youtube.com/", "https://www.youtube.com/"},
      {"https://www.you\ttube.com/watch?v=x", "https://www.youtube.com/watch?v=x"},
      {"HTTPS://WWW.YOUTUBE.COM/watch?v=x", "https://www.youtube.com/watch?v=x"},
      {"https://youtu.be:443/x", "https://youtu.be/x"},
      {"https://www.youtube.com?@127.0.0.1:8793/", "https://www.youtube.com/?@127.0.0.1:8793/"},
      {"https://www.youtube.com/watch?v=x#__youtubedl_smuggle=%7B%7D", "https://www.youtube.com/watch?v=x"},
      {"https://www.youtube.com/watch?v=a b", "https://www.youtube.com/watch?v=a%20b"},
      // Refused: a user part appears once the parser has read the text its way.
      {"https://www.youtube.com\t@127.0.0.1/", std::nullopt},
      {"https://www.youtube.com\uFF3C@127.0.0.1:8793/", std::nullopt},
      {"https://www.youtube.com%40127.0.0.1:8793/", std::nullopt},
      {"https://127.0.0.1:8793\\@www.youtube.com/", std::nullopt},
      {"https://www.youtube.com\uFF0F@127.0.0.1/", std::nullopt},
  };
  for (const auto& [typed, want] : cases) {
    EXPECT_EQ(checked_request_link(typed), want) << typed;
    EXPECT_EQ(check_request_url(typed), want.has_value()) << typed;
  }
}

TEST(ParseRequest, ErrorTexts) {
  EXPECT_EQ(text(E::NotCommand), "el mensaje no es un comando");
  EXPECT_EQ(text(E::MissingQuery), "faltó la canción: escribe el comando y el nombre del tema");
  EXPECT_EQ(text(E::QueryTooLong), "la búsqueda es demasiado larga");
  EXPECT_EQ(text(E::LeadingDash), "la búsqueda no puede empezar con un guión");
  EXPECT_EQ(text(E::NotYouTube), "solo se aceptan enlaces de YouTube");
  EXPECT_EQ(text(E::LinksDisabled), "los enlaces están deshabilitados");
}

TEST(IsYoutubeHost, OnlyTheFiveHosts) {
  for (auto h : {"youtu.be", "youtube.com", "m.youtube.com", "www.youtube.com", "music.youtube.com"})
    EXPECT_TRUE(is_youtube_host(h)) << h;
  for (auto h : {"", "youtube.com.", "gaming.youtube.com", "youtube.co", "WWW.YOUTUBE.COM", "127.0.0.1"})
    EXPECT_FALSE(is_youtube_host(h)) << h;
}

}  // namespace
}  // namespace quelvo::engine
