/*
 * Turns yt-dlp's JSON and text output into facts and judgements. read_track walks one top-level
 * object with a streaming json::Reader, keeping nine known fields, skipping the others and
 * refusing a known field given twice; the typed readers accept null for the optional fields. The
 * remaining functions read yt-dlp's text: trimming white space, finding a prefixed line, spotting
 * the max-filesize phrase, pulling a disk or permission errno from stderr and classifying a failed
 * run. The check functions then test a parsed track's duration, audio codec, live status and size
 * against the configured limits.
 */
#include "resolver/raw_track.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "json/reader.hpp"
#include "log/log.hpp"
#include "text/unicode.hpp"

namespace quelvo::resolver {
namespace {

constexpr std::string_view TARGET = "quelvo_core::resolver::ytdlp";

// Each value is also a bit position in read_track's `seen` mask; nine fields fit easily in an
// unsigned, and None is never set.
enum Field : unsigned { Id, Title, Uploader, Duration, IsLive, LiveStatus, Acodec, Filesize, FilesizeApprox, None };

// Keys are matched exactly and with their case, so "Title" is treated as an unknown key.
Field field_of(std::string_view key) noexcept {
  if (key == "id") return Id;
  if (key == "title") return Title;
  if (key == "uploader") return Uploader;
  if (key == "duration") return Duration;
  if (key == "is_live") return IsLive;
  if (key == "live_status") return LiveStatus;
  if (key == "acodec") return Acodec;
  if (key == "filesize") return Filesize;
  if (key == "filesize_approx") return FilesizeApprox;
  return None;
}

using json::Error;
using json::Kind;
using json::Reader;

std::expected<std::string, Error> read_text(Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  // Null is not a string here, so id, title and uploader fail the whole read when they are null.
  if (*kind != Kind::String) return std::unexpected(json::invalid_type(r, "a string"));
  auto s = r.read_string();
  if (!s) return std::unexpected(s.error());
  return s->take();
}

// True when the next value is null (and consumes it).
std::expected<bool, Error> take_null(Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  // A value that is not null is left unread, so the caller can go on to read it.
  if (*kind != Kind::Null) return false;
  if (auto n = r.read_null(); !n) return std::unexpected(n.error());
  return true;
}

std::expected<std::optional<std::string>, Error> read_optional_text(Reader& r) {
  auto null = take_null(r);
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<std::string>{};
  auto s = read_text(r);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

std::expected<std::optional<double>, Error> read_optional_number(Reader& r) {
  auto null = take_null(r);
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<double>{};
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Number) return std::unexpected(json::invalid_type(r, "f64"));
  auto n = r.read_number();
  if (!n) return std::unexpected(n.error());
  // Beyond the largest finite double: an infinite duration, which the duration test refuses.
  auto v = n->as_f64();
  // With the sign taken from the text, "1e400" becomes +infinity and "-1e400" -infinity, so the
  // read still succeeds.
  if (!v) return std::optional<double>(n->text().starts_with('-') ? -std::numeric_limits<double>::infinity()
                                                                  : std::numeric_limits<double>::infinity());
  return std::optional<double>(*v);
}

std::expected<std::optional<std::uint64_t>, Error> read_optional_size(Reader& r) {
  auto null = take_null(r);
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<std::uint64_t>{};
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Number) return std::unexpected(json::invalid_type(r, "u64"));
  // Saved before reading, so the error points at the start of the number rather than past it.
  const auto at = r.value_offset();
  auto n = r.read_number();
  if (!n) return std::unexpected(n.error());
  auto v = n->as_u64();
  // A number that as_u64 refuses is reported with its own text at that offset.
  if (!v) return std::unexpected(r.error_at(at, fmt::format("invalid value: `{}`, expected u64", n->text())));
  return std::optional<std::uint64_t>(*v);
}

std::expected<std::optional<bool>, Error> read_optional_bool(Reader& r) {
  auto null = take_null(r);
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<bool>{};
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Bool) return std::unexpected(json::invalid_type(r, "a boolean"));
  auto b = r.read_bool();
  if (!b) return std::unexpected(b.error());
  return std::optional<bool>(*b);
}

template <typename T, typename V>
std::expected<void, Error> assign(std::expected<V, Error> value, T& into) {
  if (!value) return std::unexpected(value.error());
  into = std::move(*value);
  return {};
}

