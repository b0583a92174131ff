#pragma once
// Chat command parsing: whether a chat comment is a song request and what it asks for.
// Pure functions with no state; any thread may call them (the engine thread does).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo::engine {

// The longest request text, in characters (Unicode scalar values).
inline constexpr std::size_t MAX_QUERY_CHARS = 120;

// What a request asks for: the normalised text (1 to MAX_QUERY_CHARS characters, no control
// characters or direction marks, single spaces, none at either end, not starting with "-"),
// and whether that text is a checked YouTube link.
//
// For a link, `link` is what yt-dlp is given: the URL that was checked, as the URL parser
// serialises it. Never the text itself: other URL parsers (yt-dlp's among them) read some texts
// differently ("https://www.youtube.com\@127.0.0.1:8793/" is YouTube for the URL Standard but
// a local address for Python), so only the serialised form, whose host no parser can misread,
// leaves the program. Notices keep showing `text`.
struct SongQuery {
  std::string text;
  bool is_url = false;
  std::string link{};  // empty for a search

  friend bool operator==(const SongQuery&, const SongQuery&) = default;
  friend auto operator<=>(const SongQuery&, const SongQuery&) = default;
};

// Why a comment is not a usable request.
enum class RequestParseError : std::uint8_t {
  NotCommand = 0,
  MissingQuery = 1,
  QueryTooLong = 2,
  LeadingDash = 3,
  NotYouTube = 4,
  LinksDisabled = 5,
};

// The Spanish text of each error.
std::string_view text(RequestParseError error) noexcept;

// Parses a chat comment against the command prefix (compared without regard to case).
std::expected<SongQuery, RequestParseError> parse_request(std::string_view prefix, bool allow_urls,
                                                          std::string_view comment);

// True for an https link to a YouTube host with no user name, password or port.
bool check_request_url(std::string_view text);

// The link to fetch for a text that passes `check_request_url`: the parsed URL serialised,
// without its fragment (never sent to a server, and yt-dlp would read instructions from a
// "#__youtubedl_smuggle" fragment); none for any other text.
std::optional<std::string> checked_request_link(std::string_view text);

// True when the (already normalised) host is exactly one of YouTube's five hosts.
bool is_youtube_host(std::string_view host) noexcept;

}  // namespace quelvo::engine
