/*
 * Tests the reading of the one-line JSON record that yt-dlp prints for a track, and the scanning
 * of its output and error text. parse_raw_track turns a line into a RawTrack whose optional fields
 * stay empty when a key is absent or null. The check functions then judge that record against
 * limits given in seconds and in MB, and classify_failure maps yt-dlp's error text to a
 * ResolveError. Each refused parse must log exactly one event carrying a non-empty err field,
 * which log::Capture gathers for its own scope.
 */
#include "resolver/raw_track.hpp"

#include <gtest/gtest.h>

#include "printers.hpp"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "log/capture.hpp"

namespace quelvo::resolver {
namespace {

using K = ResolveErrorKind;

TEST(ParseRawTrack, ReadsWhatYtdlpPrints) {
  // A line as yt-dlp 2023.03.04 prints it, escapes included.
  auto t = parse_raw_track(
      R"({"id": "abc123DEF45", "title": "Canci\u00f3n", "duration": 212, "uploader": "Tester", "is_live": false,)"
      R"( "live_status": "not_live", "ext": "m4a", "acodec": "mp4a.40.2", "filesize": 17605, "filesize_approx": null} )");
  // Escaped non-ASCII characters come back as UTF-8, and a null filesize_approx stays empty.
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->id, "abc123DEF45");
  EXPECT_EQ(t->title, "Canción");
  EXPECT_EQ(t->uploader, "Tester");
  EXPECT_EQ(t->duration, 212.0);
  EXPECT_EQ(t->is_live, false);
  EXPECT_EQ(t->live_status, "not_live");
  EXPECT_EQ(t->acodec, "mp4a.40.2");
  EXPECT_EQ(t->filesize, 17605u);
  EXPECT_EQ(t->filesize_approx, std::nullopt);
}

TEST(ParseRawTrack, EmptyObjectTakesTheDefaults) {
  // White space around the object, including CR LF, is accepted.
  auto t = parse_raw_track(" \t{}\r\n");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->id.empty() && t->title.empty() && t->uploader.empty());
  // Every optional field is empty, so the duration and audio checks each fail with their own kind.
  EXPECT_FALSE(t->duration || t->is_live || t->live_status || t->acodec || t->filesize || t->filesize_approx);
  EXPECT_EQ(check_duration(*t, 600).error().kind, K::UnknownDuration);
  EXPECT_EQ(check_format_audio(*t).error().kind, K::NoAudio);
}

TEST(ParseRawTrack, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool readable;
  };
  // Unknown keys, even nested ones, are ignored, and repeating them is allowed, but a record key
  // given twice is refused. Null is accepted for the optional fields but not for uploader. Sizes
  // must fit a uint64 exactly: 18446744073709551615 passes, while one more, a negative or a
  // fraction fails. Wrongly typed values, trailing text, and anything other than a single object
  // are BadOutput.
  const std::vector<Case> cases = {
      {R"({"ext":"m4a","other":{"a":[1,2,{"b":null}]},"x":"y"})", true},
      {R"({"duration":null,"is_live":null,"live_status":null,"acodec":null,"filesize":null})", true},
      {R"({"filesize":18446744073709551615})", true},
      {R"({"ext":"a","ext":"b"})", true},  // only the record's own keys must be unique
      {R"({"id":"a","id":"b"})", false},
      {R"({"uploader":null})", false},
      {R"({"title":5})", false},
      {R"({"filesize":1.5e6})", false},
      {R"({"filesize":-1})", false},
      {R"({"filesize":18446744073709551616})", false},
      {R"({"filesize_approx":"12"})", false},
      {R"({"duration":"212"})", false},
      {R"({"is_live":1})", false},
      {R"({"acodec":7})", false},
      {R"({} {})", false},
      {R"({}x)", false},
      {R"([])", false},
      {R"("id")", false},
      {"", false},
      {R"({"id":"a")", false},
  };
  for (const auto& c : cases) {
    // A new capture for each case makes the one-event count apply to that parse alone.
    log::Capture capture;
    auto t = parse_raw_track(c.text);
    EXPECT_EQ(t.has_value(), c.readable) << c.text;
    if (!c.readable) {
      EXPECT_EQ(t.error().kind, K::BadOutput);
      // The event is matched on both its message and its target.
      auto events = capture.find("no se pudo leer el JSON de yt-dlp", "quelvo_core::resolver::ytdlp");
      ASSERT_EQ(events.size(), 1u) << c.text;
      ASSERT_NE(events[0].field("err"), nullptr);
      EXPECT_FALSE(events[0].field("err")->value.empty());
    }
  }
}

