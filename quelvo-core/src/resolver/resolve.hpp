#pragma once
// Track resolution: one accepted request becomes one audio file in the cache folder, or one
// ResolveError.
//
// The engine builds a YtdlpResolver from the configuration and moves a copy into each resolve
// task (`resolve_request`, spawned on the engine's runtime); tasks share nothing but the cache
// folder, and the outcome channel, to which each sends once. Each download run writes into a
// folder of its own inside the cache folder (see run_folder.hpp) and only a successful one
// puts a file into the cache folder, by moving its finished file there; so several tasks may
// resolve the same video at once, and none deletes a file that another one gave the engine. Every task sends exactly one outcome, whatever happens (a failure
// that no step foresaw is `Io`), except when it is dropped before its end (its runtime gone),
// which kills its yt-dlp child and sends nothing.
//
// The request is given as a `TrackRequest` (its normalised text and whether it is a link)
// rather than the engine's SongQuery, so that this module does not depend on the engine; the
// engine converts. Likewise the outcome carries the request's number as a plain integer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "resolver/cache.hpp"
#include "resolver/raw_track.hpp"
#include "resolver/resolve_error.hpp"
#include "resolver/runner.hpp"
#include "sync/channel.hpp"

namespace quelvo::resolver {

inline constexpr std::string_view FORMAT_SELECTOR =
    "bestaudio[ext=m4a]/bestaudio[acodec^=mp4a]/bestaudio[ext=mp3]/bestaudio[acodec=vorbis]";

// What a request asks for: a link, or a search text for yt-dlp's first YouTube hit.
struct TrackRequest {
  std::string text;
  bool is_url = false;
};

// The time limits of the three kinds of run. The shipped values are the defaults; tests pass
// shorter ones.
struct RunLimits {
  std::chrono::steady_clock::duration version = VERSION_TIMEOUT;
  std::chrono::steady_clock::duration probe = PROBE_TIMEOUT;
  std::chrono::steady_clock::duration download = DOWNLOAD_TIMEOUT;
};

// A downloaded track.
struct ResolvedTrack {
  std::filesystem::path path;  // the cache folder joined with the file's name
  std::string id;              // yt-dlp's video id (1 to 16 of A-Z a-z 0-9 - _)
  std::string title;           // may be empty
  std::string uploader;        // may be empty
  std::chrono::seconds duration{0};  // 1 s to max_track_seconds
  std::optional<std::uint64_t> size_bytes;

  friend bool operator==(const ResolvedTrack&, const ResolvedTrack&) = default;
};

// The one message of a resolve task to the engine.
struct ResolveOutcome {
  std::uint64_t id = 0;  // the request's number (the engine's RequestId value)
  std::expected<ResolvedTrack, ResolveError> result;
};

// Everything a resolution needs; a plain value, copied into each task. Its coroutines read
// only the object's fields, which must stay alive (and unchanged) until they end.
struct YtdlpResolver {
  std::string ytdlp_program = "yt-dlp";  // a path, or the bare name looked up in PATH
  std::uint64_t max_track_seconds = 600;
  std::uint64_t max_download_mb = 60;  // 1 MB = 1,048,576 bytes
  AudioCache cache;
  RunLimits limits;

  // One run of `ytdlp_program` (see run_program).
  boost::asio::awaitable<std::expected<RunOutput, ResolveError>> run_ytdlp(
      std::vector<std::string> args, std::chrono::steady_clock::duration limit, ResolveError on_timeout) const;

  // Searches, vets and downloads the request's audio.
  boost::asio::awaitable<std::expected<ResolvedTrack, ResolveError>> resolve(TrackRequest request) const;

  // Why a clean download run printed no metadata: a run without download whose one line is
  // judged like a track; a track that passes gives `NoResults`.
  boost::asio::awaitable<ResolveError> probe_metadata(TrackRequest request) const;

  // yt-dlp's version text ("--version", trimmed), or YtdlpMissing, Io, NotResponding,
  // YtdlpFailed (non-zero exit) or BadOutput (nothing printed). Defined with the location.
  boost::asio::awaitable<std::expected<std::string, ResolveError>> ytdlp_version() const;
};

// The last argument of both runs: the link itself, or "ytsearch1:" and the search text; a
// search text that begins with "//" goes as YouTube's search address for that text.
std::string target_of(const TrackRequest& request);

// The 29 arguments of the download run, which writes into `folder` (the run's own folder
// inside the cache folder); the target always follows "--". Both runs take one entry at most,
// whatever the target names.
std::vector<std::string> download_args(const YtdlpResolver& resolver, const std::string& target,
                                       const std::filesystem::path& folder);
// The 15 arguments of the metadata probe; the target always follows "--".
std::vector<std::string> probe_args(const std::string& target);

// The track (without a path) from an accepted id, or `BadOutput`.
std::expected<ResolvedTrack, ResolveError> build_resolved_track(const RawTrack& raw, std::chrono::seconds duration);

// The probe's checks in order: live, audio, duration, size, id.
std::expected<ResolvedTrack, ResolveError> check_probe_metadata(const RawTrack& raw, const YtdlpResolver& resolver);

// The checks that a track downloaded earlier must pass again when it answers another request
// for the same text, under the resolver's current limits, as a fresh run would judge it:
// `TooLong` past the maximum duration; `TooBig` for a known size above the byte limit; without
// a known size, `ExceededMaxFilesize` for a file on disk above it (yt-dlp's own limit). The
// track was found not live when it was resolved. Reads the file's size (one stat).
std::expected<void, ResolveError> check_held_track(const ResolvedTrack& track, const YtdlpResolver& resolver);

// The body of a resolve task: resolves and sends one outcome (dropped silently when the engine
// is gone). Logs nothing itself.
boost::asio::awaitable<void> resolve_request(YtdlpResolver resolver, TrackRequest request,
                                             sync::Sender<ResolveOutcome> outcomes, std::uint64_t id);

}  // namespace quelvo::resolver
