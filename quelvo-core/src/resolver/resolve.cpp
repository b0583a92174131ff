#include "resolver/resolve.hpp"

#include "resolver/run_folder.hpp"

#include <new>
#include <system_error>

#include <boost/system/system_error.hpp>
#include <fmt/format.h>

namespace quelvo::resolver {
namespace {

// YouTube's search address, and the filter parameter (itself percent-encoded once more) that
// keeps only videos, as yt-dlp's "ytsearch" asks.
constexpr std::string_view SEARCH_ADDRESS = "https://www.youtube.com/results?search_query=";
constexpr std::string_view SEARCH_VIDEOS_ONLY = "&sp=EgIQAQ%253D%253D";

std::expected<RawTrack, ResolveError> read_line(std::optional<std::string_view> line) { return parse_raw_track(*line); }

// The error of a run that ended with a non-zero exit code.
ResolveError failed_run(const YtdlpResolver& resolver, const RunOutput& run) {
  return classify_failure(run.std_err, resolver.max_download_mb, resolver.cache.dir.string());
}

}  // namespace

std::string target_of(const TrackRequest& request) {
  if (request.is_url) return request.text;
  if (!request.text.starts_with("//")) return "ytsearch1:" + request.text;
  // After "ytsearch1:", a leading "//" opens a URL's authority: yt-dlp's first extractor
  // hands the target to Python's URL parser, which raises on texts such as "//[remix] x" or
  // full-width signs, and yt-dlp ends with a traceback before any search. Such a text goes as
  // YouTube's own search address instead: percent-encoded, it parses as a plain URL, and the
  // search-address extractor decodes it back to the same text, with the videos-only filter
  // that "ytsearch" sends.
  std::string target(SEARCH_ADDRESS);
  for (const unsigned char c : request.text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) target += static_cast<char>(c);
    else target += fmt::format("%{:02X}", c);
  }
  return target + std::string(SEARCH_VIDEOS_ONLY);
}

std::vector<std::string> download_args(const YtdlpResolver& resolver, const std::string& target,
                                       const std::filesystem::path& folder) {
  return {
      "--ignore-config",
      "--no-warnings",
      "--no-color",
      "--no-playlist",
      // "--no-playlist" only picks the video of a link that names a video and a list; a list,
      // a channel or a search address would otherwise download every entry.
      "--playlist-items",
      "1",
      "--no-mtime",
      "--no-progress",
      "--retries",
      "3",
      "--socket-timeout",
      "10",
      "-f",
      std::string(FORMAT_SELECTOR),
      "--max-filesize",
      fmt::format("{}M", resolver.max_download_mb),
      "--match-filters",
      fmt::format("!is_live & duration<{}.5", resolver.max_track_seconds),
      "--print",
      fmt::format("pre_process:{}{}", META_PREFIX, TRACK_TEMPLATE),
      "--print",
      fmt::format("before_dl:{}{}", FMT_PREFIX, TRACK_TEMPLATE),
      "--no-simulate",
      "-P",
      folder.string(),
      "-o",
      "%(id)s.%(ext)s",
      "--",
      target,
  };
}

std::vector<std::string> probe_args(const std::string& target) {
  return {
      "--ignore-config",
      "--no-warnings",
      "--no-color",
      "--no-playlist",
      "--playlist-items",
      "1",
      "--skip-download",
      "--socket-timeout",
      "10",
      "-f",
      std::string(FORMAT_SELECTOR),
      "--print",
      std::string(TRACK_TEMPLATE),
      "--",
      target,
  };
}

std::expected<ResolvedTrack, ResolveError> build_resolved_track(const RawTrack& raw, std::chrono::seconds duration) {
  if (!is_acceptable_video_id(raw.id)) return std::unexpected(ResolveError::of(ResolveErrorKind::BadOutput));
  ResolvedTrack track;
  track.id = raw.id;
  track.title = raw.title;
  track.uploader = raw.uploader;
  track.duration = duration;
  track.size_bytes = raw.known_size();
  return track;
}

std::expected<ResolvedTrack, ResolveError> check_probe_metadata(const RawTrack& raw, const YtdlpResolver& resolver) {
  if (auto live = check_not_live(raw); !live) return std::unexpected(live.error());
  if (auto audio = check_format_audio(raw); !audio) return std::unexpected(audio.error());
  auto secs = check_duration(raw, resolver.max_track_seconds);
  if (!secs) return std::unexpected(secs.error());
  if (auto size = check_size(raw, resolver.max_download_mb); !size) return std::unexpected(size.error());
  return build_resolved_track(raw, std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*secs)));
}

std::expected<void, ResolveError> check_held_track(const ResolvedTrack& track, const YtdlpResolver& resolver) {
  const auto secs = static_cast<std::uint64_t>(track.duration.count());
  if (secs > resolver.max_track_seconds)
    return std::unexpected(ResolveError::too_long(secs, resolver.max_track_seconds));
  const std::uint64_t limit = download_byte_limit(resolver.max_download_mb);
  if (track.size_bytes) {
    if (*track.size_bytes > limit) return std::unexpected(ResolveError::too_big(*track.size_bytes >> 20, resolver.max_download_mb));
    return {};
  }
  std::error_code ec;
  const auto on_disk = std::filesystem::file_size(track.path, ec);
  if (!ec && on_disk > limit) return std::unexpected(ResolveError::exceeded_max_filesize(resolver.max_download_mb));
  return {};
}

boost::asio::awaitable<std::expected<RunOutput, ResolveError>> YtdlpResolver::run_ytdlp(
    std::vector<std::string> args, std::chrono::steady_clock::duration limit, ResolveError on_timeout) const {
  co_return co_await run_program(ytdlp_program, std::move(args), limit, std::move(on_timeout));
}

