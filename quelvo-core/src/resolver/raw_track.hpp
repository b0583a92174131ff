#pragma once
// Reading yt-dlp's answers and judging a track: the JSON record that yt-dlp prints through
// TRACK_TEMPLATE, the line finder for the prefixed lines of a download run, the classifier of
// a failed run's standard error, and the live, duration, audio and size tests.
// Pure functions (two of them log at DEBUG); any thread may call them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "resolver/resolve_error.hpp"

namespace quelvo::resolver {

// The print template: the listed fields of the video as one JSON object on one line.
inline constexpr std::string_view TRACK_TEMPLATE =
    "%(.{id,title,duration,uploader,is_live,live_status,ext,acodec,filesize,filesize_approx})j";

inline constexpr std::string_view META_PREFIX = "META ";
inline constexpr std::string_view FMT_PREFIX = "FMT ";

// What yt-dlp says when a download passes "--max-filesize".
inline constexpr std::string_view MAX_FILESIZE_PHRASE = "larger than max-filesize";

// One JSON object as yt-dlp prints it; absent keys leave the defaults.
struct RawTrack {
  std::string id;
  std::string title;
  std::string uploader;
  std::optional<double> duration;  // seconds
  std::optional<bool> is_live;
  std::optional<std::string> live_status;
  std::optional<std::string> acodec;
  std::optional<std::uint64_t> filesize;  // bytes
  std::optional<std::uint64_t> filesize_approx;

  // `filesize`, else `filesize_approx`.
  std::optional<std::uint64_t> known_size() const noexcept { return filesize ? filesize : filesize_approx; }
};

// Exactly one JSON object (white space around it allowed); keys outside the record are skipped,
// a key of the record given twice or with a wrong type makes the text unreadable: `BadOutput`,
// with a DEBUG event that carries the reader's error.
std::expected<RawTrack, ResolveError> parse_raw_track(std::string_view text);

// The rest of the first line (split at line feeds, trimmed of white space) that begins with
// `prefix` and has something after it; none when no line qualifies.
std::optional<std::string_view> find_prefixed_line(std::string_view text, std::string_view prefix);

// Whether yt-dlp itself said MAX_FILESIZE_PHRASE (exact case): anywhere on its standard error,
// or on a line of its standard output other than the META and FMT lines, which carry the
// video's own texts (a title may say anything). Under "--print" yt-dlp is quiet and says it
// nowhere; a verbose or a differently built one may.
bool says_larger_than_max_filesize(std::string_view std_out, std::string_view std_err) noexcept;

// The error of a run that ended with a non-zero exit code, from its standard error:
// `NoAudio`, `ExceededMaxFilesize`, `CacheUnwritable` when yt-dlp names a system error of
// writing into `cache_folder` ("[Errno 28] No space left on device" and the like, see
// `reported_system_error`), or (with a DEBUG event holding the text) `YtdlpFailed`.
ResolveError classify_failure(std::string_view std_err, std::uint64_t max_download_mb, std::string_view cache_folder);

// The system error that yt-dlp reports as Python shows an OSError, "[Errno N] text" or
// "[Errno N] text: 'path'", when it is one of a full disk or quota (28, 122), a denied write
// (13, 1) or a read-only file system (30) and the path, when it names one, lies in
// `cache_folder`: a failure of the cache folder, not of the song.
std::optional<std::error_code> reported_system_error(std::string_view std_err, std::string_view cache_folder);

// The duration in whole seconds (halves away from zero), or `UnknownDuration` / `TooLong`.
std::expected<std::uint64_t, ResolveError> check_duration(const RawTrack& track, std::uint64_t max_track_seconds);

// `NoAudio` when `acodec` is absent, empty or exactly "none".
std::expected<void, ResolveError> check_format_audio(const RawTrack& track);

// `IsLive` for a live, announced or finished live stream.
std::expected<void, ResolveError> check_not_live(const RawTrack& track);

// `max_download_mb` × 1,048,576, saturated at 2^64 − 1.
std::uint64_t download_byte_limit(std::uint64_t max_download_mb) noexcept;

// `TooBig` when the known size is above the byte limit; passes when the size is unknown.
std::expected<void, ResolveError> check_size(const RawTrack& track, std::uint64_t max_download_mb);

// The text without Unicode white space at either end.
std::string_view trim_white(std::string_view text) noexcept;

}  // namespace quelvo::resolver
