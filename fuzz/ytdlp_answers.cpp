// yt-dlp's answer lines: the record reader, the prefixed-line finder, the failure classifier
// and the finder of yt-dlp's own word on a too large file, on the same text, and the track tests on whatever the reader gives (limits from
// the first bytes). The finder gives a piece of a line of the text, as promised; a record read
// from a found line is the record read from that line's text; the tests give only their own
// errors, with their figures consistent with the record. A record that reads holds what a
// second JSON library reads from the same object.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "resolver/raw_track.hpp"
#include "support.hpp"
#include "text/unicode.hpp"

namespace resolver = quelvo::resolver;
using resolver::ResolveErrorKind;

namespace {

void check_found(std::string_view all, std::string_view prefix) {
  auto found = resolver::find_prefixed_line(all, prefix);
  if (!found) return;
  // A view into the text, not a copy.
  FUZZ_CHECK(found->data() >= all.data() && found->data() + found->size() <= all.data() + all.size());
  FUZZ_CHECK(found->find('\n') == std::string_view::npos);
  FUZZ_CHECK(!resolver::trim_white(*found).empty());
  // The prefix stands right before it.
  const std::size_t at = static_cast<std::size_t>(found->data() - all.data());
  FUZZ_CHECK(at >= prefix.size() && all.substr(at - prefix.size(), prefix.size()) == prefix);
  (void)resolver::parse_raw_track(*found);
}

void same_as_the_other_library(std::string_view all, const resolver::RawTrack& t) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(all.begin(), all.end());
  } catch (const nlohmann::json::out_of_range& e) {
    // It refuses numbers beyond the largest double, which we read as infinite (or skip).
    FUZZ_CHECK(e.id == 406);
    return;
  } catch (const nlohmann::json::exception&) {
    FUZZ_CHECK(!"the other library refuses the record");
  }
  FUZZ_CHECK(j.is_object());
  auto text = [&](const char* key, const std::string& ours) {
    if (j.contains(key)) FUZZ_CHECK(j[key].is_string() && j[key].get<std::string>() == ours);
    else FUZZ_CHECK(ours.empty());
  };
  text("id", t.id);
  text("title", t.title);
  text("uploader", t.uploader);
  auto optional_text = [&](const char* key, const std::optional<std::string>& ours) {
    if (j.contains(key) && !j[key].is_null()) FUZZ_CHECK(ours && j[key].is_string() && j[key].get<std::string>() == *ours);
    else FUZZ_CHECK(!ours);
  };
  optional_text("live_status", t.live_status);
  optional_text("acodec", t.acodec);
  if (j.contains("duration") && !j["duration"].is_null()) FUZZ_CHECK(t.duration && j["duration"].get<double>() == *t.duration);
  else FUZZ_CHECK(!t.duration);
  if (j.contains("is_live") && !j["is_live"].is_null()) FUZZ_CHECK(t.is_live && j["is_live"].get<bool>() == *t.is_live);
  else FUZZ_CHECK(!t.is_live);
  auto size = [&](const char* key, const std::optional<std::uint64_t>& ours) {
    if (j.contains(key) && !j[key].is_null()) {
      // "-0" is zero too; the other library holds it as a signed integer.
      const auto& v = j[key];
      FUZZ_CHECK(ours && v.is_number_integer() && (v.is_number_unsigned() || v.get<std::int64_t>() == 0));
      FUZZ_CHECK(v.get<std::uint64_t>() == *ours);
    }
    else FUZZ_CHECK(!ours);
  };
  size("filesize", t.filesize);
  size("filesize_approx", t.filesize_approx);
}

