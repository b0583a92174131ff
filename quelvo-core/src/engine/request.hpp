#pragma once
// Chat command parsing: whether a chat comment is a song request and what it asks for.
// Pure functions with no state; any thread may call them (the engine thread does).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quelvo::engine {

// The longest request text, in characters (Unicode scalar values).
inline constexpr std::size_t MAX_QUERY_CHARS = 120;

// What a request asks for: the normalised text (1 to MAX_QUERY_CHARS characters, no control
// characters or direction marks, single spaces, none at either end, not starting with "-"),
// and whether that text is a checked YouTube link.
struct SongQuery {
  std::string text;
  bool is_url = false;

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

// True when the (already normalised) host is exactly one of YouTube's five hosts.
bool is_youtube_host(std::string_view host) noexcept;

}  // namespace quelvo::engine
