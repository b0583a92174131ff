#include "resolver/resolve.hpp"

#include <gtest/gtest.h>

#include "printers.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "coro.hpp"
#include "log/capture.hpp"
#include "support/connection_recorder.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"
#include "support/ytdlp_runs.hpp"

namespace quelvo::resolver {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::FakeFormat;
using quelvo::testing::FakeVideo;
using quelvo::testing::names_in;
using quelvo::testing::OfflineYtdlp;
using quelvo::testing::run_coro;
using quelvo::testing::TempDir;
using K = ResolveErrorKind;

TEST(ResolveArgs, DownloadRunIsExactlyTheListedArguments) {
  YtdlpResolver r;
  r.max_track_seconds = 600;
  r.max_download_mb = 60;
  r.cache.dir = "/tmp/quelvo cache";
  const std::vector<std::string> want = {
      "--ignore-config", "--no-warnings", "--no-color", "--no-playlist", "--playlist-items", "1", "--no-mtime",
      "--no-progress", "--retries", "3",
      "--socket-timeout", "10", "-f",
      "bestaudio[ext=m4a]/bestaudio[acodec^=mp4a]/bestaudio[ext=mp3]/bestaudio[acodec=vorbis]", "--max-filesize",
      "60M", "--match-filters", "!is_live & duration<600.5", "--print",
      "pre_process:META %(.{id,title,duration,uploader,is_live,live_status,ext,acodec,filesize,filesize_approx})j",
      "--print",
      "before_dl:FMT %(.{id,title,duration,uploader,is_live,live_status,ext,acodec,filesize,filesize_approx})j",
      "--no-simulate", "-P", "/tmp/quelvo cache/.run-3", "-o", "%(id)s.%(ext)s", "--", "ytsearch1:--exec rm"};
  EXPECT_EQ(download_args(r, target_of({"--exec rm", false}), r.cache.dir / ".run-3"), want);
  EXPECT_EQ(want.size(), 29u);
}

TEST(ResolveArgs, ProbeIsExactlyTheListedArguments) {
  const std::vector<std::string> want = {
      "--ignore-config", "--no-warnings", "--no-color", "--no-playlist", "--playlist-items", "1", "--skip-download",
      "--socket-timeout", "10",
      "-f", "bestaudio[ext=m4a]/bestaudio[acodec^=mp4a]/bestaudio[ext=mp3]/bestaudio[acodec=vorbis]", "--print",
      "%(.{id,title,duration,uploader,is_live,live_status,ext,acodec,filesize,filesize_approx})j", "--",
      "https://youtu.be/abc"};
  EXPECT_EQ(probe_args(target_of({"https://youtu.be/abc", true})), want);
}

TEST(ResolveArgs, ASearchIsAlwaysASearchTarget) {
  const struct {
    std::string text;
    std::string target;
  } cases[] = {
      {"cumbia del sol", "ytsearch1:cumbia del sol"},
      {"/x y", "ytsearch1:/x y"},
      {"https://youtu.be/abc extra", "ytsearch1:https://youtu.be/abc extra"},
      // A leading "//" would open an authority after "ytsearch1:".
      {"//[remix] cumbia", "https://www.youtube.com/results?search_query=%2F%2F%5Bremix%5D%20cumbia&sp=EgIQAQ%253D%253D"},
      {"//a+b&c=d#e ñ", "https://www.youtube.com/results?search_query=%2F%2Fa%2Bb%26c%3Dd%23e%20%C3%B1&sp=EgIQAQ%253D%253D"},
  };
  for (const auto& c : cases) EXPECT_EQ(target_of({c.text, false}), c.target) << c.text;
}

TEST(BuildResolvedTrack, IdRuleAndSizes) {
  RawTrack raw;
  raw.id = "abc123DEF45";
  raw.title = "t";
  raw.uploader = "u";
  raw.filesize_approx = 5;
  auto t = build_resolved_track(raw, std::chrono::seconds(3));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size_bytes, 5u);
  EXPECT_EQ(t->duration, std::chrono::seconds(3));
  raw.filesize = 7;
  EXPECT_EQ(build_resolved_track(raw, std::chrono::seconds(3))->size_bytes, 7u);
  raw.id = "0123456789abcdefg";
  EXPECT_EQ(build_resolved_track(raw, std::chrono::seconds(3)).error().kind, K::BadOutput);
}

