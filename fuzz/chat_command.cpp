// Chat command parsing and the link check. The first byte holds the flags (bit 0: links
// allowed; bit 1: the prefix is the text up to the first line feed, else "!dj"); the rest is
// the comment. A request's text always keeps its promises: 1 to 120 characters, well-formed
// UTF-8, no control characters, direction marks or other white space than single inner
// spaces, no leading "-"; a link is a checked YouTube link; the prefix followed by a space
// always reads as a command; case in an ASCII prefix makes no difference. The link handed on
// for a checked link is its serialised form, which names the same host to any URL parser.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/request.hpp"
#include "support.hpp"
#include "text/unicode.hpp"
#include "url/url.hpp"

namespace engine = quelvo::engine;
namespace text = quelvo::text;

namespace {

using Parsed = std::expected<engine::SongQuery, engine::RequestParseError>;

void check_query(const Parsed& parsed, bool allow_urls) {
  if (!parsed) {
    FUZZ_CHECK(!engine::text(parsed.error()).empty());
    if (parsed.error() == engine::RequestParseError::LinksDisabled) FUZZ_CHECK(!allow_urls);
    return;
  }
  const std::string& t = parsed->text;
  FUZZ_CHECK(text::is_valid_utf8(t));
  const std::size_t chars = text::scalar_count(t);
  FUZZ_CHECK(chars >= 1 && chars <= engine::MAX_QUERY_CHARS);
  FUZZ_CHECK(t.front() != '-' && t.front() != ' ' && t.back() != ' ');
  FUZZ_CHECK(t.find("  ") == std::string::npos);
  for (std::size_t pos = 0; pos < t.size();) {
    const char32_t c = text::next_scalar(t, pos);
    FUZZ_CHECK(!text::is_control(c) && !text::is_direction_mark(c));
    FUZZ_CHECK(c == U' ' || !text::is_white_space(c));
  }
  const bool one_word = t.find(' ') == std::string::npos;
  const bool has_scheme_mark = t.find("://") != std::string::npos;
  FUZZ_CHECK(parsed->is_url == (one_word && has_scheme_mark));
  if (parsed->is_url) {
    FUZZ_CHECK(allow_urls);
    FUZZ_CHECK(engine::check_request_url(t));
    FUZZ_CHECK(engine::checked_request_link(t) == parsed->link);
  } else {
    FUZZ_CHECK(parsed->link.empty());
  }
}

void check_link(std::string_view candidate) {
  if (!engine::check_request_url(candidate)) return;
  auto u = quelvo::url::parse(candidate);
  FUZZ_CHECK(u.has_value());
  FUZZ_CHECK(u->scheme == "https" && u->username.empty() && u->password.empty() && !u->port);
  FUZZ_CHECK(u->host && engine::is_youtube_host(u->host->text));
  // The serialised link passes the same check.
  FUZZ_CHECK(engine::check_request_url(u->href()));

  // What yt-dlp is given: the checked host right after the scheme, so that no other URL parser
  // can read another host from it; printable ASCII; no fragment; stable.
  auto link = engine::checked_request_link(candidate);
  FUZZ_CHECK(link.has_value());
  FUZZ_CHECK(link->starts_with("https://" + u->host->text + "/"));
  FUZZ_CHECK(link->find('#') == std::string::npos);
  for (unsigned char c : *link) FUZZ_CHECK(c > 0x20 && c < 0x7F);
  FUZZ_CHECK(engine::checked_request_link(*link) == link);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quelvo::fuzz::Bytes bytes(data, size);
  const std::uint8_t flags = bytes.byte();
  const bool allow_urls = flags & 1;
  std::string_view rest = bytes.rest();
  std::string_view prefix = "!dj";
  if (flags & 2) {
    const auto lf = rest.find('\n');
    prefix = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
  }
  const std::string_view comment = rest;

  const Parsed parsed = engine::parse_request(prefix, allow_urls, comment);
  check_query(parsed, allow_urls);
  FUZZ_CHECK(engine::parse_request(prefix, allow_urls, comment) == parsed);
  if (prefix.empty()) FUZZ_CHECK(!parsed && parsed.error() == engine::RequestParseError::NotCommand);

  // The prefix itself, then a space: a command, whatever follows.
  if (!prefix.empty()) {
    const std::string command = std::string(prefix) + " " + std::string(comment);
    const Parsed as_command = engine::parse_request(prefix, allow_urls, command);
    check_query(as_command, allow_urls);
    FUZZ_CHECK(as_command || as_command.error() != engine::RequestParseError::NotCommand);
    if (is_ascii(prefix)) {
      const Parsed shouted = engine::parse_request(prefix, allow_urls, ascii_upper(prefix) + " " + std::string(comment));
      FUZZ_CHECK(shouted == as_command);
    }
  }

  check_link(comment);
  (void)engine::is_youtube_host(comment);
  return 0;
}
