/*
 * Tests how the yt-dlp program is found and asked for its version. The cases cover a launcher
 * inside a yt-dlp folder beside the executable, a PATH-style list searched for an executable file,
 * the choice between configured text and the bare name, and the detect summary. The helpers write
 * small shell scripts into a temporary folder, and version_of runs one through
 * YtdlpResolver::ytdlp_version. StartedFrom swaps the working folder and PATH for one test and
 * restores both when destroyed, so it must outlive the test's last check.
 */
#include "resolver/location.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "coro.hpp"
#include "printers.hpp"
#include "resolver/resolve.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::resolver {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::run_coro;
using quelvo::testing::TempDir;
using quelvo::testing::write_file;
using K = ResolveErrorKind;

// Writes a shell script with the given body and gives only the owner read, write and execute. The
// default body just exits 0, which is enough where only the file and its execute bit matter.
void make_program(const fs::path& path, const std::string& body = "exit 0") {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

std::expected<std::string, ResolveError> version_of(const std::string& program) {
  YtdlpResolver r;
  r.ytdlp_program = program;
  // With a 300 ms limit, the script that sleeps 1000 s is reported as NotResponding within a
  // fraction of a second.
  r.limits.version = std::chrono::milliseconds(300);
  return run_coro(r.ytdlp_version());
}

// Whenever the folder is there, its launcher is the copy, whatever state it is in: a damaged one
// is told as such by the start-up check rather than silently replaced by the PATH's yt-dlp.
TEST(IncludedYtdlp, TheFolderBesideTheExecutableWheneverItIsThere) {
  TempDir dir;
  const auto exe = dir / "quelvo";
  const auto launcher = dir / "yt-dlp" / "yt-dlp";
  // No folder gives nothing, and a plain file named yt-dlp is not enough. Once the folder exists,
  // the launcher path is returned whether it is missing, a folder, a file without the execute bit,
  // or a program.
  EXPECT_FALSE(included_ytdlp_beside(exe));
  write_file(dir / "yt-dlp", "a file of that name is no folder");
  EXPECT_FALSE(included_ytdlp_beside(exe));
  fs::remove(dir / "yt-dlp");
  fs::create_directories(dir / "yt-dlp");  // empty
  EXPECT_EQ(included_ytdlp_beside(exe), launcher);
  fs::create_directory(launcher);  // the launcher a folder
  EXPECT_EQ(included_ytdlp_beside(exe), launcher);
  fs::remove(launcher);
  write_file(launcher, "no execute bit");
  EXPECT_EQ(included_ytdlp_beside(exe), launcher);
  make_program(launcher);
  EXPECT_EQ(included_ytdlp_beside(exe), launcher);
  // Renaming the folder and linking its old name to it shows that a symlinked folder still counts.
  fs::rename(dir / "yt-dlp", dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "yt-dlp");  // links followed
  EXPECT_EQ(included_ytdlp_beside(exe), launcher);
  // A bare file name has no parent path, so there is no folder to look beside.
  EXPECT_FALSE(included_ytdlp_beside("quelvo"));  // no parent folder
}

TEST(YtdlpOnPath, FirstExecutableFileInListOrder) {
  TempDir dir;
  // The folders come in list order: a folder, a file without the execute bit, then two programs. c
  // must win over d, and the empty entries from the leading, doubled and trailing colons are
  // passed over.
  fs::create_directories(dir / "a" / "yt-dlp");  // a folder: skipped
  write_file(dir / "b" / "yt-dlp", "not executable");
  make_program(dir / "c" / "yt-dlp");
  make_program(dir / "d" / "yt-dlp");
  const std::string list = ":" + (dir / "a").string() + "::" + (dir / "b").string() + ":" + (dir / "c").string() +
                           ":" + (dir / "d").string() + ":";
  EXPECT_EQ(ytdlp_in_path_list(list), dir / "c" / "yt-dlp");
  EXPECT_FALSE(ytdlp_in_path_list(""));
  EXPECT_FALSE(ytdlp_in_path_list((dir / "a").string()));
}

// The working folder and PATH changed for one test, put back when it ends.
class StartedFrom {
 public:
  // PATH is read before anything changes. An unset PATH leaves path_ empty, so the destructor
  // unsets PATH rather than setting it to an empty string.
  StartedFrom(const fs::path& folder, const std::string& path) : folder_(fs::current_path()) {
    if (const char* p = std::getenv("PATH")) path_ = p;
    fs::current_path(folder);
    ::setenv("PATH", path.c_str(), 1);
  }
  ~StartedFrom() {
    fs::current_path(folder_);
    if (path_) ::setenv("PATH", path_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  fs::path folder_;
  std::optional<std::string> path_;
};

// Relative entries name folders under wherever the program was started from: a yt-dlp planted
// there is neither found nor run, as with empty entries.
TEST(YtdlpOnPath, RelativeEntriesAreSkippedLikeEmptyOnes) {
  TempDir dir;
  // Running a planted script would create the marker file and print a version, so either sign
  // shows that it ran.
  const std::string planted = "touch " + (dir / "planted-ran").string() + "; echo 9999.99.99";
  for (const char* folder : {"relbin", "bin", "node_modules/.bin", "."}) make_program(dir / folder / "yt-dlp", planted);
  make_program(dir / "abs" / "yt-dlp", "echo 2025.01.01");
  // The last entry climbs out of the temporary folder and back into relbin by a relative route.
  // Like the other four entries, it must be skipped.
  const std::string relative = "relbin:.:./node_modules/.bin:bin:../" + dir.path().filename().string() + "/relbin";
  StartedFrom here(dir.path(), relative);

  EXPECT_FALSE(ytdlp_in_path_list(relative));
  EXPECT_FALSE(ytdlp_on_path());
  // Blank configured text falls back to the PATH search, which finds nothing here either.
  EXPECT_EQ(YtdlpLocation::detect("").kind, YtdlpLocation::Kind::NotFound);
  // Adding one absolute folder shows the skip is made entry by entry: that folder's program is
  // still found.
  EXPECT_EQ(ytdlp_in_path_list(relative + ":" + (dir / "abs").string()), dir / "abs" / "yt-dlp");

  // Running the bare name follows the same rule: no planted script runs, so the result is
  // YtdlpMissing and no marker appears.
  const auto run = version_of("yt-dlp");
  ASSERT_FALSE(run) << "ran a yt-dlp that said " << *run;
  EXPECT_EQ(run.error().kind, K::YtdlpMissing);
  EXPECT_FALSE(fs::exists(dir / "planted-ran"));
}

TEST(ChooseYtdlpProgram, ConfiguredTextWinsElseTheBareName) {
  // Configured text is trimmed and returned as it is, without checking that the file exists.
  EXPECT_EQ(choose_ytdlp_program("  /opt/tools/yt-dlp \t"), "/opt/tools/yt-dlp");
  EXPECT_EQ(choose_ytdlp_program("/does/not/exist"), "/does/not/exist");  // not looked up
  // The test executable has no yt-dlp folder beside it.
  ASSERT_FALSE(included_ytdlp());
  EXPECT_EQ(choose_ytdlp_program("   "), "yt-dlp");
  EXPECT_EQ(choose_ytdlp_program(""), "yt-dlp");
}

TEST(YtdlpLocationDetect, ManualElseWhatPathGives) {
  EXPECT_EQ(YtdlpLocation::detect(" /does/not/exist "),
            (YtdlpLocation{YtdlpLocation::Kind::Manual, fs::path("/does/not/exist")}));
  // The expected result depends on the machine's PATH: OnPath with the found path, or NotFound.
  const auto found = ytdlp_on_path();
  const auto detected = YtdlpLocation::detect("  ");
  if (found) {
    EXPECT_EQ(detected, (YtdlpLocation{YtdlpLocation::Kind::OnPath, *found}));
  } else {
    EXPECT_EQ(detected.kind, YtdlpLocation::Kind::NotFound);
  }
}


TEST(YtdlpVersion, TrimmedOutputOrTheMatchingError) {
  TempDir dir;
  // The trailing newline and spaces are trimmed from the printed version.
  make_program(dir / "v1", "printf '2023.03.04\\n   '");
  EXPECT_EQ(version_of((dir / "v1").string()), "2023.03.04");
  // A nonzero exit is YtdlpFailed even though a version was printed.
  make_program(dir / "v2", "echo 2023.03.04; exit 2");
  EXPECT_EQ(version_of((dir / "v2").string()).error().kind, K::YtdlpFailed);
  // Output that is blank after trimming is BadOutput, and text on stderr does not count as a
  // version.
  make_program(dir / "v3", "echo; echo warning >&2");
  EXPECT_EQ(version_of((dir / "v3").string()).error().kind, K::BadOutput);
  make_program(dir / "v4", "sleep 1000");
  EXPECT_EQ(version_of((dir / "v4").string()).error().kind, K::NotResponding);
  EXPECT_EQ(version_of((dir / "none").string()).error().kind, K::YtdlpMissing);
}

TEST(YtdlpVersion, TheRealProgramThroughTheOfflineWrapper) {
  quelvo::testing::OfflineYtdlp yt;
  YtdlpResolver r;
  r.ytdlp_program = yt.program();
  auto v = run_coro(r.ytdlp_version());
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, "2023.03.04");
}

}  // namespace
}  // namespace quelvo::resolver