TEST(CheckProbeMetadata, ChecksInOrder) {
  YtdlpResolver r;
  r.max_track_seconds = 600;
  r.max_download_mb = 60;
  RawTrack raw;  // live and without audio: live comes first
  raw.is_live = true;
  EXPECT_EQ(check_probe_metadata(raw, r).error().kind, K::IsLive);
  raw.is_live = false;
  EXPECT_EQ(check_probe_metadata(raw, r).error().kind, K::NoAudio);
  raw.acodec = "opus";
  EXPECT_EQ(check_probe_metadata(raw, r).error().kind, K::UnknownDuration);
  raw.duration = 700;
  EXPECT_EQ(check_probe_metadata(raw, r).error(), ResolveError::too_long(700, 600));
  raw.duration = 100;
  raw.filesize_approx = 61u << 20;
  EXPECT_EQ(check_probe_metadata(raw, r).error(), ResolveError::too_big(61, 60));
  raw.filesize_approx = 1;
  EXPECT_EQ(check_probe_metadata(raw, r).error().kind, K::BadOutput);  // empty id
  raw.id = "abc";
  EXPECT_TRUE(check_probe_metadata(raw, r));
}

// The real yt-dlp, given the probe's command line for a search and every connection through a
// proxy that lets nothing through, says which search it makes before it fails: the text must
// reach its YouTube search unchanged, whatever URL parsers would make of it.
class SearchTarget : public ::testing::TestWithParam<quelvo::testing::YtdlpCopy> {};

TEST_P(SearchTarget, YtdlpSearchesYoutubeForTheTextAsWritten) {
  if (auto why = quelvo::testing::why_unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  OfflineYtdlp yt{GetParam()};
  quelvo::testing::ConnectionRecorder proxy;
  yt.add_online_through(proxy.url());
  const std::vector<std::string> texts = {
      "cumbia del sol", "//[remix] cumbia", "//x] y",
      "//\uFF58\uFF20\uFF59 cumbia",  // full-width letters and "@", which NFKC makes ASCII
      "//a+b&c=d#e ñ",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto args = probe_args(target_of({text, false}));
    args.insert(args.begin(), "--verbose");
    auto run = run_coro(run_program(yt.program(), args, std::chrono::seconds(120), ResolveError::of(K::SearchTimeout)));
    ASSERT_TRUE(run) << run.error().text();
    const std::string said = run->std_out + run->std_err;
    EXPECT_NE(said.find("] query \"" + text + "\""), std::string::npos) << said;
    EXPECT_EQ(said.find("ValueError"), std::string::npos) << said;
  }
  const auto lines = proxy.lines();
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("CONNECT www.youtube.com:443 ")) << line;
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, SearchTarget, ::testing::ValuesIn(quelvo::testing::ytdlp_copies()),
                         quelvo::testing::YtdlpCopyName{});

// The real yt-dlp against files served on 127.0.0.1: Debian's and the current one.
class Resolve : public ::testing::TestWithParam<quelvo::testing::YtdlpCopy> {
 protected:
  void SetUp() override {
    if (auto why = quelvo::testing::why_unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
    resolver.ytdlp_program = yt.program();
    resolver.max_track_seconds = 600;
    resolver.max_download_mb = 60;
    resolver.cache.dir = cache_root.path() / "quelvo" / "cache";  // created by the resolution
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "yt-dlp runs of this test:\n" << quelvo::testing::ytdlp_runs(runs);
  }

  FakeVideo audio_video(const std::string& id = "abc123DEF45") {
    FakeVideo v;
    v.id = id;
    FakeFormat f;
    f.file = yt.make_tone(id + ".src.m4a", 2.0);
    EXPECT_FALSE(f.file.empty()) << "ffmpeg could not make a tone";
    v.formats.push_back(f);
    return v;
  }

  std::expected<ResolvedTrack, ResolveError> resolve(const std::string& text, bool is_url) {
    return run_coro(resolver.resolve({text, is_url}));
  }

  std::set<std::string> cached() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(resolver.cache.dir, ec)) names.insert(e.path().filename().string());
    return names;
  }

  log::Capture runs;
  OfflineYtdlp yt{GetParam()};
  TempDir cache_root;
  YtdlpResolver resolver;
};