void check_track(const resolver::RawTrack& t, std::uint64_t max_secs, std::uint64_t max_mb) {
  if (auto d = resolver::check_duration(t, max_secs)) {
    FUZZ_CHECK(*d >= 1 && *d <= max_secs);
    FUZZ_CHECK(t.duration && std::fabs(*t.duration - static_cast<double>(*d)) <= 0.5);
  } else {
    const auto k = d.error().kind;
    FUZZ_CHECK(k == ResolveErrorKind::UnknownDuration || k == ResolveErrorKind::TooLong);
    if (k == ResolveErrorKind::TooLong) FUZZ_CHECK(d.error().secs > max_secs && d.error().max_secs == max_secs);
  }
  if (auto a = resolver::check_format_audio(t); !a) FUZZ_CHECK(a.error().kind == ResolveErrorKind::NoAudio);
  if (auto l = resolver::check_not_live(t); !l) FUZZ_CHECK(l.error().kind == ResolveErrorKind::IsLive);
  const std::uint64_t limit = resolver::download_byte_limit(max_mb);
  FUZZ_CHECK(limit >= max_mb);
  if (auto s = resolver::check_size(t, max_mb)) {
    FUZZ_CHECK(!t.known_size() || *t.known_size() <= limit);
  } else {
    FUZZ_CHECK(s.error().kind == ResolveErrorKind::TooBig && s.error().max_mb == max_mb);
    FUZZ_CHECK(t.known_size() && *t.known_size() > limit && s.error().mb == (*t.known_size() >> 20));
  }
  for (auto& text : {t.id, t.title, t.uploader}) FUZZ_CHECK(quelvo::text::is_valid_utf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quelvo::fuzz::listen_to_logs();
  const std::string_view all(reinterpret_cast<const char*>(data), size);

  if (auto track = resolver::parse_raw_track(all)) {
    same_as_the_other_library(all, *track);
    // Limits from the text's first bytes: any value, small ones most of the time.
    quelvo::fuzz::Bytes bytes(data, size);
    const std::uint64_t a = bytes.u64(), b = bytes.u64();
    for (std::uint64_t max_secs : {std::uint64_t{600}, a, a % 4000})
      for (std::uint64_t max_mb : {std::uint64_t{60}, b, b % 600}) check_track(*track, max_secs, max_mb);
  } else {
    FUZZ_CHECK(track.error().kind == ResolveErrorKind::BadOutput);
  }

  check_found(all, resolver::META_PREFIX);
  check_found(all, resolver::FMT_PREFIX);
  if (!all.empty()) check_found(all.substr(1), all.substr(0, 1 + static_cast<unsigned char>(all[0]) % 6));

  // Lower-casing leaves ASCII letters ASCII, so a phrase that ASCII lower-casing already shows
  // is found whatever surrounds it.
  std::string ascii_lower(all);
  for (char& c : ascii_lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  const bool says_no_format = ascii_lower.find("requested format is not available") != std::string::npos;
  const bool says_too_big = ascii_lower.find("larger than max-filesize") != std::string::npos;
  const bool says_errno = all.find("[Errno ") != std::string::npos;
  for (std::uint64_t max_mb : {std::uint64_t{60}, std::uint64_t{0}, ~std::uint64_t{0}}) {
    const auto e = resolver::classify_failure(all, max_mb, "/tmp/cache");
    FUZZ_CHECK(e.kind == ResolveErrorKind::NoAudio || e.kind == ResolveErrorKind::ExceededMaxFilesize ||
               e.kind == ResolveErrorKind::CacheUnwritable || e.kind == ResolveErrorKind::YtdlpFailed);
    if (e.kind == ResolveErrorKind::CacheUnwritable) FUZZ_CHECK(e.folder == "/tmp/cache" && says_errno);
    if (e.kind == ResolveErrorKind::ExceededMaxFilesize) FUZZ_CHECK(e.max_mb == max_mb);
    if (says_no_format) FUZZ_CHECK(e.kind == ResolveErrorKind::NoAudio);
    else if (says_too_big) FUZZ_CHECK(e.kind != ResolveErrorKind::YtdlpFailed);
    (void)e.text();
  }
  // Whether yt-dlp itself said the size phrase, with the text's first NUL between its standard
  // output and its standard error: said on its standard error, it counts; said nowhere, it does
  // not; inside a META or FMT line (a title may say anything) it never does.
  const std::size_t nul = all.find('\0');
  const std::string_view out = all.substr(0, nul);
  const std::string_view err = nul == std::string_view::npos ? std::string_view{} : all.substr(nul + 1);
  const bool said = resolver::says_larger_than_max_filesize(out, err);
  const bool in_err = err.find(resolver::MAX_FILESIZE_PHRASE) != std::string_view::npos;
  const bool in_out = out.find(resolver::MAX_FILESIZE_PHRASE) != std::string_view::npos;
  if (in_err) FUZZ_CHECK(said);
  if (!in_err && !in_out) FUZZ_CHECK(!said);
  if (!in_err && out.find('\n') == std::string_view::npos) {
    for (const std::string_view prefix : {resolver::META_PREFIX, resolver::FMT_PREFIX})
      FUZZ_CHECK(!resolver::says_larger_than_max_filesize(std::string(prefix) + std::string(out), err));
  }

  const auto trimmed = resolver::trim_white(all);
  FUZZ_CHECK(trimmed.data() >= all.data() && trimmed.data() + trimmed.size() <= all.data() + all.size());
  return 0;
}
