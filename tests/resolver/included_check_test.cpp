/*
 * Tests `check_included_folder` against folders built by `make_folder`. There `.setup` names the
 * versions and `.manifest` gives each file as a hash, a three-digit field, a size and a relative
 * path. A sound folder yields its yt-dlp and Deno versions. A damaged one yields the text of its
 * first fault, and the table damages one thing per case.
 */
#include "resolver/included_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.hpp"

namespace quelvo::resolver {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::TempDir;
using quelvo::testing::write_file;

// Any 64 characters pass, since the check does not compare hashes.
const std::string HASH(64, 'a');  // not checked here: the set-up checks the bytes

// A small folder as the set-up leaves it: a launcher, a module, Deno, and their manifest.
void make_folder(const fs::path& f) {
  // 52 bytes in all, as the manifest's last line says.
  write_file(f / ".setup", "yt-dlp=2026.12.06\ndeno=2.9.6\nastring=1.9.0\nlayout=3\n");
  write_file(f / "yt-dlp", "#!/bin/sh\n");
  fs::permissions(f / "yt-dlp", fs::perms::owner_all);
  // The path field runs to the end of the line, so the space stays part of the name.
  write_file(f / "lib" / "yt_dlp" / "name with space.py", "x = 1\n");
  write_file(f / "bin" / "deno", "#!/bin/sh\n");
  fs::permissions(f / "bin" / "deno", fs::perms::owner_all | fs::perms::group_read);
  // Sizes match the contents: "#!/bin/sh\n" is 10 bytes and "x = 1\n" is 6.
  write_file(f / ".manifest", HASH + " 755 10 yt-dlp\n" + HASH + " 744 10 bin/deno\n" + HASH +
                                  " 644 6 lib/yt_dlp/name with space.py\n" + HASH + " 644 52 .setup\n");
}

TEST(IncludedFolderCheck, ASoundFolderGivesItsSetup) {
  TempDir dir;
  make_folder(dir.path());
  // Only the yt-dlp and Deno lines of `.setup` reach the result.
  EXPECT_EQ(check_included_folder(dir.path()), (IncludedSetup{"2026.12.06", "2.9.6"}));
  // Links are followed, as when the program runs them.
  fs::rename(dir / "bin" / "deno", dir / "deno-real");
  fs::create_symlink(dir / "deno-real", dir / "bin" / "deno");
  // The link's target is what is checked, so it still passes.
  EXPECT_TRUE(check_included_folder(dir.path()));
}

TEST(IncludedFolderCheck, TheFirstFaultIsNamed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::string fault;
  };
  // The faults appear in checking order: `.setup`, then parsing `.manifest`, then each listed
  // file.
  const Case cases[] = {
      {"no .setup", [](const fs::path& f) { fs::remove(f / ".setup"); }, "falta .setup"},
      {".setup without yt-dlp", [](const fs::path& f) { write_file(f / ".setup", "deno=2.9.6\n"); },
       ".setup no nombra la versión de yt-dlp"},
      {".setup without Deno", [](const fs::path& f) { write_file(f / ".setup", "yt-dlp=2026.12.06\n"); },
       ".setup no nombra la versión de Deno"},
      {"no .manifest", [](const fs::path& f) { fs::remove(f / ".manifest"); }, "falta .manifest"},
      {"an empty .manifest", [](const fs::path& f) { write_file(f / ".manifest", ""); },
       ".manifest no nombra ningún archivo"},
      {"a line without a size", [](const fs::path& f) { write_file(f / ".manifest", HASH + " 755 yt-dlp\n"); },
       ".manifest no se entiende en su línea 1"},
      {"a path out of the folder",
       [](const fs::path& f) { write_file(f / ".manifest", HASH + " 755 10 yt-dlp\n" + HASH + " 644 1 ../x\n"); },
       ".manifest no se entiende en su línea 2"},
      {"an absolute path", [](const fs::path& f) { write_file(f / ".manifest", HASH + " 644 1 /etc/hostname\n"); },
       ".manifest no se entiende en su línea 1"},
      {"a module deleted", [](const fs::path& f) { fs::remove_all(f / "lib"); }, "falta lib/yt_dlp/name with space.py"},
      {"the launcher a folder",
       [](const fs::path& f) {
         fs::remove(f / "yt-dlp");
         fs::create_directory(f / "yt-dlp");
       },
       "yt-dlp no es un archivo"},
      {"Deno without its execute bit", [](const fs::path& f) { fs::permissions(f / "bin" / "deno", fs::perms::owner_read); },
       "bin/deno no es ejecutable"},
      {"a module cut short", [](const fs::path& f) { write_file(f / "lib" / "yt_dlp" / "name with space.py", "x"); },
       "lib/yt_dlp/name with space.py no tiene el tamaño con que se preparó (1 bytes en vez de 6)"},
      {"a link to nothing",
       [](const fs::path& f) {
         fs::remove(f / "bin" / "deno");
         // A dangling link counts as a missing file.
         fs::create_symlink(f / "gone", f / "bin" / "deno");
       },
       "falta bin/deno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case keeps one case's damage out of the next.
    TempDir dir;
    make_folder(dir.path());
    c.damage(dir.path());
    const auto checked = check_included_folder(dir.path());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.fault);
  }
  // A folder that does not exist fails at the first check.
  EXPECT_EQ(check_included_folder("/does/not/exist").error(), "falta .setup");
}

}  // namespace
}  // namespace quelvo::resolver