TEST_P(Resolve, ASearchDownloadsItsFirstHit) {
  FakeVideo v = audio_video();
  v.title = "Canción «de prueba»";
  v.uploader = "Ñandú";
  yt.add("ytsearch1:canción de prueba", v);
  auto t = resolve("canción de prueba", false);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->id, "abc123DEF45");
  EXPECT_EQ(t->title, "Canción «de prueba»");
  EXPECT_EQ(t->uploader, "Ñandú");
  EXPECT_EQ(t->duration, std::chrono::seconds(2));
  EXPECT_EQ(t->path, resolver.cache.dir / "abc123DEF45.m4a");
  ASSERT_TRUE(fs::exists(t->path));
  EXPECT_EQ(cached(), std::set<std::string>{"abc123DEF45.m4a"});  // nothing of the run is left
  EXPECT_EQ(t->size_bytes, fs::file_size(t->path));
  EXPECT_EQ(yt.calls(), std::vector<std::string>{"download\tytsearch1:canción de prueba"});
}

TEST_P(Resolve, ALinkThatLooksLikeAnOptionStaysATarget) {
  yt.add("-https://youtu.be/abc123DEF45", audio_video());
  auto t = resolve("-https://youtu.be/abc123DEF45", true);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(yt.calls(), std::vector<std::string>{"download\t-https://youtu.be/abc123DEF45"});
}

// A link that names a list (a playlist, a channel, a search address) gives one track, its first
// entry: nothing else is downloaded.
TEST_P(Resolve, AListLinkDownloadsItsFirstEntryOnly) {
  const std::vector<FakeVideo> entries = {audio_video("listEntry01"), audio_video("listEntry02"),
                                          audio_video("listEntry03")};
  const std::vector<std::string> links = {"https://www.youtube.com/playlist?list=PLquelvo",
                                          "https://www.youtube.com/@canal"};
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    yt.add_list(link, entries);
    const auto served = yt.server().requests();
    auto t = resolve(link, true);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->id, "listEntry01");
    EXPECT_EQ(yt.server().requests() - served, 1u) << "files downloaded for one request";
    EXPECT_EQ(cached(), std::set<std::string>{"listEntry01.m4a"});
  }
  EXPECT_EQ(yt.calls().size(), links.size());  // one run each, no probe
}

// The first entry is the request: when it is too long, the request fails with it (the probe
// judges that same entry) rather than downloading the next ones.
TEST_P(Resolve, AListWhoseFirstEntryIsTooLongDownloadsNothing) {
  std::vector<FakeVideo> entries = {audio_video("listEntry01"), audio_video("listEntry02")};
  entries[0].duration = 700.0;
  yt.add_list("https://www.youtube.com/playlist?list=PLquelvo", entries);
  auto t = resolve("https://www.youtube.com/playlist?list=PLquelvo", true);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), ResolveError::too_long(700, 600));
  EXPECT_EQ(yt.server().requests(), 0u);
  EXPECT_TRUE(cached().empty());
}

TEST_P(Resolve, TooLongFromTheMetadataLine) {
  FakeVideo v = audio_video();
  v.duration = 900.4;
  yt.add("https://youtu.be/abc123DEF45", v);
  auto t = resolve("https://youtu.be/abc123DEF45", true);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), ResolveError::too_long(900, 600));
  EXPECT_TRUE(cached().empty());
}

