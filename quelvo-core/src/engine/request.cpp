/*
 * Decides whether a chat comment is a song request. parse_request matches the command prefix
 * scalar by scalar without regard to case, requires white space or the end after it, then
 * normalises the rest into a query and sorts it into a search or a link. A link goes through
 * checked_request_link, which parses it as a URL, accepts only plain https on the listed YouTube
 * hosts and returns the reserialised URL without its fragment. Each refusal is a RequestParseError
 * whose Spanish text comes from text().
 */
#include "engine/request.hpp"

#include <array>

#include "text/unicode.hpp"
#include "url/url.hpp"

namespace quelvo::engine {
namespace {

constexpr char32_t ascii_lower(char32_t c) noexcept { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

// Equal scalars match at once; two ASCII scalars compare by folding A-Z only, and anything else
// compares whole lowercased UTF-8 strings, so 'É' matches 'é' through text::to_lower.
bool chars_match(char32_t a, char32_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) return ascii_lower(a) == ascii_lower(b);
  // Full mappings may be longer than one character (U+0130 lowers to two).
  std::string sa;
  std::string sb;
  text::append_utf8(sa, a);
  text::append_utf8(sb, b);
  return text::to_lower(sa) == text::to_lower(sb);
}

}  // namespace

std::string_view text(RequestParseError error) noexcept {
  switch (error) {
    case RequestParseError::NotCommand: return "el mensaje no es un comando";
    case RequestParseError::MissingQuery: return "faltó la canción: escribe el comando y el nombre del tema";
    case RequestParseError::QueryTooLong: return "la búsqueda es demasiado larga";
    case RequestParseError::LeadingDash: return "la búsqueda no puede empezar con un guión";
    case RequestParseError::NotYouTube: return "solo se aceptan enlaces de YouTube";
    case RequestParseError::LinksDisabled: return "los enlaces están deshabilitados";
  }
  return "";
}

std::expected<SongQuery, RequestParseError> parse_request(std::string_view prefix, bool allow_urls,
                                                          std::string_view comment) {
  // With no prefix the loop below would accept every comment, so an empty prefix is refused as not
  // a command.
  if (prefix.empty()) return std::unexpected(RequestParseError::NotCommand);

  // 1. The prefix, character for character.
  std::size_t pp = 0;
  std::size_t cp = 0;
  while (pp < prefix.size()) {
    // The comment ran out before the prefix did, as with prefix "!play" against "!pl".
    if (cp >= comment.size()) return std::unexpected(RequestParseError::NotCommand);
    const char32_t want = text::next_scalar(prefix, pp);
    const char32_t got = text::next_scalar(comment, cp);
    if (!chars_match(want, got)) return std::unexpected(RequestParseError::NotCommand);
  }

  // 2. The boundary: the end, or white space.
  if (cp == comment.size()) return std::unexpected(RequestParseError::MissingQuery);
  {
    std::size_t probe = cp;
    // Peeks on a copy of cp, so the white space is left for the normalisation loop to drop as
    // leading space; "!playx" fails here.
    if (!text::is_white_space(text::next_scalar(comment, probe)))
      return std::unexpected(RequestParseError::NotCommand);
  }

  // 3. Normalisation. Copying stops once the text is sure to be too long, so a huge comment
  // costs no more than a long one.
  std::string out;
  // A scalar takes at most four UTF-8 bytes, so the copy never needs more than this; a short
  // comment reserves only its own remaining bytes.
  out.reserve(std::min(comment.size() - cp, MAX_QUERY_CHARS * 4 + 8));
  std::size_t chars = 0;
  bool ends_with_space = false;
  // The limit is MAX_QUERY_CHARS + 1 so a long comment yields 122 characters: stopping at 121 with
  // a space last would leave 120 after the drop below and accept a cut-off query, while at 122 the
  // drop leaves 121, still too long.
  while (cp < comment.size() && chars <= MAX_QUERY_CHARS + 1) {
    const char32_t c = text::next_scalar(comment, cp);
    // A dropped character leaves ends_with_space as it was, so "a \x01 b" still collapses to "a
    // b".
    if (text::is_control(c) || text::is_direction_mark(c)) continue;
    if (text::is_white_space(c)) {
      // Leading white space is skipped, and each later run of it becomes one ASCII space.
      if (chars == 0 || ends_with_space) continue;
      out.push_back(' ');
      ++chars;
      ends_with_space = true;
      continue;
    }
    text::append_utf8(out, c);
    ++chars;
    ends_with_space = false;
  }
  // Runs collapse to one space, so at most one trailing space is left to remove.
  if (ends_with_space) {
    out.pop_back();
    --chars;
  }

  // 4. Length; 5. dash.
  if (chars == 0) return std::unexpected(RequestParseError::MissingQuery);
  if (chars > MAX_QUERY_CHARS) return std::unexpected(RequestParseError::QueryTooLong);
  // out is non-empty here because chars is at least 1.
  if (out.front() == '-') return std::unexpected(RequestParseError::LeadingDash);

  // 6. Search or link.
  if (out.find(' ') == std::string::npos && out.find("://") != std::string::npos) {
    if (!allow_urls) return std::unexpected(RequestParseError::LinksDisabled);
    auto link = checked_request_link(out);
    if (!link) return std::unexpected(RequestParseError::NotYouTube);
    // text keeps what the viewer wrote, for notices; link carries the reserialised URL.
    return SongQuery{std::move(out), true, std::move(*link)};
  }
  return SongQuery{std::move(out), false};
}

bool check_request_url(std::string_view text) { return checked_request_link(text).has_value(); }

std::optional<std::string> checked_request_link(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  // The parsed copy is edited in place; only its serialisation leaves the function.
  url::Url& u = *parsed;
  if (u.scheme != "https") return std::nullopt;
  if (!u.username.empty() || !u.password.empty()) return std::nullopt;
  if (u.port.has_value()) return std::nullopt;
  if (!u.host || !is_youtube_host(u.host->text)) return std::nullopt;
  // Clearing the fragment before href() keeps it out of the returned link.
  u.fragment.reset();
  return u.href();
}

bool is_youtube_host(std::string_view host) noexcept {
  static constexpr std::array<std::string_view, 5> HOSTS = {
      "youtu.be", "youtube.com", "m.youtube.com", "www.youtube.com", "music.youtube.com"};
  // Exact comparison only, so any other subdomain of these hosts is refused.
  for (auto h : HOSTS)
    if (host == h) return true;
  return false;
}

}  // namespace quelvo::engine