std::expected<RawTrack, Error> read_track(std::string_view text) {
  Reader r(text);
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Object) return std::unexpected(json::invalid_type(r, "struct RawTrack"));
  if (auto b = r.begin_object(); !b) return std::unexpected(b.error());
  RawTrack t;
  // One bit per Field already read, for the duplicate test.
  unsigned seen = 0;
  while (true) {
    const auto key_at = r.value_offset();
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    // An empty key, as opposed to an error, marks the end of the object.
    if (!*key) break;
    const auto name = (*key)->name.view();
    const Field f = field_of(name);
    if (f == None) {
      // An unknown key's value is skipped whole, nested objects and arrays included.
      if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
      continue;
    }
    // Tested before the value is read, so a second "title" fails at that key's offset with
    // "duplicate field `title`".
    if (seen & (1u << f)) return std::unexpected(r.error_at(key_at, fmt::format("duplicate field `{}`", name)));
    seen |= 1u << f;
    std::expected<void, Error> ok;
    switch (f) {
      case Id: ok = assign(read_text(r), t.id); break;
      case Title: ok = assign(read_text(r), t.title); break;
      case Uploader: ok = assign(read_text(r), t.uploader); break;
      case Duration: ok = assign(read_optional_number(r), t.duration); break;
      case IsLive: ok = assign(read_optional_bool(r), t.is_live); break;
      case LiveStatus: ok = assign(read_optional_text(r), t.live_status); break;
      case Acodec: ok = assign(read_optional_text(r), t.acodec); break;
      case Filesize: ok = assign(read_optional_size(r), t.filesize); break;
      case FilesizeApprox: ok = assign(read_optional_size(r), t.filesize_approx); break;
      case None: break;
    }
    if (!ok) return std::unexpected(ok.error());
  }
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return t;
}

}  // namespace

std::expected<RawTrack, ResolveError> parse_raw_track(std::string_view text) {
  auto track = read_track(text);
  if (!track) {
    // The reader's detail goes only to the debug log; callers learn only that the output was bad.
    log::debug(TARGET, "no se pudo leer el JSON de yt-dlp", {log::shown("err", track.error().text())});
    return std::unexpected(ResolveError::of(ResolveErrorKind::BadOutput));
  }
  return std::move(*track);
}

// Walks Unicode scalars rather than bytes. `start` skips leading white space; `end` follows the
// position just after the last scalar that is not white. For "  ab \n" that gives start 2 and end
// 4, so "ab"; all-white text gives start equal to end and an empty view.
std::string_view trim_white(std::string_view text) noexcept {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!text::is_white_space(text::next_scalar(text, next))) break;
    start = next;
  }
  std::size_t end = start;
  std::size_t pos = start;
  while (pos < text.size()) {
    const char32_t c = text::next_scalar(text, pos);
    // `pos` has already moved past `c`, so `end` lands just after the scalar.
    if (!text::is_white_space(c)) end = pos;
  }
  return text.substr(start, end - start);
}

namespace {

// The next line of `text` (up to a line feed, without a carriage return before it), trimmed of
// white space; `text` is left holding what follows.
std::string_view next_trimmed_line(std::string_view& text) noexcept {
  const auto lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
  // Drops a carriage return before the line feed, so CRLF output trims like LF output.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return trim_white(line);
}

}  // namespace

// The prefix is matched after leading white space is trimmed, and what follows it keeps its own
// leading spaces: with prefix "[x]", the line "  [x]  v \r" gives "  v".
std::optional<std::string_view> find_prefixed_line(std::string_view text, std::string_view prefix) {
  while (!text.empty()) {
    const std::string_view line = next_trimmed_line(text);
    if (!line.starts_with(prefix)) continue;
    const auto rest = line.substr(prefix.size());
    // A line whose rest is blank is passed over and the search goes on to later lines.
    if (!trim_white(rest).empty()) return rest;
  }
  return std::nullopt;
}