TEST_P(Resolve, FilteredByYtdlpThenTheProbeTellsWhy) {
  FakeVideo v = audio_video();
  v.duration = 601.0;
  yt.add_filtered("ytsearch1:larga", v);
  auto t = resolve("larga", false);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), ResolveError::too_long(601, 600));
  EXPECT_EQ(yt.calls(), (std::vector<std::string>{"download\tytsearch1:larga", "probe\tytsearch1:larga"}));
}

TEST_P(Resolve, AProbeWhoseTrackPassesGivesNoResults) {
  yt.add_filtered("ytsearch1:rara", audio_video());
  EXPECT_EQ(resolve("rara", false).error().kind, K::NoResults);
}

TEST_P(Resolve, ASearchWithoutAHit) {
  yt.add_no_results("ytsearch1:nada de nada");
  EXPECT_EQ(resolve("nada de nada", false).error().kind, K::NoResults);
  EXPECT_EQ(yt.calls(), (std::vector<std::string>{"download\tytsearch1:nada de nada", "probe\tytsearch1:nada de nada"}));
}

TEST_P(Resolve, ALiveStream) {
  FakeVideo v = audio_video();
  v.is_live = true;
  v.live_status = "is_live";
  yt.add("https://www.youtube.com/watch?v=abc123DEF45", v);
  EXPECT_EQ(resolve("https://www.youtube.com/watch?v=abc123DEF45", true).error().kind, K::IsLive);
  EXPECT_TRUE(cached().empty());
}

TEST_P(Resolve, TooBigByTheDeclaredSize) {
  FakeVideo v = audio_video();
  v.formats[0].filesize = std::uint64_t{100} << 20;
  yt.add("ytsearch1:pesada", v);
  EXPECT_EQ(resolve("pesada", false).error(), ResolveError::too_big(100, 60));
}

TEST_P(Resolve, LargerThanTheLimitOnceTheDownloadStarts) {
  // No size in the info: yt-dlp learns it from the HTTP answer and gives up. Quiet because of
  // --print, this yt-dlp does not say why, so the run ends cleanly without a file.
  FakeVideo v;
  FakeFormat f;
  f.file = yt.make_blob("big.m4a", (std::uint64_t{1} << 20) + 4096);
  f.declare_size = false;
  v.formats.push_back(f);
  yt.add("ytsearch1:grande", v);
  resolver.max_download_mb = 1;
  EXPECT_EQ(resolve("grande", false).error().kind, K::NoFile);
  EXPECT_TRUE(cached().empty());
}

// yt-dlp's own words about the size limit are not looked for in what the answer lines carry:
// a title or an uploader that holds them leaves a good download good.
TEST_P(Resolve, ATitleThatSpeaksOfTheSizeLimitDownloads) {
  FakeVideo v = audio_video();
  v.title = "[download] File is larger than max-filesize (9 > 1). Aborting.";
  v.uploader = "larger than max-filesize";
  yt.add("ytsearch1:tamaño", v);
  auto t = resolve("tamaño", false);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->title, v.title);
  EXPECT_EQ(t->uploader, v.uploader);
  EXPECT_EQ(cached(), std::set<std::string>{"abc123DEF45.m4a"});
}

TEST_P(Resolve, AVideoWithoutAudio) {
  FakeVideo v;
  FakeFormat f;
  f.file = yt.make_blob("video.mp4", 1000);
  f.ext = "mp4";
  f.acodec = "none";
  f.vcodec = "avc1.4d401e";
  v.formats.push_back(f);
  yt.add("ytsearch1:muda", v);
  EXPECT_EQ(resolve("muda", false).error().kind, K::NoAudio);
}

// The finished file of the same video, held by the engine for another request, outlives a
// run for that video that fails; the failed run leaves nothing of its own.
TEST_P(Resolve, AFailedDownloadLeavesAHeldFileOfItsIdAndNothingOfItsOwn) {
  FakeVideo v = audio_video();
  v.formats[0].file.clear();  // the address answers 404
  v.formats[0].filesize = 1000;
  yt.add("ytsearch1:rota", v);
  fs::create_directories(resolver.cache.dir);
  quelvo::testing::write_file(resolver.cache.dir / "abc123DEF45.m4a", "held");
  quelvo::testing::write_file(resolver.cache.dir / "other.m4a", "keep");
  EXPECT_EQ(resolve("rota", false).error().kind, K::YtdlpFailed);
  EXPECT_EQ(cached(), (std::set<std::string>{"abc123DEF45.m4a", "other.m4a"}));
  EXPECT_EQ(quelvo::testing::read_file(resolver.cache.dir / "abc123DEF45.m4a"), "held");
}

