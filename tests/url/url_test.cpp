#include "url/url.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quelvo::url {
namespace {

// The addresses the rest of the program depends on: the relay address, YouTube links, credentials.
TEST(Parse, AddressesTheProgramReliesOn) {
  struct Case {
    std::string_view input;
    std::string_view href, scheme, username, password, hostname;
    HostKind kind;
    std::optional<std::uint16_t> port;
    std::string_view path_and_query;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:21213/", "ws://127.0.0.1:21213/", "ws", "", "", "127.0.0.1", HostKind::Ipv4, 21213, "/"},
      {"ws://localhost:80", "ws://localhost/", "ws", "", "", "localhost", HostKind::Domain, std::nullopt, "/"},
      {"WSS://Relay.Example:443/chat?x=1", "wss://relay.example/chat?x=1", "wss", "", "", "relay.example",
       HostKind::Domain, std::nullopt, "/chat?x=1"},
      {"https://www.YouTube.com:443/watch?v=x", "https://www.youtube.com/watch?v=x", "https", "", "",
       "www.youtube.com", HostKind::Domain, std::nullopt, "/watch?v=x"},
      {"https://youtu.be:8443/abc", "https://youtu.be:8443/abc", "https", "", "", "youtu.be", HostKind::Domain, 8443,
       "/abc"},
      {"https://user:pass@youtube.com/", "https://user:pass@youtube.com/", "https", "user", "pass", "youtube.com",
       HostKind::Domain, std::nullopt, "/"},
      {"https://user@youtube.com/", "https://user@youtube.com/", "https", "user", "", "youtube.com", HostKind::Domain,
       std::nullopt, "/"},
      {"https://:secret@youtube.com/", "https://:secret@youtube.com/", "https", "", "secret", "youtube.com",
       HostKind::Domain, std::nullopt, "/"},
      {" \t ws://127.0.0.1:21213/ \n", "ws://127.0.0.1:21213/", "ws", "", "", "127.0.0.1", HostKind::Ipv4, 21213, "/"},
      {"ws://[::1]:21213", "ws://[::1]:21213/", "ws", "", "", "[::1]", HostKind::Ipv6, 21213, "/"},
      {"https://0x7f.1/", "https://127.0.0.1/", "https", "", "", "127.0.0.1", HostKind::Ipv4, std::nullopt, "/"},
      {"https://Bücher.de/", "https://xn--bcher-kva.de/", "https", "", "", "xn--bcher-kva.de", HostKind::Domain,
       std::nullopt, "/"},
      {"foo://Host/x y", "foo://Host/x%20y", "foo", "", "", "Host", HostKind::Opaque, std::nullopt, "/x%20y"},
      {"file:///tmp/a", "file:///tmp/a", "file", "", "", "", HostKind::Empty, std::nullopt, "/tmp/a"},
      // Bytes that are not UTF-8 read as U+FFFD, which the path percent-encodes.
      {"https://example.com/\xff\xfe?\x80", "https://example.com/%EF%BF%BD%EF%BF%BD?%EF%BF%BD", "https", "", "",
       "example.com", HostKind::Domain, std::nullopt, "/%EF%BF%BD%EF%BF%BD?%EF%BF%BD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << url_error_text(url.error());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->username, c.username);
    EXPECT_EQ(url->password, c.password);
    ASSERT_TRUE(url->host.has_value());
    EXPECT_EQ(url->host->kind, c.kind);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->pathname() + url->search(), c.path_and_query);
    // Serialising and parsing again gives the same URL.
    const auto again = parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *url);
  }
}