boost::asio::awaitable<std::expected<ResolvedTrack, ResolveError>> YtdlpResolver::resolve(TrackRequest request) const {
  using Result = std::expected<ResolvedTrack, ResolveError>;
  std::error_code ec;
  std::filesystem::create_directories(cache.dir, ec);
  if (ec) co_return Result(std::unexpect, ResolveError::cache_failure(ec, cache.dir.string()));

  // The run writes into a folder of its own, removed (with whatever the run left in it) when
  // `folder` goes, however the resolution ends.
  auto folder = RunFolder::create(cache.dir);
  if (!folder) co_return Result(std::unexpect, ResolveError::cache_failure(folder.error(), cache.dir.string()));
  const AudioCache run_files{folder->path()};

  auto run = co_await run_ytdlp(download_args(*this, target_of(request), folder->path()), limits.download,
                                ResolveError::of(ResolveErrorKind::DownloadTimeout));
  if (!run) co_return Result(std::unexpect, std::move(run.error()));

  const auto meta_line = find_prefixed_line(run->std_out, META_PREFIX);
  if (!meta_line) {
    if (run->status != 0) co_return Result(std::unexpect, failed_run(*this, *run));
    co_return Result(std::unexpect, co_await probe_metadata(std::move(request)));
  }
  auto meta = read_line(meta_line);
  if (!meta) co_return Result(std::unexpect, meta.error());
  if (auto live = check_not_live(*meta); !live) co_return Result(std::unexpect, live.error());
  auto secs = check_duration(*meta, max_track_seconds);
  if (!secs) co_return Result(std::unexpect, secs.error());

  // Files of the id are deleted only from the run's own folder: a finished file of the same
  // video in the cache folder may be queued or playing for another request.
  const auto fmt_line = find_prefixed_line(run->std_out, FMT_PREFIX);
  if (!fmt_line) {
    run_files.remove_id_files(meta->id);
    if (run->status != 0) co_return Result(std::unexpect, failed_run(*this, *run));
    co_return Result(std::unexpect, ResolveError::of(ResolveErrorKind::NoAudio));
  }
  auto format = read_line(fmt_line);
  if (!format) co_return Result(std::unexpect, format.error());
  if (auto audio = check_format_audio(*format); !audio) co_return Result(std::unexpect, audio.error());
  if (auto size = check_size(*format, max_download_mb); !size) co_return Result(std::unexpect, size.error());

  auto track = build_resolved_track(*meta, std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*secs)));
  if (!track) co_return Result(std::unexpect, track.error());

  if (run->status != 0) {
    run_files.remove_id_files(track->id);
    co_return Result(std::unexpect, failed_run(*this, *run));
  }
  if (says_larger_than_max_filesize(run->std_out, run->std_err)) {
    run_files.remove_id_files(track->id);
    co_return Result(std::unexpect, ResolveError::exceeded_max_filesize(max_download_mb));
  }
  auto file = run_files.find_downloaded_file(track->id);
  if (!file) {
    run_files.remove_id_files(track->id);
    co_return Result(std::unexpect, ResolveError::of(ResolveErrorKind::NoFile));
  }
  auto moved = folder->move_into(*file, cache.dir);
  if (!moved) {
    // A link is no file of the run's own: it is not moved.
    if (moved.error() == std::errc::invalid_argument) co_return Result(std::unexpect, ResolveError::of(ResolveErrorKind::NoFile));
    co_return Result(std::unexpect, ResolveError::cache_failure(moved.error(), cache.dir.string()));
  }
  track->path = std::move(*moved);
  track->size_bytes = format->known_size();
  if (!track->size_bytes) track->size_bytes = meta->known_size();
  co_return Result(std::move(*track));
}

boost::asio::awaitable<ResolveError> YtdlpResolver::probe_metadata(TrackRequest request) const {
  auto run = co_await run_ytdlp(probe_args(target_of(request)), limits.probe,
                                ResolveError::of(ResolveErrorKind::SearchTimeout));
  if (!run) co_return std::move(run.error());

  std::optional<std::string_view> first;
  std::string_view rest = run->std_out;
  while (!rest.empty() && !first) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white(line);
    if (!line.empty()) first = line;
  }
  if (!first) {
    if (run->status != 0) co_return failed_run(*this, *run);
    co_return ResolveError::of(ResolveErrorKind::NoResults);
  }
  auto raw = parse_raw_track(*first);
  if (!raw) co_return raw.error();
  auto checked = check_probe_metadata(*raw, *this);
  if (!checked) co_return checked.error();
  co_return ResolveError::of(ResolveErrorKind::NoResults);
}

boost::asio::awaitable<void> resolve_request(YtdlpResolver resolver, TrackRequest request,
                                             sync::Sender<ResolveOutcome> outcomes, std::uint64_t id) {
  // The task is detached: an exception would end it without an outcome, and the request would
  // hold its resolving slot for ever.
  std::expected<ResolvedTrack, ResolveError> result = std::unexpected(ResolveError::of(ResolveErrorKind::Io));
  try {
    result = co_await resolver.resolve(std::move(request));
  } catch (const std::system_error& e) {
    result = std::unexpected(ResolveError::io_error(e.code()));
  } catch (const boost::system::system_error& e) {
    result = std::unexpected(ResolveError::io_error(e.code()));
  } catch (const std::bad_alloc&) {
    result = std::unexpected(ResolveError::io_error(std::make_error_code(std::errc::not_enough_memory)));
  } catch (...) {
    result = std::unexpected(ResolveError::io_error(std::make_error_code(std::errc::io_error)));
  }
  try {
    outcomes.send(ResolveOutcome{id, std::move(result)});
  } catch (...) {
    // Out of memory while queueing: nothing is left to tell the engine with.
  }
}

}  // namespace quelvo::resolver