TEST_P(Resolve, AnUnacceptableIdIsBadOutputAndLeavesNothing) {
  FakeVideo v = audio_video("0123456789abcdefg");
  yt.add("ytsearch1:id largo", v);
  EXPECT_EQ(resolve("id largo", false).error().kind, K::BadOutput);
  EXPECT_TRUE(cached().empty());  // the download went with its run's folder
}

// A link and a search that find the same video, resolved at once: each run downloads on its
// own, both get the one finished file, whole.
TEST_P(Resolve, TwoRunsForOneVideoAtOnceBothGetTheWholeFile) {
  FakeVideo v = audio_video();
  yt.add("https://youtu.be/abc123DEF45", v);
  yt.add("ytsearch1:la misma", v);
  boost::asio::io_context ioc;
  auto link = boost::asio::co_spawn(ioc, resolver.resolve({"https://youtu.be/abc123DEF45", true}), boost::asio::use_future);
  auto search = boost::asio::co_spawn(ioc, resolver.resolve({"la misma", false}), boost::asio::use_future);
  std::thread second([&] { ioc.run(); });
  ioc.run();
  second.join();
  auto a = link.get();
  auto b = search.get();
  ASSERT_TRUE(a) << a.error().text();
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(a->path, resolver.cache.dir / "abc123DEF45.m4a");
  EXPECT_EQ(b->path, a->path);
  EXPECT_EQ(quelvo::testing::read_file(a->path), quelvo::testing::read_file(v.formats[0].file));
  EXPECT_EQ(cached(), std::set<std::string>{"abc123DEF45.m4a"});
}

TEST_P(Resolve, MissingProgramAndUnusableCacheFolder) {
  resolver.ytdlp_program = (cache_root / "no-yt-dlp").string();
  EXPECT_EQ(resolve("x", false).error().kind, K::YtdlpMissing);
  quelvo::testing::write_file(cache_root / "file", "x");
  resolver.cache.dir = cache_root / "file" / "cache";
  EXPECT_EQ(resolve("x", false).error().kind, K::Io);
}

// The cache folder on a disk that fills up during the download, and then read-only: each is
// told as the folder's failure, naming it, not as the song's (root only: a small tmpfs).
TEST_P(Resolve, AFullOrReadOnlyCacheDiskIsToldAsSuch) {
  const fs::path disk = cache_root / "disco";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  resolver.cache.dir = disk / "quelvo" / "cache";
  FakeVideo v = audio_video();
  v.formats[0].file = yt.make_tone("largo.m4a", 30.0);
  ASSERT_GT(fs::file_size(v.formats[0].file), 128u * 1024u);
  yt.add("ytsearch1:larga", v);
  auto full = resolve("larga", false);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, K::CacheUnwritable) << kind_name(full.error().kind) << ": " << full.error().text();
  EXPECT_EQ(full.error().text(), "no queda espacio en el disco de la carpeta de audio temporal (" +
                                     resolver.cache.dir.string() + "). Libera espacio para que se puedan bajar canciones");

  ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0) << std::strerror(errno);
  auto read_only = resolve("larga", false);
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error().text(),
            "la carpeta de audio temporal (" + resolver.cache.dir.string() + ") está en un disco de solo lectura");
}