TEST(Parse, RefusesWhatIsNoAbsoluteUrl) {
  const std::pair<std::string_view, UrlError> cases[] = {
      {"", UrlError::MissingScheme},
      {"   ", UrlError::MissingScheme},
      {"127.0.0.1:21213", UrlError::MissingScheme},  // "127.0.0.1" is no scheme
      {"/watch?v=x", UrlError::MissingScheme},
      {"ws://", UrlError::MissingHost},
      {"https://user@/", UrlError::MissingHost},
      {"ws://127.0.0.1:65536/", UrlError::InvalidPort},
      {"ws://127.0.0.1:21a/", UrlError::InvalidPort},
      {"ws://127.0.0.256/", UrlError::InvalidIpv4},
      {"ws://[::1/", UrlError::InvalidIpv6},
      {"ws://[1:2:3:4:5:6:7:8:9]/", UrlError::InvalidIpv6},
      {"https://exa mple.com/", UrlError::ForbiddenHostCodePoint},
      {"https://exa%25mple.com/", UrlError::ForbiddenHostCodePoint},
      {"https://\xff" "example.com/", UrlError::InvalidDomain},
      {"https://xn--a.\xc3\x9f/", UrlError::InvalidDomain},
  };
  for (const auto& [input, error] : cases) {
    const auto url = parse(input);
    ASSERT_FALSE(url.has_value()) << input << " gave " << url->href();
    EXPECT_EQ(url.error(), error) << input;
    EXPECT_FALSE(url_error_text(url.error()).empty());
  }
}

TEST(Parse, ResolvesReferencesAgainstABase) {
  const auto base = parse("https://www.youtube.com/watch/list?v=1#t");
  ASSERT_TRUE(base.has_value());
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"other", "https://www.youtube.com/watch/other"},
      {"../x?y", "https://www.youtube.com/x?y"},
      {"?v=2", "https://www.youtube.com/watch/list?v=2"},
      {"#u", "https://www.youtube.com/watch/list?v=1#u"},
      {"//youtu.be/abc", "https://youtu.be/abc"},
      {"ws://h/", "ws://h/"},
  };
  for (const auto& [input, href] : cases) {
    const auto url = parse(input, &*base);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(DefaultPort, KnowsTheSpecialSchemes) {
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("WS"), std::nullopt);  // schemes are compared after lower-casing
}

TEST(DomainToAscii, AppliesTheStrictRulesOnlyWhenAsked) {
  EXPECT_EQ(domain_to_ascii("Bücher.DE"), "xn--bcher-kva.de");
  EXPECT_EQ(domain_to_ascii("a_b.example"), "a_b.example");
  EXPECT_FALSE(domain_to_ascii("a_b.example", true).has_value());
  const std::string long_label(64, 'a');
  EXPECT_EQ(domain_to_ascii(long_label + ".example"), long_label + ".example");
  EXPECT_FALSE(domain_to_ascii(long_label + ".example", true).has_value());
  EXPECT_FALSE(domain_to_ascii("").has_value());
  EXPECT_FALSE(domain_to_ascii("\xff").has_value());
}

// Whatever the bytes, parsing gives a value or an error, and a parsed URL parses again to itself.
TEST(Parse, SurvivesArbitraryBytes) {
  static constexpr std::string_view PIECES[] = {
      "ws:", "https:", "file:", "foo:", "//", "/", "\\", "@", ":", "[", "]", "::", "1", "0x", ".", "..", "%2e",
      "%", "%zz", "%ff", "?", "#", " ", "\t", "a", "Z", "C|", "\xc3\x9f", "\xe2\x80\x8d", "\xff", "\xe2\x82",
      "xn--", "\x00", "\x7f", "99999999999", "\xd9\x8a", "\xef\xbc\x8e",
  };
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(PIECES) - 1), count(0, 12);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto base = parse("https://user:pw@example.com:8080/a/b?q#f");
  ASSERT_TRUE(base.has_value());
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    for (std::size_t n = count(rng); n > 0; --n) {
      if (n % 5 == 0) input += static_cast<char>(byte(rng));
      else input += PIECES[pick(rng)];
    }
    for (const Url* b : {static_cast<const Url*>(nullptr), &*base}) {
      const auto url = parse(input, b);
      if (!url) continue;
      const auto again = parse(url->href());
      ASSERT_TRUE(again.has_value()) << "input \"" << input << "\" gave \"" << url->href() << "\"";
      EXPECT_EQ(again->href(), url->href()) << input;
    }
  }
}

}  // namespace
}  // namespace quelvo::url
