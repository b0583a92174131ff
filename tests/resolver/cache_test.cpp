/*
 * Tests the cache's rule for video ids, the removal and lookup of one id's files, and
 * `clear_cache_dir`, each on a temporary folder filled by hand with files, links and folders. Log
 * events are matched by message and target, then checked by level and fields. The two permission
 * tests run their body through `run_unprivileged`, so a run as root still meets the denied
 * permissions; an empty returned string means the body ran.
 */
#include "resolver/cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "log/capture.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quelvo::resolver {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::names_in;
using quelvo::testing::TempDir;
using quelvo::testing::write_file;

// By these cases: 1 to 16 ASCII letters, digits, '-' or '_'. The 16-character id passes and the
// 17-character one fails.
TEST(VideoId, Rule) {
  for (const char* ok : {"a", "abc123DEF45", "A-_z09", "0123456789abcdef"}) EXPECT_TRUE(is_acceptable_video_id(ok)) << ok;
  for (const char* bad : {"", "0123456789abcdefg", "a/b", "a\\b", "a.b", "..", "ñ", "a b"})
    EXPECT_FALSE(is_acceptable_video_id(bad)) << bad;
}

TEST(AudioCache, RemoveIdFilesTakesOnlyTheFilesOfThatId) {
  TempDir dir;
  // Only "abc.m4a" and "abc.m4a.part" belong to "abc": a longer id, the bare name and a different
  // case all stay.
  for (const char* n : {"abc.m4a", "abc.m4a.part", "abcd.m4a", "abc", "ABC.m4a"}) write_file(dir / n, "x");
  // Its name matches, but a folder stays with everything in it.
  fs::create_directory(dir / "abc.tmp");
  write_file(dir / "abc.tmp" / "inside", "x");
  log::Capture capture;
  AudioCache{dir.path()}.remove_id_files("abc");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"abcd.m4a", "abc", "ABC.m4a", "abc.tmp"}));
  EXPECT_TRUE(fs::exists(dir / "abc.tmp" / "inside"));
  auto events = capture.find("archivos de cache borrados", "quelvo_core::resolver::cache");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Debug);
  // Fields come back as text, so the count reads "2".
  EXPECT_EQ(events[0].field("removed")->value, "2");
  EXPECT_EQ(events[0].field("id")->value, "abc");

  // Cleared so the second call is judged alone.
  capture.clear();
  AudioCache{dir.path()}.remove_id_files("abc");  // nothing left of it: no event
  EXPECT_EQ(capture.count("archivos de cache borrados"), 0u);
}

// Unchecked, "." would name "..m4a" in the cache and "../x" would reach "x.m4a" one level up. Both
// must stay.
TEST(AudioCache, IdsOutsideTheRuleTouchNothing) {
  TempDir dir;
  fs::create_directory(dir / "cache");
  write_file(dir / "x.m4a", "outside");
  write_file(dir / "cache" / "..m4a", "x");
  AudioCache cache{dir / "cache"};
  for (const char* id : {"", "../x", ".", "0123456789abcdefg", "a/b", "a\\b"}) {
    cache.remove_id_files(id);
    EXPECT_FALSE(cache.find_downloaded_file(id)) << id;
  }
  EXPECT_TRUE(fs::exists(dir / "x.m4a"));
  EXPECT_TRUE(fs::exists(dir / "cache" / "..m4a"));
}

TEST(AudioCache, FindDownloadedFileSkipsPartialFilesFoldersAndOtherIds) {
  TempDir dir;
  AudioCache cache{dir.path()};
  // Both "abc.m4a.part" and "abc.PART" count as partial.
  for (const char* n : {"abc.m4a.part", "abc.PART", "abcd.m4a", "ABC.webm", "abc"}) write_file(dir / n, "x");
  fs::create_directory(dir / "abc.tmp");
  EXPECT_FALSE(cache.find_downloaded_file("abc"));
  write_file(dir / "abc.webm", "x");
  EXPECT_EQ(cache.find_downloaded_file("abc"), dir / "abc.webm");
  EXPECT_FALSE(cache.find_downloaded_file("missing"));
  // A missing cache folder gives no file rather than an error.
  EXPECT_FALSE(AudioCache{dir / "no-such-folder"}.find_downloaded_file("abc"));
}