TEST_P(Resolve, ResolveRequestSendsOneOutcome) {
  yt.add("ytsearch1:uno", audio_video());
  auto [tx, rx] = sync::channel<ResolveOutcome>();
  run_coro(resolve_request(resolver, {"uno", false}, tx, 27));
  auto outcome = rx.try_recv();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->id, 27u);
  ASSERT_TRUE(outcome->result);
  EXPECT_TRUE(fs::exists(outcome->result->path));
  EXPECT_FALSE(rx.try_recv());

  // The engine gone: the outcome is dropped, the file stays.
  auto [tx2, rx2] = sync::channel<ResolveOutcome>();
  { auto drop = std::move(rx2); }
  yt.add("ytsearch1:dos", audio_video("def456GHI78"));
  run_coro(resolve_request(resolver, {"dos", false}, tx2, 28));
  EXPECT_TRUE(fs::exists(resolver.cache.dir / "def456GHI78.m4a"));
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, Resolve, ::testing::ValuesIn(quelvo::testing::ytdlp_copies()),
                         quelvo::testing::YtdlpCopyName());

// With the descriptors nearly used up, each step of a run (pipes, the child's pidfd, the
// runtime's objects) fails in turn as the limit moves up one by one, and runs going on side
// by side on two threads take each other's last descriptors. Whatever fails, every task sends
// its one outcome and leaves no child behind, neither running nor unreaped. Runs in a forked
// copy of the test process, whose limit does not matter to the others; it exits 0 when every
// task sent its outcome.
[[noreturn]] void resolve_with_few_descriptors(const fs::path& prog, const fs::path& dir) {
  constexpr int TASKS = 4;
  YtdlpResolver r;
  r.ytdlp_program = prog.string();
  r.cache.dir = dir / "cache";
  boost::asio::io_context ioc;
  auto [tx, rx] = sync::channel<ResolveOutcome>();
  auto run_tasks = [&](int tasks) {
    for (int t = 0; t < tasks; ++t)
      boost::asio::co_spawn(ioc, resolve_request(r, {"x", false}, tx, 1), boost::asio::detached);
    ioc.restart();
    std::thread second([&] { ioc.run_for(std::chrono::seconds(60)); });
    ioc.run_for(std::chrono::seconds(60));
    second.join();
  };
  run_tasks(1);  // the runtime's own descriptors are made here, with the limit still high
  if (!rx.try_recv()) std::_Exit(2);
  const int next_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(next_fd);
  rlimit before{};
  ::getrlimit(RLIMIT_NOFILE, &before);
  for (int spare = 0; spare <= 4 * TASKS; ++spare) {
    rlimit low = before;
    low.rlim_cur = static_cast<rlim_t>(next_fd + spare);
    ::setrlimit(RLIMIT_NOFILE, &low);
    run_tasks(TASKS);
    ::setrlimit(RLIMIT_NOFILE, &before);
    int outcomes = 0;
    while (rx.try_recv()) ++outcomes;
    if (outcomes != TASKS) {
      std::fprintf(stderr, "%d outcomes of %d tasks with %d spare descriptors\n", outcomes, TASKS, spare);
      std::_Exit(10);
    }
    if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) {
      std::fprintf(stderr, "a child was left behind with %d spare descriptors\n", spare);
      std::_Exit(11);
    }
  }
  std::_Exit(0);
}

TEST(ResolveRequest, EveryTaskSendsOneOutcomeEvenWithoutFileDescriptors) {
  TempDir dir;
  const auto prog = dir / "yt-dlp";
  quelvo::testing::write_file(prog, "#!/bin/sh\nexit 0\n");
  fs::permissions(prog, fs::perms::owner_all);
  EXPECT_EXIT(resolve_with_few_descriptors(prog, dir.path()), ::testing::ExitedWithCode(0), "");
}

