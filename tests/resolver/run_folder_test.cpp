/*
 * Checks that RunFolder::create makes a distinct hidden folder per run beside any taken name, and
 * that the folder and its contents go when the owning object goes, even after a move. It also
 * checks that move_into overwrites a same-named file and rejects symlinks.
 */
#include "resolver/run_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "support/temp_dir.hpp"

namespace quelvo::resolver {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::names_in;
using quelvo::testing::read_file;
using quelvo::testing::TempDir;
using quelvo::testing::write_file;

TEST(RunFolder, EachRunHasItsOwnFolderGoneWithIt) {
  TempDir dir;
  fs::create_directory(dir / ".run-1");  // taken (a crash's leftover): never shared
  {
    auto a = RunFolder::create(dir.path());
    auto b = RunFolder::create(dir.path());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    EXPECT_NE(a->path(), dir / ".run-1");
    EXPECT_TRUE(is_run_folder_name(a->path().filename().string()));
    write_file(a->path() / "abc.m4a.part", "x");
    fs::create_directory_symlink(dir.path(), a->path() / "up");  // removed, not followed
    RunFolder moved = std::move(*a);
    // Three names: the leftover .run-1 and the two run folders; the move made no new folder.
    EXPECT_EQ(names_in(dir.path()).size(), 3u);
  }
  // Both run folders are gone, yet the symlinked-to directory survives.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{".run-1"});
  // Creating under a nonexistent parent fails rather than making the parent.
  EXPECT_FALSE(RunFolder::create(dir / "missing"));
}

TEST(RunFolder, MoveIntoReplacesTheSameNameAndRefusesLinks) {
  TempDir dir;
  write_file(dir / "abc.m4a", "old");
  auto run = RunFolder::create(dir.path());
  ASSERT_TRUE(run);
  write_file(run->path() / "abc.m4a", "new");
  auto moved = run->move_into(run->path() / "abc.m4a", dir.path());
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, dir / "abc.m4a");
  EXPECT_EQ(read_file(dir / "abc.m4a"), "new");

  fs::create_symlink(dir / "abc.m4a", run->path() / "def.m4a");
  // A symlink source is refused, so nothing appears under its name.
  EXPECT_FALSE(run->move_into(run->path() / "def.m4a", dir.path()));
  EXPECT_FALSE(fs::exists(dir / "def.m4a"));
}

TEST(RunFolder, NamesOfRunFoldersAreNoVideoFiles) {
  EXPECT_TRUE(is_run_folder_name(".run-12"));
  for (const char* other : {".run-", "run-1", "abc.m4a", ".other"}) EXPECT_FALSE(is_run_folder_name(other)) << other;
}

}  // namespace
}  // namespace quelvo::resolver