TEST(AudioCache, ALinkLeadingOutOfTheFolderIsNeverFound) {
  TempDir dir;
  fs::create_directory(dir / "cache");
  write_file(dir / "secret.m4a", "outside");
  // The link's own name matches the id, but its target lies outside the cache folder.
  fs::create_symlink(dir / "secret.m4a", dir / "cache" / "abc.m4a");
  AudioCache cache{dir / "cache"};
  EXPECT_FALSE(cache.find_downloaded_file("abc"));

  // A link that stays inside the folder is fine, and the path given is the link's own.
  write_file(dir / "cache" / "real.m4a", "x");
  fs::create_symlink("real.m4a", dir / "cache" / "def.m4a");
  // The relative link resolves inside, and the link's path is returned, not "real.m4a".
  EXPECT_EQ(cache.find_downloaded_file("def"), dir / "cache" / "def.m4a");

  // The folder itself reached through a link: still inside.
  fs::create_directory_symlink(dir / "cache", dir / "cache-link");
  // The cache path itself is resolved before the comparison, and the result keeps the path under
  // the link's name.
  EXPECT_EQ(AudioCache{dir / "cache-link"}.find_downloaded_file("def"), dir / "cache-link" / "def.m4a");
  EXPECT_FALSE(AudioCache{dir / "cache-link"}.find_downloaded_file("abc"));

  // A neighbour folder whose name starts like the cache folder's is outside it.
  fs::create_directory(dir / "cache2");
  write_file(dir / "cache2" / "ghi.m4a", "x");
  fs::create_symlink(dir / "cache2" / "ghi.m4a", dir / "cache" / "ghi.m4a");
  // "cache2" shares the text "cache" but not the folder, so the comparison goes by whole path
  // components.
  EXPECT_FALSE(cache.find_downloaded_file("ghi"));
}

TEST(ClearCacheDir, DeletesFilesAndLinksButNotFolders) {
  TempDir dir;
  fs::create_directory(dir / "cache");
  write_file(dir / "outside.m4a", "keep");
  for (const char* n : {"a.m4a", "a.m4a.part", "b"}) write_file(dir / "cache" / n, "x");
  fs::create_symlink(dir / "outside.m4a", dir / "cache" / "link.m4a");
  fs::create_symlink(dir / "gone", dir / "cache" / "dangling");
  fs::create_directory(dir / "cache" / "abc.tmp");
  write_file(dir / "cache" / "abc.tmp" / "inside", "x");

  auto count = clear_cache_dir(dir / "cache");
  ASSERT_TRUE(count);
  // Five: three files and two links, the dangling one included.
  EXPECT_EQ(*count, 5u);
  EXPECT_EQ(names_in(dir / "cache"), (std::set<std::string>{"abc.tmp"}));
  EXPECT_TRUE(fs::exists(dir / "cache" / "abc.tmp" / "inside"));
  // Removing the link did not touch its target.
  EXPECT_EQ(quelvo::testing::read_file(dir / "outside.m4a"), "keep");
}

// A link to a folder is an entry of the cache like any other link: it goes, and what it leads
// to stays untouched.
TEST(ClearCacheDir, ALinkToAFolderGoesAndTheFolderStays) {
  TempDir dir;
  fs::create_directory(dir / "cache");
  fs::create_directory(dir / "elsewhere");
  write_file(dir / "elsewhere" / "song.m4a", "keep");
  fs::create_directory_symlink(dir / "elsewhere", dir / "cache" / "abc.m4a");
  fs::create_directory_symlink(dir / "cache", dir / "cache" / "loop");  // a link to the cache itself

  auto count = clear_cache_dir(dir / "cache");
  ASSERT_TRUE(count);
  // Two: both links were removed as links, so "loop" never led back into the cache.
  EXPECT_EQ(*count, 2u);
  EXPECT_TRUE(names_in(dir / "cache").empty());
  EXPECT_EQ(names_in(dir / "elsewhere"), std::set<std::string>{"song.m4a"});
  EXPECT_EQ(quelvo::testing::read_file(dir / "elsewhere" / "song.m4a"), "keep");
}