TEST(FindPrefixedLine, FindsTheFirstLineWithSomethingAfterThePrefix) {
  struct Case {
    std::string text;
    std::optional<std::string> rest;
  };
  // Spaces before the prefix are skipped and trailing white space is trimmed, but white space
  // right after the prefix is kept. Lines whose rest is blank are passed over, so the search goes
  // on to a later line. A CR before the LF is dropped, the prefix is case-sensitive, and any other
  // text before it disqualifies the line.
  const std::vector<Case> cases = {
      {"  META {\"id\":\"a\"}  ", "{\"id\":\"a\"}"},
      {"META \t {}", "\t {}"},  // white space after the prefix stays (the JSON reader skips it)
      {"META", std::nullopt},
      {"META   \t", std::nullopt},
      {"meta {}", std::nullopt},
      {"x\r\nMETA {}\r\nMETA {\"second\":1}\n", "{}"},
      {"META\nMETA  \nFMT {}\nMETA [1]", "[1]"},
      {"  \xc2\xa0META {}", "{}"},  // a no-break space is white space too
      {"", std::nullopt},
      {"xMETA {}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = find_prefixed_line(c.text, META_PREFIX);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.rest) << c.text;
  }
  // The prefix passed in chooses the line, so FMT finds the second line here.
  EXPECT_EQ(find_prefixed_line("META {}\nFMT {\"a\":1}", FMT_PREFIX), std::optional<std::string_view>("{\"a\":1}"));
}

// yt-dlp's own words count where yt-dlp writes them, never inside an answer line.
TEST(SaysLargerThanMaxFilesize, OnlyOutsideTheAnswerLines) {
  // The phrase counts on a line between answer lines or in stderr, but never inside a META or FMT
  // line. The match is case-sensitive: a lowercase meta line is not an answer line, and a
  // capitalised Larger in stderr does not count.
  const std::string said = "\r[download] File is larger than max-filesize (9 bytes > 1 bytes). Aborting.";
  const std::string meta = R"(META {"title":"larger than max-filesize"})";
  const std::string fmt = R"(  FMT {"uploader":"larger than max-filesize"}\r)";
  const struct {
    std::string out;
    std::string err;
    bool says;
  } cases[] = {
      {meta + "\n" + fmt + "\n", "", false},
      {meta + "\n" + said + "\n" + fmt, "", true},
      {meta, "ERROR: " + said, true},
      {"meta larger than max-filesize", "", true},  // not an answer line: the prefix has its case
      {meta, "Larger than max-filesize", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(says_larger_than_max_filesize(c.out, c.err), c.says) << "stdout: " << c.out << "\nstderr: " << c.err;
}

// yt-dlp tells a system error as Python shows it; those of writing into the cache folder are the
// folder's failure, not the song's. A path outside the folder (yt-dlp's own cache) is not.
TEST(ClassifyFailure, SystemErrorsOfTheCacheFolderAreTheFolders) {
  const std::string cache = "/home/ana/.local/share/quelvo/cache";
  // Errno 28 and 122 map to no_space_on_device, 13 and 1 to permission_denied, and 30 to
  // read_only_file_system. A quoted path must lie inside the cache folder, and a sibling whose
  // name merely starts with the folder's path does not. A message without a path is judged by its
  // errno alone, while an unmapped errno or a malformed Errno tag gives YtdlpFailed.
  const struct {
    std::string err;
    std::optional<std::errc> cause;  // none: not the folder's
  } cases[] = {
      {"ERROR: unable to write data: [Errno 28] No space left on device", std::errc::no_space_on_device},
      {"ERROR: unable to write data: [Errno 122] Disk quota exceeded", std::errc::no_space_on_device},
      {"ERROR: unable to open for writing: [Errno 13] Permission denied: '" + cache + "/.run-1/abc.m4a.part'",
       std::errc::permission_denied},
      {"ERROR: [Errno 1] Operation not permitted: '" + cache + "/.run-2/abc.m4a'", std::errc::permission_denied},
      {"ERROR: unable to open for writing: [Errno 30] Read-only file system: '" + cache + "/.run-1/x.part'",
       std::errc::read_only_file_system},
      {"WARNING: x\nERROR: unable to write data: [Errno 28] No space left on device\n", std::errc::no_space_on_device},
      {"ERROR: [Errno 13] Permission denied: '/home/ana/.cache/yt-dlp/youtube-sigfuncs/x.json'", std::nullopt},
      {"ERROR: [Errno 13] Permission denied: '" + cache + "-otra/x'", std::nullopt},
      {"ERROR: Unable to download webpage: <urlopen error [Errno 111] Connection refused>", std::nullopt},
      {"ERROR: [Errno 28 No space", std::nullopt},
      {"ERROR: [Errno ] x", std::nullopt},
      {"[Errno 2800] x", std::nullopt},
  };
  for (const auto& c : cases) {
    // 60 is the MB limit, carried into a size error. The cache path is what quoted paths are
    // compared against.
    const ResolveError e = classify_failure(c.err, 60, cache);
    if (c.cause) {
      EXPECT_EQ(e, ResolveError::cache_failure(std::make_error_code(*c.cause), cache)) << c.err;
      EXPECT_EQ(e.kind, K::CacheUnwritable) << c.err;
    } else {
      EXPECT_EQ(e.kind, K::YtdlpFailed) << c.err;
    }
  }
  // The known phrases still come first.
  EXPECT_EQ(classify_failure("[Errno 28] No space left on device\nlarger than max-filesize", 60, cache).kind,
            K::ExceededMaxFilesize);
}

TEST(ClassifyFailure, KnownPhrasesInAnyCaseElseFailedWithTheText) {
  {
    log::Capture capture;
    // Phrases are matched ignoring case. A recognised phrase returns its kind without logging the
    // failure.
    EXPECT_EQ(classify_failure("ERROR: [youtube] x: REQUESTED Format Is Not Available. Use --list-formats", 60, "/c").kind,
              K::NoAudio);
    EXPECT_EQ(classify_failure("File is LARGER THAN MAX-FILESIZE (1 > 0)", 60, "/c"), ResolveError::exceeded_max_filesize(60));
    EXPECT_EQ(capture.count("yt-dlp termino con error"), 0u);
  }
  log::Capture capture;
  // Unrecognised text becomes YtdlpFailed, logged once at debug level, with stderr trimmed of the
  // surrounding blank lines and spaces.
  EXPECT_EQ(classify_failure("\n  ERROR: Unable to download API page\n", 60, "/c").kind, K::YtdlpFailed);
  auto events = capture.find("yt-dlp termino con error", "quelvo_core::resolver::ytdlp");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Debug);
  ASSERT_NE(events[0].field("stderr"), nullptr);
  EXPECT_EQ(events[0].field("stderr")->value, "ERROR: Unable to download API page");
}

TEST(CheckDuration, RoundsHalvesAwayAndRefusesWhatIsNotALength) {
  struct Case {
    std::optional<double> duration;
    std::expected<std::uint64_t, ResolveError> want;
  };
  const auto unknown = std::unexpected(ResolveError::of(K::UnknownDuration));
  // The duration is rounded to whole seconds, halves away from zero, and must then be at least 1
  // and at most the limit. 600.4 gives 600; 600.5 gives 601, which is too long for 600; 0.5 gives
  // 1; 0.4 rounds to 0 and is UnknownDuration. NaN, infinity, negatives, 2^64 and 1e300 are
  // UnknownDuration, not too long.
  const std::vector<Case> cases = {
      {600.4, 600u},
      {600.5, std::unexpected(ResolveError::too_long(601, 600))},
      {2.5, 3u},
      {0.5, 1u},
      {0.4, unknown},
      {0.0, unknown},
      {-3.0, unknown},
      {std::nullopt, unknown},
      {std::numeric_limits<double>::quiet_NaN(), unknown},
      {std::numeric_limits<double>::infinity(), unknown},
      {18446744073709551616.0, unknown},
      {1e300, unknown},
  };
  for (const auto& c : cases) {
    RawTrack t;
    t.duration = c.duration;
    EXPECT_EQ(check_duration(t, 600), c.want) << (c.duration ? *c.duration : -1.0);
  }
}

TEST(TrackTests, LiveAudioAndSize) {
  RawTrack t;
  // A default record passes. Only the three listed live_status values fail, compared exactly, so
  // other text, another case or an empty value passes, and is_live set to true fails on its own.
  EXPECT_TRUE(check_not_live(t));
  for (const char* s : {"is_upcoming", "is_live", "post_live"}) {
    t.live_status = s;
    EXPECT_EQ(check_not_live(t).error().kind, K::IsLive) << s;
  }
  for (const char* s : {"not_live", "was_live", "IS_LIVE", ""}) {
    t.live_status = s;
    EXPECT_TRUE(check_not_live(t)) << s;
  }
  t.is_live = true;
  EXPECT_EQ(check_not_live(t).error().kind, K::IsLive);

  RawTrack a;
  // acodec none or empty means no audio. The comparison is case-sensitive, so NONE passes.
  for (const char* codec : {"none", ""}) {
    a.acodec = codec;
    EXPECT_EQ(check_format_audio(a).error().kind, K::NoAudio) << codec;
  }
  a.acodec = "NONE";
  EXPECT_TRUE(check_format_audio(a));
  a.acodec = "mp4a.40.2";
  EXPECT_TRUE(check_format_audio(a));

  // The byte limit is the MB figure times 2^20, so 60 gives 62,914,560. From 2^44 MB the product
  // would reach 2^64, so it saturates at the uint64 maximum, while one less still multiplies
  // exactly.
  EXPECT_EQ(download_byte_limit(60), 62'914'560u);
  EXPECT_EQ(download_byte_limit(std::uint64_t{1} << 44), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(download_byte_limit((std::uint64_t{1} << 44) - 1), ((std::uint64_t{1} << 44) - 1) << 20);
  RawTrack s;
  // With no size known the check passes, and the exact limit passes too. One byte more fails and
  // reports 60 MB, so the figure is not rounded up, while an estimate of 200 MB reports 200.
  EXPECT_TRUE(check_size(s, 60));  // unknown size passes
  s.filesize = 62'914'560;
  EXPECT_TRUE(check_size(s, 60));
  s.filesize = 62'914'561;
  EXPECT_EQ(check_size(s, 60).error(), ResolveError::too_big(60, 60));
  s.filesize = std::nullopt;
  s.filesize_approx = 200u << 20;
  EXPECT_EQ(check_size(s, 60).error(), ResolveError::too_big(200, 60));
  s.filesize = 1;  // the exact size wins over the estimate
  EXPECT_TRUE(check_size(s, 60));
}

}  // namespace
}  // namespace quelvo::resolver