// A stand-in for yt-dlp that prints fixed lines and leaves fixed files, for the branches that
// depend on what a yt-dlp says rather than on what it does. Its script finds the folder it is
// to write into (the argument after "-P") in $P.
class ScriptedResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    resolver.max_track_seconds = 600;
    resolver.max_download_mb = 60;
    resolver.cache.dir = dir / "cache";
    fs::create_directories(resolver.cache.dir);
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "yt-dlp runs of this test:\n" << quelvo::testing::ytdlp_runs(runs);
  }
  void program(const std::string& body) {
    const auto path = dir / "yt-dlp";
    quelvo::testing::write_file(path, "#!/bin/sh\nP=; prev=; for a in \"$@\"; do [ \"$prev\" = -P ] && P=$a; prev=$a; done\n" +
                                          body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    resolver.ytdlp_program = path.string();
  }
  std::expected<ResolvedTrack, ResolveError> resolve() { return run_coro(resolver.resolve({"x", false})); }
  std::set<std::string> cached() const { return names_in(resolver.cache.dir); }

  static constexpr const char* META =
      R"(echo 'META {"id":"abc","title":"T","uploader":"U","duration":100.2,"filesize_approx":99}')";
  static constexpr const char* FMT = R"(echo 'FMT {"id":"zzz","acodec":"mp4a.40.2"}')";
  static constexpr const char* PART = R"(echo new > "$P/abc.m4a.part")";

  log::Capture runs;
  TempDir dir;
  YtdlpResolver resolver;
};

TEST_F(ScriptedResolve, TheFinalFileWinsOverPartialOnesAndSizesFallBackToMeta) {
  program(std::string(META) + "\n" + FMT + "\n" + PART + "\necho new > \"$P/abc.m4a\"");
  auto t = resolve();
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->path, resolver.cache.dir / "abc.m4a");
  EXPECT_EQ(t->id, "abc");  // META's id, not FMT's
  EXPECT_EQ(t->duration, std::chrono::seconds(100));
  EXPECT_EQ(t->size_bytes, 99u);
  EXPECT_EQ(cached(), std::set<std::string>{"abc.m4a"});
}