// A run's folder left behind by a crash goes with its files; links inside it or in its place
// go themselves and what they lead to stays. Other folders stay.
TEST(ClearCacheDir, AStaleRunFolderGoesButNotWhatItsLinksLeadTo) {
  TempDir dir;
  fs::create_directory(dir / "cache");
  fs::create_directory(dir / "elsewhere");
  write_file(dir / "elsewhere" / "song.m4a", "keep");
  fs::create_directory(dir / "cache" / ".run-7");
  write_file(dir / "cache" / ".run-7" / "abc.m4a.part", "x");
  fs::create_symlink(dir / "elsewhere" / "song.m4a", dir / "cache" / ".run-7" / "abc.m4a");
  fs::create_directory_symlink(dir / "elsewhere", dir / "cache" / ".run-7" / "sub");
  // A run's name in place of a folder is still just a link, and only the link goes.
  fs::create_directory_symlink(dir / "elsewhere", dir / "cache" / ".run-8");
  // A dot name alone does not make a run folder.
  fs::create_directory(dir / "cache" / ".other");

  auto count = clear_cache_dir(dir / "cache");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 4u);
  EXPECT_EQ(names_in(dir / "cache"), std::set<std::string>{".other"});
  EXPECT_EQ(names_in(dir / "elsewhere"), std::set<std::string>{"song.m4a"});
  EXPECT_EQ(quelvo::testing::read_file(dir / "elsewhere" / "song.m4a"), "keep");
}

TEST(ClearCacheDir, MissingFolderGivesZeroQuietly) {
  TempDir dir;
  log::Capture capture;
  auto count = clear_cache_dir(dir / "nope");
  ASSERT_TRUE(count);
  // A missing folder counts as success with nothing removed and no log event.
  EXPECT_EQ(*count, 0u);
  EXPECT_TRUE(capture.events().empty());
}

// Root may delete in a read-only folder and list any folder: as root, these run as "nobody".
TEST(ClearCacheDir, UndeletableFilesAreLoggedAndTheRestGoes) {
  TempDir dir;
  const auto failed = quelvo::testing::run_unprivileged(dir.path(), [&] {
    fs::create_directory(dir / "cache");
    write_file(dir / "cache" / "a.m4a", "x");
    // Read and execute without write: listing works, each removal is refused.
    fs::permissions(dir / "cache", fs::perms::owner_read | fs::perms::owner_exec);
    log::Capture capture;
    auto count = clear_cache_dir(dir / "cache");
    ASSERT_TRUE(count) << count.error().message();
    // A refused file is logged and skipped; the result stays a count.
    EXPECT_EQ(*count, 0u);
    auto events = capture.find("no se pudo borrar un archivo del cache", "quelvo_core::resolver::cache");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, log::Level::Debug);
    EXPECT_EQ(events[0].field("err")->value, "Permission denied");
    EXPECT_TRUE(fs::exists(dir / "cache" / "a.m4a"));
  });
  EXPECT_EQ(failed, "");
}

TEST(ClearCacheDir, AFolderThatCannotBeListedIsAnError) {
  TempDir dir;
  const auto failed = quelvo::testing::run_unprivileged(dir.path(), [&] {
    fs::create_directory(dir / "cache");
    // Without read permission the listing itself fails. That is the one case that returns an
    // error.
    fs::permissions(dir / "cache", fs::perms::none);
    auto count = clear_cache_dir(dir / "cache");
    // `*count` is evaluated only when the assertion fails, which is when `count` holds a value.
    ASSERT_FALSE(count) << "deleted " << *count;
    EXPECT_EQ(count.error(), std::errc::permission_denied) << count.error().message();
  });
  EXPECT_EQ(failed, "");
}

}  // namespace
}  // namespace quelvo::resolver
