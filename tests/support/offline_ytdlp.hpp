#pragma once
// The real yt-dlp, offline: tests describe videos (their metadata and formats), the formats'
// files are served by an HttpFileServer on 127.0.0.1, and `program()` is a yt-dlp to run in
// their place. That program is tests/fixtures/yt-dlp-offline (read its header): it runs
// /usr/bin/yt-dlp with the arguments it is given but swaps the target after "--" for
// "--load-info-json" and the info file of that target. So the real yt-dlp runs the resolver's
// exact command lines: it filters, picks the format, downloads over HTTP and prints.
//
//   quelvo::testing::OfflineYtdlp yt;
//   FakeVideo v{.id = "abc123DEF45", .title = "Canción", .duration = 2.0};
//   v.formats.push_back({.file = yt.make_tone("a.m4a", 2.0)});
//   yt.add("ytsearch1:canción", v);          // or a link: yt.add("https://youtu.be/abc123DEF45", v)
//   resolver.ytdlp_program = yt.program();  // or [tools] ytdlp_path in a test's config.toml
//
// The real program is Debian 12's /usr/bin/yt-dlp unless another is given: tests that run the
// real yt-dlp take each of `ytdlp_copies()` in turn, so that the exact command lines are known
// to work with the current yt-dlp set up beside the executable as with Debian's.
//
// Owned by one test; it owns a temporary folder and the server, both gone with it. Setup calls
// (`add`, `make_tone`) belong to the test's thread; the program may run from any thread or
// process meanwhile.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/http_file_server.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::testing {

// A real yt-dlp for the offline runs.
struct YtdlpCopy {
  std::string name;  // a test-name part: "debian" or "included"
  std::filesystem::path program;
};
// Shown by the test names' parameter part.
inline void PrintTo(const YtdlpCopy& copy, std::ostream* os) { *os << copy.name; }

// Debian 12's yt-dlp, and the current one that the build set up beside the executable.
std::vector<YtdlpCopy> ytdlp_copies();
YtdlpCopy debian_ytdlp();
YtdlpCopy included_ytdlp_copy();
// Empty when the copy can run; else why not, for a test's skip message (for the included copy,
// what the build's set-up said).
std::string why_unavailable(const YtdlpCopy& copy);
// True where every copy must run (QUELVO_REQUIRE_YTDLP_COPIES=1, as CI sets: its set-up installs
// Debian's and fetches the included one), so that a test that cannot run one fails.
bool ytdlp_copies_required();

// Skips the calling test (or its SetUp) when `copy` cannot run, saying why; fails it instead
// where every copy must run.
#define QUELVO_SKIP_UNLESS_RUNS(copy)                                         \
  do {                                                                         \
    if (auto why_not_ = ::quelvo::testing::why_unavailable(copy); !why_not_.empty()) { \
      if (::quelvo::testing::ytdlp_copies_required()) GTEST_FAIL() << why_not_; \
      GTEST_SKIP() << why_not_;                                                \
    }                                                                          \
  } while (0)
// "debian" / "included", for INSTANTIATE_TEST_SUITE_P.
struct YtdlpCopyName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

struct FakeFormat {
  std::string format_id = "140";
  std::string ext = "m4a";
  std::string acodec = "mp4a.40.2";
  std::string vcodec = "none";
  // The file served for this format; empty gives an address that answers 404.
  std::filesystem::path file;
  // The size the info declares: `filesize` when set, else the file's real size when
  // `declare_size`, else none (yt-dlp then only learns it from the HTTP answer).
  std::optional<std::uint64_t> filesize;
  bool declare_size = true;
};

struct FakeVideo {
  std::string id = "abc123DEF45";
  std::string title = "Canción de prueba";
  std::string uploader = "Quelvo Tests";
  std::optional<double> duration = 2.0;
  bool is_live = false;
  std::string live_status = "not_live";
  std::vector<FakeFormat> formats;
};

class OfflineYtdlp {
 public:
  explicit OfflineYtdlp(const YtdlpCopy& real = debian_ytdlp());
  OfflineYtdlp(const OfflineYtdlp&) = delete;
  OfflineYtdlp& operator=(const OfflineYtdlp&) = delete;

  // The program to run in place of yt-dlp (an executable script).
  std::string program() const { return program_.string(); }
  // The fixture's own folder (info files, the target table, the call log).
  const std::filesystem::path& dir() const { return dir_.path(); }
  HttpFileServer& server() { return server_; }

  // Runs on `video` for `target` (a link, or "ytsearch1:" and the search text).
  void add(const std::string& target, const FakeVideo& video);
  // Runs on a list of `entries` in order (as a playlist, a channel or a search address yields
  // them) for `target`.
  void add_list(const std::string& target, const std::vector<FakeVideo>& entries);
  // The download run prints nothing and ends cleanly (as a yt-dlp whose filter skipped the
  // video before printing); the metadata probe runs on `video`.
  void add_filtered(const std::string& target, const FakeVideo& video);
  // A search without a hit: nothing printed, exit code 0.
  void add_no_results(const std::string& target);
  // Every target not matched before: the real yt-dlp runs on the target itself, with every
  // connection through the HTTP proxy at `proxy_url` (a ConnectionRecorder, which shows where
  // yt-dlp went and lets nothing through).
  void add_online_through(const std::string& proxy_url);

  // A sine tone of `seconds` made with ffmpeg, in the container of `name`'s extension (m4a,
  // mp3, ogg, ...), inside the fixture's folder; gives its path (empty when ffmpeg failed).
  std::filesystem::path make_tone(const std::string& name, double seconds);
  // A file of `bytes` bytes (not audio; enough for size limits).
  std::filesystem::path make_blob(const std::string& name, std::uint64_t bytes);

  // The runs so far, one "download\t<target>" or "probe\t<target>" line each.
  std::vector<std::string> calls() const;

 private:
  void add_line(const std::string& mode, const std::string& file, const std::string& target);
  std::string write_info(const FakeVideo& video);
  // The video's info JSON, its formats served.
  std::string info_json(const FakeVideo& video);

  TempDir dir_;
  HttpFileServer server_;
  std::filesystem::path program_;
  int infos_ = 0;
};

// The info JSON that yt-dlp --load-info-json reads for `video`, with each format's address
// given by `url_of(format index)`. (No webpage_url: on a failure yt-dlp would retry online.)
std::string fake_info_json(const FakeVideo& video, const std::vector<std::string>& urls);

}  // namespace quelvo::testing