// Every way a run that has named its video fails: the error, and the finished file of that
// video that the engine holds for another request untouched, and nothing of the run left.
TEST_F(ScriptedResolve, AFailingRunLeavesTheHeldFileOfItsVideo) {
  struct Case {
    const char* what;
    std::string script;
    ResolveError want;
  };
  const std::string checked = std::string(META) + "\n" + FMT + "\n" + PART + "\n";
  const Case cases[] = {
      {"exit code not 0 after the checks", checked + "echo 'ERROR: unable to download video data' >&2; exit 1",
       ResolveError::of(K::YtdlpFailed)},
      {"said larger than max-filesize", checked + "echo '[download] File is larger than max-filesize (9 > 1). Aborting.'",
       ResolveError::exceeded_max_filesize(60)},
      {"a clean run without a file", checked, ResolveError::of(K::NoFile)},
      {"no format line, clean", std::string(META) + "\n" + PART, ResolveError::of(K::NoAudio)},
      {"no format line, failed", std::string(META) + "\n" + PART + "\necho 'ERROR: boom' >&2; exit 1",
       ResolveError::of(K::YtdlpFailed)},
      {"a link in place of the file", checked + "ln -s \"$P/abc.m4a.part\" \"$P/abc.m4a\"", ResolveError::of(K::NoFile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quelvo::testing::write_file(resolver.cache.dir / "abc.m4a", "held");
    quelvo::testing::write_file(resolver.cache.dir / "abcd.m4a", "other");
    program(c.script);
    auto r = resolve();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(cached(), (std::set<std::string>{"abc.m4a", "abcd.m4a"}));
    EXPECT_EQ(quelvo::testing::read_file(resolver.cache.dir / "abc.m4a"), "held");
  }
}

TEST_F(ScriptedResolve, FailuresBeforeTheVideoIsKnown) {
  program("echo 'META {\"id\":1}'");
  EXPECT_EQ(resolve().error().kind, K::BadOutput);

  program("echo 'ERROR: Requested format is not available' >&2; exit 1");  // no META at all
  EXPECT_EQ(resolve().error().kind, K::NoAudio);
  EXPECT_TRUE(cached().empty());
}

// Two runs that find the same video at once each write their partial file while the other one
// writes: neither sees the other's bytes, and both give the finished file.
TEST_F(ScriptedResolve, TwoRunsForOneVideoAtOnceNeverShareAPartialFile) {
  const auto met = dir / "met";
  fs::create_directory(met);
  // Each run writes its own mark, waits (boundedly) until both have written, then checks that
  // its partial file still holds its own mark before finishing it.
  program(std::string(META) + "\n" + FMT + "\necho $$ > \"$P/abc.m4a.part\"\ntouch '" + met.string() +
          "'/$$\ni=0; while [ $(ls '" + met.string() +
          "' | wc -l) -lt 2 ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
          "grep -qx $$ \"$P/abc.m4a.part\" || { echo 'ERROR: partial file overwritten' >&2; exit 1; }\n"
          "mv \"$P/abc.m4a.part\" \"$P/abc.m4a\"");
  boost::asio::io_context ioc;
  auto a = boost::asio::co_spawn(ioc, resolver.resolve({"una", false}), boost::asio::use_future);
  auto b = boost::asio::co_spawn(ioc, resolver.resolve({"otra", false}), boost::asio::use_future);
  ioc.run();
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra) << ra.error().text();
  ASSERT_TRUE(rb) << rb.error().text();
  EXPECT_EQ(ra->path, resolver.cache.dir / "abc.m4a");
  EXPECT_EQ(rb->path, ra->path);
  EXPECT_EQ(cached(), std::set<std::string>{"abc.m4a"});
}

TEST_F(ScriptedResolve, TheProbeReadsItsFirstNonEmptyLine) {
  // The download run prints nothing; the probe (with --skip-download) prints its line.
  program(R"(case "$*" in *--skip-download*) printf '\n  \n{"id":"abc","acodec":"opus","duration":3,"is_live":true}\n' ;; esac)");
  EXPECT_EQ(resolve().error().kind, K::IsLive);
  program(R"(case "$*" in *--skip-download*) echo 'boom' >&2; exit 2 ;; esac)");
  EXPECT_EQ(resolve().error().kind, K::YtdlpFailed);
  program(R"(case "$*" in *--skip-download*) echo 'not json'; exit 2 ;; esac)");
  EXPECT_EQ(resolve().error().kind, K::BadOutput);
}

TEST_F(ScriptedResolve, TimeLimitsComeFromTheSeam) {
  program(std::string(PART) + "\nsleep 1000");
  resolver.limits.download = std::chrono::milliseconds(200);
  EXPECT_EQ(resolve().error().kind, K::DownloadTimeout);
  EXPECT_TRUE(cached().empty());
  // The download run now ends by itself, however slowly a loaded machine starts it.
  program(R"(case "$*" in *--skip-download*) sleep 1000 ;; esac)");
  resolver.limits.download = std::chrono::seconds(60);
  resolver.limits.probe = std::chrono::milliseconds(200);
  EXPECT_EQ(resolve().error().kind, K::SearchTimeout);
}

// A run that is cancelled, or whose task is dropped, while yt-dlp writes leaves no folder.
TEST_F(ScriptedResolve, ACancelledOrDroppedRunLeavesNothing) {
  const auto started = dir / "started";
  program(std::string(PART) + "\ntouch '" + started.string() + "'\nsleep 1000");
  // Runs the io_context until yt-dlp has written (bounded: the machine may be busy).
  auto until_started = [&](boost::asio::io_context& ioc) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < give_up) ioc.run_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(started)) << "the stand-in never started";
  };
  {
    boost::asio::io_context ioc;
    boost::asio::cancellation_signal cancel;
    auto r = boost::asio::co_spawn(ioc, resolver.resolve({"x", false}),
                                   boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::use_future));
    until_started(ioc);
    cancel.emit(boost::asio::cancellation_type::terminal);
    ioc.run();
    EXPECT_EQ(r.get().error().kind, K::Io);
    EXPECT_TRUE(cached().empty());
  }
  fs::remove(started);
  {
    boost::asio::io_context ioc;
    boost::asio::co_spawn(ioc, resolver.resolve({"x", false}), boost::asio::detached);
    until_started(ioc);
  }  // the io_context goes with the task's frame
  EXPECT_TRUE(cached().empty());
}

}  // namespace
}  // namespace quelvo::resolver
