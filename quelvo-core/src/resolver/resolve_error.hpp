#pragma once
// ResolveError: every way in which running yt-dlp, searching, vetting or downloading a request
// can fail, each with its one Spanish text for the streamer. A plain value: any thread may
// build, copy and read it.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace quelvo::resolver {

// The sixteen failures; the order is fixed and is also their number.
enum class ResolveErrorKind : std::uint8_t {
  YtdlpMissing = 0,
  NotResponding = 1,
  SearchTimeout = 2,
  DownloadTimeout = 3,
  NoResults = 4,
  IsLive = 5,
  NoAudio = 6,
  UnknownDuration = 7,
  TooLong = 8,
  TooBig = 9,
  ExceededMaxFilesize = 10,
  YtdlpFailed = 11,
  BadOutput = 12,
  NoFile = 13,
  Io = 14,
  // The cache folder cannot be written: its disk is full, the write is denied, or it lies on a
  // read-only file system (said by yt-dlp, or met by the resolver itself).
  CacheUnwritable = 15,
};

inline constexpr std::string_view YTDLP_PROJECT_URL = "https://github.com/yt-dlp/yt-dlp";

struct ResolveError {
  ResolveErrorKind kind = ResolveErrorKind::YtdlpFailed;
  // TooLong: the track's whole seconds and the configured maximum.
  std::uint64_t secs = 0;
  std::uint64_t max_secs = 0;
  // TooBig: the known size in whole MB (of 1,048,576 bytes); TooBig and ExceededMaxFilesize:
  // the configured maximum.
  std::uint64_t mb = 0;
  std::uint64_t max_mb = 0;
  // Io: the error the system or the runtime gave; no text shows it. CacheUnwritable: which of
  // its three causes (no_space_on_device, permission_denied, read_only_file_system).
  std::error_code io;
  // CacheUnwritable: the cache folder, as its text shows it.
  std::string folder;

  static ResolveError of(ResolveErrorKind kind) {
    ResolveError e;
    e.kind = kind;
    return e;
  }
  static ResolveError too_long(std::uint64_t secs, std::uint64_t max_secs) {
    ResolveError e = of(ResolveErrorKind::TooLong);
    e.secs = secs;
    e.max_secs = max_secs;
    return e;
  }
  static ResolveError too_big(std::uint64_t mb, std::uint64_t max_mb) {
    ResolveError e = of(ResolveErrorKind::TooBig);
    e.mb = mb;
    e.max_mb = max_mb;
    return e;
  }
  static ResolveError exceeded_max_filesize(std::uint64_t max_mb) {
    ResolveError e = of(ResolveErrorKind::ExceededMaxFilesize);
    e.max_mb = max_mb;
    return e;
  }
  static ResolveError io_error(std::error_code ec) {
    ResolveError e = of(ResolveErrorKind::Io);
    e.io = ec;
    return e;
  }

  // A failure to use the cache folder at `folder`: `CacheUnwritable` when `ec` says its disk is
  // full (or its quota used up), the write is denied or its file system is read-only; `Io`
  // with `ec` otherwise.
  static ResolveError cache_failure(std::error_code ec, std::string folder);

  bool is(ResolveErrorKind k) const noexcept { return kind == k; }

  // The Spanish text shown in notices and logged as `motivo`.
  std::string text() const;

  friend bool operator==(const ResolveError&, const ResolveError&) = default;
};

// The value's name ("TooLong"), for logs and test messages.
std::string_view kind_name(ResolveErrorKind kind) noexcept;

}  // namespace quelvo::resolver

template <>
struct fmt::formatter<quelvo::resolver::ResolveError> : fmt::formatter<std::string_view> {
  auto format(const quelvo::resolver::ResolveError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text(), ctx);
  }
};