bool says_larger_than_max_filesize(std::string_view std_out, std::string_view std_err) noexcept {
  // Any occurrence in stderr counts; in stdout, lines beginning with META_PREFIX or FMT_PREFIX are
  // skipped before the search.
  if (std_err.find(MAX_FILESIZE_PHRASE) != std::string_view::npos) return true;
  while (!std_out.empty()) {
    const std::string_view line = next_trimmed_line(std_out);
    if (line.starts_with(META_PREFIX) || line.starts_with(FMT_PREFIX)) continue;
    if (line.find(MAX_FILESIZE_PHRASE) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::error_code> reported_system_error(std::string_view std_err, std::string_view cache_folder) {
  constexpr std::string_view MARK = "[Errno ";
  // Each "[Errno " occurrence is tried in turn; starting the next search one byte on makes
  // progress even when a mark fails.
  for (std::size_t at = std_err.find(MARK); at != std::string_view::npos; at = std_err.find(MARK, at + 1)) {
    std::size_t p = at + MARK.size();
    int number = 0;
    const std::size_t digits = p;
    // At most four digits are taken, so `number` cannot overflow; "[Errno 28]" gives 28.
    while (p < std_err.size() && p - digits < 4 && std_err[p] >= '0' && std_err[p] <= '9')
      number = number * 10 + (std_err[p++] - '0');
    // Needs at least one digit and a closing "]" right after them; otherwise this mark is skipped.
    if (p == digits || p >= std_err.size() || std_err[p] != ']') continue;
    // Only disk-full, quota, permission and read-only codes count; any other errno goes on to the
    // next mark.
    if (number != ENOSPC && number != EDQUOT && number != EACCES && number != EPERM && number != EROFS) continue;
    // The path that Python adds after the text, up to the end of the line: one outside the
    // cache folder (yt-dlp's own cache, say) is no failure of it.
    const std::size_t line_end = std::min(std_err.find('\n', p), std_err.size());
    const std::string_view rest = std_err.substr(p, line_end - p);
    // When no quoted path follows on the same line, the error counts without any path test.
    if (const std::size_t quote = rest.find(": '"); quote != std::string_view::npos) {
      const std::string_view path = rest.substr(quote + 3);
      // The path must continue the cache folder at a boundary: for folder "/c", "/c/x'" and "/c'"
      // are inside but "/cache2/x'" is not. A folder ending in "/" already holds its boundary, and
      // an empty folder matches nothing.
      const bool inside = !cache_folder.empty() && path.starts_with(cache_folder) &&
                          (path.size() == cache_folder.size() || path[cache_folder.size()] == '/' ||
                           path[cache_folder.size()] == '\'' || cache_folder.ends_with('/'));
      if (!inside) continue;
    }
    return std::error_code(number, std::generic_category());
  }
  return std::nullopt;
}

ResolveError classify_failure(std::string_view std_err, std::uint64_t max_download_mb, std::string_view cache_folder) {
  // The phrase tests use lowered text, while reported_system_error gets the original, because the
  // path it compares is case-sensitive.
  const std::string lower = text::to_lower(std_err);
  // The order decides which cause wins when stderr holds several: missing format, then size limit,
  // then a cache errno; anything else is logged and counted as a plain failure.
  if (lower.find("requested format is not available") != std::string::npos)
    return ResolveError::of(ResolveErrorKind::NoAudio);
  if (lower.find(MAX_FILESIZE_PHRASE) != std::string::npos)
    return ResolveError::exceeded_max_filesize(max_download_mb);
  if (const auto system = reported_system_error(std_err, cache_folder))
    return ResolveError::cache_failure(*system, std::string(cache_folder));
  QUELVO_LOG(Debug, TARGET, "yt-dlp termino con error", log::text("stderr", trim_white(std_err)));
  return ResolveError::of(ResolveErrorKind::YtdlpFailed);
}

std::expected<std::uint64_t, ResolveError> check_duration(const RawTrack& track, std::uint64_t max_track_seconds) {
  if (!track.duration) return std::unexpected(ResolveError::of(ResolveErrorKind::UnknownDuration));
  // Rounding halves away from zero: 0.4 becomes 0 and is refused below, while 0.5 becomes 1
  // second.
  const double rounded = std::round(*track.duration);
  // 2^64 as a double; every double below it that is not negative fits in 64 bits.
  constexpr double two_to_64 = 18446744073709551616.0;
  // NaN and the infinities from read_optional_number fail the finiteness test; values at or above
  // 2^64 are refused here because the cast below would be undefined for them.
  if (!std::isfinite(rounded) || rounded < 0.0 || rounded >= two_to_64)
    return std::unexpected(ResolveError::of(ResolveErrorKind::UnknownDuration));
  const auto secs = static_cast<std::uint64_t>(rounded);
  if (secs == 0) return std::unexpected(ResolveError::of(ResolveErrorKind::UnknownDuration));
  // The limit is compared with the rounded seconds, so 600.4 passes a 600-second limit and 600.5
  // does not.
  if (secs > max_track_seconds) return std::unexpected(ResolveError::too_long(secs, max_track_seconds));
  return secs;
}

std::expected<void, ResolveError> check_format_audio(const RawTrack& track) {
  // A missing, empty or literal "none" codec all mean the chosen format carries no audio.
  if (!track.acodec || track.acodec->empty() || *track.acodec == "none")
    return std::unexpected(ResolveError::of(ResolveErrorKind::NoAudio));
  return {};
}

std::expected<void, ResolveError> check_not_live(const RawTrack& track) {
  // Either signal is enough; a live_status outside these three values, such as "was_live", passes.
  const bool live = (track.is_live && *track.is_live) ||
                    (track.live_status && (*track.live_status == "is_upcoming" || *track.live_status == "is_live" ||
                                           *track.live_status == "post_live"));
  if (live) return std::unexpected(ResolveError::of(ResolveErrorKind::IsLive));
  return {};
}

std::uint64_t download_byte_limit(std::uint64_t max_download_mb) noexcept {
  // At 2^44 MB the shift would reach 2^64 and wrap, so the limit saturates instead; 100 MB gives
  // 104857600 bytes.
  if (max_download_mb >= (std::uint64_t{1} << 44)) return std::numeric_limits<std::uint64_t>::max();
  return max_download_mb << 20;
}

std::expected<void, ResolveError> check_size(const RawTrack& track, std::uint64_t max_download_mb) {
  const auto size = track.known_size();
  // A track of unknown size passes; the size check can only refuse what the metadata tells.
  if (!size || *size <= download_byte_limit(max_download_mb)) return {};
  // The reported size is in whole MiB, rounded down: 150000000 bytes shows as 143.
  return std::unexpected(ResolveError::too_big(*size >> 20, max_download_mb));
}

}  // namespace quelvo::resolver
