#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "config/display_path.hpp"
#include "log/capture.hpp"
#include "platform/read_file.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quelvo::config {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::read_file;
using quelvo::testing::TempDir;
using quelvo::testing::names_in;
using quelvo::testing::write_file;

constexpr std::string_view TARGET = "quelvo_core::config";
constexpr std::string_view DAMAGED = "La configuración estaba dañada. Se guardó como config.toml.bak y se empezó de cero.";
constexpr std::string_view UNREADABLE = "No se pudo leer la configuración. Se usaron los valores por defecto.";

TEST(ConfigLoad, MissingFileGivesDefaultsSilently) {
  TempDir dir;
  log::Capture capture;
  auto loaded = Config::load(dir.path());
  EXPECT_EQ(loaded.config, Config{});
  EXPECT_TRUE(loaded.notices.empty());
  EXPECT_TRUE(capture.events().empty());
  EXPECT_FALSE(fs::exists(dir / "config.toml"));  // loading never writes
}

TEST(ConfigLoad, GoodFilesAreSanitisedButNotRewritten) {
  struct Case {
    std::string text;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {"", {}},
      {"[player]\nvolume = 2\n", {"El volumen estaba fuera de rango. Se volvió a 60 %."}},
      {"[player]\nvolume = 1e300\n", {"El volumen estaba fuera de rango. Se volvió a 60 %."}},
      {"[player]\nvolume = nan\n", {"El volumen estaba fuera de rango. Se volvió a 60 %."}},
      {"[limits]\nmax_queue = 0\n[command]\nprefix = \"\"\n",
       {"El prefijo del comando no es válido. Se volvió a !dj.",
        "El tamaño de la cola estaba fuera de rango. Se volvió a 50."}},
  };
  for (const auto& k : cases) {
    TempDir dir;
    write_file(dir / "config.toml", k.text);
    auto loaded = Config::load(dir.path());
    EXPECT_EQ(loaded.config, Config{}) << k.text;
    EXPECT_EQ(loaded.notices, k.notices) << k.text;
    EXPECT_EQ(read_file(dir / "config.toml"), k.text);
    EXPECT_FALSE(fs::exists(dir / "config.toml.bak"));
  }
}

TEST(ConfigLoad, ExtraTablesAndKeysDisappearAtTheNextSave) {
  TempDir dir;
  write_file(dir / "config.toml", "[viejo]\nx = 1\n[tools]\nytdlp_path = '/opt/yt-dlp'\nsobra = true\n");
  auto loaded = Config::load(dir.path());
  EXPECT_TRUE(loaded.notices.empty());
  EXPECT_EQ(loaded.config.tools.ytdlp_path, "/opt/yt-dlp");
  ASSERT_TRUE(loaded.config.save(dir.path()).has_value());
  std::string text = read_file(dir / "config.toml");
  EXPECT_EQ(text.find("viejo"), std::string::npos);
  EXPECT_EQ(text.find("sobra"), std::string::npos);
  EXPECT_EQ(Config::load(dir.path()).config, loaded.config);
}

TEST(ConfigLoad, DamagedFileIsSetAsideReplacingAnOlderCopy) {
  const char* damaged[] = {
      "[limits]\nmax_queue = -1\n",
      "[command]\nmin_role = \"Todos\"\n",
      "[command]\nallow_urls = 1\n",
      "[player]\nvolume = 0.5\nvolume = 0.5\n",
      "[player\n",
      "[\n",
      "línea",
  };
  for (const char* text : damaged) {
    TempDir dir;
    write_file(dir / "config.toml", text);
    write_file(dir / "config.toml.bak", "older damaged copy");
    log::Capture capture;
    auto loaded = Config::load(dir.path());
    EXPECT_EQ(loaded.config, Config{}) << text;
    EXPECT_EQ(loaded.notices, std::vector<std::string>{std::string(DAMAGED)}) << text;
    EXPECT_FALSE(fs::exists(dir / "config.toml")) << text;
    EXPECT_EQ(read_file(dir / "config.toml.bak"), text);
    auto events = capture.find("configuración inválida", TARGET);
    ASSERT_EQ(events.size(), 1u) << text;
    EXPECT_EQ(events[0].level, log::Level::Warn);
    ASSERT_NE(events[0].field("err"), nullptr);
    EXPECT_NE(events[0].field("err")->value.find("línea"), std::string::npos) << events[0].field("err")->value;
  }
}

// A damaged file behind a link: the file itself is set aside, and the link stays, leading where
// it led, so that start-up's fresh file with the defaults goes where the settings are kept.
TEST(ConfigLoad, ADamagedLinkedFileIsSetAsideAndTheLinkStays) {
  TempDir dir;
  const fs::path conf = dir / "conf";
  const fs::path kept = dir / "dotfiles" / "quelvo.toml";
  fs::create_directories(conf);
  fs::create_directories(kept.parent_path());
  write_file(kept, "[player\n");
  fs::create_symlink(kept, conf / "config.toml");
  auto loaded = Config::load(conf);
  EXPECT_EQ(loaded.notices, std::vector<std::string>{std::string(DAMAGED)});
  EXPECT_TRUE(fs::is_symlink(conf / "config.toml"));
  EXPECT_EQ(fs::read_symlink(conf / "config.toml"), kept);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(conf / "config.toml.bak")));
  EXPECT_EQ(read_file(conf / "config.toml.bak"), "[player\n");
  EXPECT_FALSE(fs::exists(conf / "config.toml"));  // so start-up writes the defaults

  ASSERT_TRUE(Config{}.save(conf).has_value());
  EXPECT_TRUE(fs::is_symlink(conf / "config.toml"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept)));
  EXPECT_TRUE(Config::load(conf).notices.empty());
}

// Shapes that the TOML library cannot take safely: its parser and its tree recurse once per
// level of nesting (a name of tens of thousands of parts overflows the stack), and a huge file
// holds start-up and memory. Each is a damaged file, set aside like any other.
TEST(ConfigLoad, TooDeepOrTooLargeDocumentsAreDamaged) {
  auto dotted = [](std::size_t parts) {
    std::string name = "a";
    for (std::size_t i = 1; i < parts; ++i) name += ".a";
    return name;
  };
  auto nested_inline = [&](std::size_t levels, std::size_t parts) {
    std::string text = "x = ";
    for (std::size_t i = 0; i < levels; ++i) text += "{" + dotted(parts) + " = ";
    text += "1" + std::string(levels, '}') + "\n";
    return text;
  };
  // Dotted names whose parts each look for their table among all that dotted names made:
  // 256 KiB of them took the TOML library seconds.
  std::string slow_dotted;
  for (int n = 0; slow_dotted.size() < 128 * 1024; ++n) slow_dotted += "q" + std::to_string(n) + "." + dotted(510) + " = 1\n";
  for (int n = 0; slow_dotted.size() < 256 * 1024 - 1100; ++n) slow_dotted += dotted(510) + ".y" + std::to_string(n) + " = 1\n";
  std::string over_size = "[player]\nvolume = 0.5\n";
  while (over_size.size() <= 1'048'576) over_size += "# comentario\n";
  const std::pair<const char*, std::string> cases[] = {
      {"a table header of 40,000 parts", "[" + dotted(40'000) + "]\n"},
      {"an array-of-tables header of 40,000 parts", "[[" + dotted(40'000) + "]]\n"},
      {"a dotted key of 50,000 parts", dotted(50'000) + " = 1\n"},
      {"a dotted key inside a table", "[chat]\n" + dotted(50'000) + " = 'x'\n"},
      {"inline tables 250 deep, each under a name of 1,000 parts", nested_inline(250, 1'000)},
      {"a valid document of more than 1 MiB", over_size},
      {"256 KiB of long dotted names into shared tables", slow_dotted},
      {"a byte-order mark hiding a header of 512 parts", "\xEF\xBB\xBF[" + dotted(512) + "]\nb = 1\n"},
  };
  for (const auto& [what, text] : cases) {
    TempDir dir;
    write_file(dir / "config.toml", text);
    log::Capture capture;
    auto loaded = Config::load(dir.path());
    EXPECT_EQ(loaded.config, Config{}) << what;
    EXPECT_EQ(loaded.notices, std::vector<std::string>{std::string(DAMAGED)}) << what;
    EXPECT_FALSE(fs::exists(dir / "config.toml")) << what;
    EXPECT_TRUE(read_file(dir / "config.toml.bak") == text) << what;
    auto events = capture.find("configuración inválida", TARGET);
    ASSERT_EQ(events.size(), 1u) << what;
    EXPECT_FALSE(events[0].field("err")->value.empty()) << what;
  }
}

// A file of many gigabytes (sparse: it takes no room on disk) is set aside without being read
// whole.
TEST(ConfigLoad, AHugeFileIsSetAsideUnread) {
  TempDir dir;
  write_file(dir / "config.toml", "[player]\n");
  fs::resize_file(dir / "config.toml", std::uintmax_t{16} << 30);
  auto loaded = Config::load(dir.path());
  EXPECT_EQ(loaded.notices, std::vector<std::string>{std::string(DAMAGED)});
  EXPECT_FALSE(fs::exists(dir / "config.toml"));
  EXPECT_EQ(fs::file_size(dir / "config.toml.bak"), std::uintmax_t{16} << 30);
}

TEST(ConfigLoad, DamagedFileThatCannotBeSetAsideStays) {
  TempDir dir;
  write_file(dir / "config.toml", "[player\n");
  write_file(dir / "config.toml.bak" / "ocupado", "x");  // a folder in the way of the rename
  log::Capture capture;
  auto loaded = Config::load(dir.path());
  EXPECT_EQ(loaded.config, Config{});
  EXPECT_EQ(loaded.notices, std::vector<std::string>{"La configuración está dañada y se usaron los valores por defecto."});
  EXPECT_EQ(read_file(dir / "config.toml"), "[player\n");
  EXPECT_EQ(capture.find("configuración inválida", TARGET).size(), 1u);
  auto events = capture.find("no se pudo apartar la configuración dañada", TARGET);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_NE(events[0].field("err"), nullptr);
}

// A damaged linked file on another file system, in a folder the streamer may not change: it
// cannot be moved, so it stays, and the older set-aside copy stays as it was.
TEST(ConfigLoad, AFailedSetAsideAcrossFileSystemsKeepsTheOlderCopy) {
  char pattern[] = "/dev/shm/quelvo-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm to stand for another file system";
  const fs::path other(pattern);
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::permissions(p / "ro", fs::perms::owner_all, ec);
      fs::remove_all(p, ec);
    }
  } cleanup{other};
  TempDir owned;
  struct stat a{}, b{};
  ASSERT_EQ(::stat(other.c_str(), &a), 0);
  ASSERT_EQ(::stat(owned.path().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system as the temporary folder";

  const fs::path damaged = other / "ro" / "quelvo.toml";
  write_file(damaged, "[player\n");
  fs::permissions(other, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(other / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  const fs::path conf = owned / "conf";
  write_file(conf / "config.toml.bak", "older damaged copy");
  fs::create_symlink(damaged, conf / "config.toml");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(conf.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((conf / "config.toml.bak").c_str(), 65534, 65534), 0);
  }
  const std::string failed = quelvo::testing::run_unprivileged(owned.path(), [&] {
    auto loaded = Config::load(conf);
    EXPECT_EQ(loaded.notices, std::vector<std::string>{"La configuración está dañada y se usaron los valores por defecto."});
    EXPECT_EQ(read_file(conf / "config.toml.bak"), "older damaged copy");
    EXPECT_EQ(names_in(conf), (std::set<std::string>{"config.toml", "config.toml.bak"}));
  });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(read_file(damaged), "[player\n");
}

TEST(ConfigLoad, UnreadableFileStaysInPlace) {
  TempDir not_utf8;
  write_file(not_utf8 / "config.toml", "[command]\nprefix = \"\xE9\"\n");
  TempDir a_folder;
  fs::create_directories(a_folder / "config.toml");
  // Not files at all: reading them would wait for a writer, or never end.
  TempDir a_fifo;
  ASSERT_EQ(mkfifo((a_fifo / "config.toml").c_str(), 0600), 0);
  TempDir a_device;
  fs::create_symlink("/dev/zero", a_device / "config.toml");
  for (const TempDir* dir : {&not_utf8, &a_folder, &a_fifo, &a_device}) {
    log::Capture capture;
    auto loaded = Config::load(dir->path());
    EXPECT_EQ(loaded.config, Config{});
    EXPECT_EQ(loaded.notices, std::vector<std::string>{std::string(UNREADABLE)});
    EXPECT_TRUE(fs::exists(fs::symlink_status(*dir / "config.toml")));
    EXPECT_FALSE(fs::exists(*dir / "config.toml.bak"));
    auto events = capture.find("no se pudo leer la configuración", TARGET);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, log::Level::Warn);
    ASSERT_NE(events[0].field("err"), nullptr);
    EXPECT_FALSE(events[0].field("err")->value.empty());
  }
  EXPECT_EQ(read_file(not_utf8 / "config.toml"), "[command]\nprefix = \"\xE9\"\n");
}

// Whether the file is text comes before its length: a long file that is not UTF-8 is
// unreadable, and stays where it is; a long text whose first bytes end inside a character is
// only too long, and set aside as damaged.
TEST(ConfigLoad, ALongFileIsJudgedAsTextBeforeItsLength) {
  std::string bad_early = "# \xE9\n";
  while (bad_early.size() <= 300 * 1024) bad_early += "# comentario\n";
  const std::pair<const char*, std::string> unreadable[] = {
      {"300 KiB of 0xFF", std::string(300 * 1024, '\xFF')},
      {"a long file with a Latin-1 byte at its start", bad_early},
  };
  for (const auto& [what, text] : unreadable) {
    TempDir dir;
    write_file(dir / "config.toml", text);
    write_file(dir / "config.toml.bak", "older damaged copy");
    auto loaded = Config::load(dir.path());
    EXPECT_EQ(loaded.notices, std::vector<std::string>{std::string(UNREADABLE)}) << what;
    EXPECT_TRUE(read_file(dir / "config.toml") == text) << what;
    EXPECT_TRUE(read_file(dir / "config.toml.bak") == "older damaged copy") << what << ": the older copy was replaced";
  }
  for (std::size_t shift = 0; shift < 3; ++shift) {
    std::string euros = std::string(1 + shift, '#');
    while (euros.size() <= 300 * 1024) euros += "\xE2\x82\xAC";  // €, three bytes
    euros += "\n";
    TempDir dir;
    write_file(dir / "config.toml", euros);
    auto loaded = Config::load(dir.path());
    EXPECT_EQ(loaded.notices, std::vector<std::string>{std::string(DAMAGED)}) << shift;
    EXPECT_TRUE(read_file(dir / "config.toml.bak") == euros) << shift;
  }
}

TEST(ConfigSave, WritesTheDefaultsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path folder = dir / "a" / "b" / "quelvo";  // missing folders are created
  ASSERT_TRUE(Config{}.save(folder).has_value());
  EXPECT_EQ(read_file(folder / "config.toml"),
            "[chat]\nws_url = \"ws://127.0.0.1:21213/\"\n\n"
            "[command]\nprefix = \"!dj\"\nmin_role = \"todos\"\nallow_urls = true\n\n"
            "[player]\nvolume = 0.6\nmax_track_seconds = 600\n\n"
            "[limits]\nuser_cooldown_seconds = 60\nmax_queue = 50\nmax_per_user_in_queue = 1\nmax_download_mb = 60\n\n"
            "[tools]\nytdlp_path = \"\"\n");
  EXPECT_FALSE(fs::exists(folder / "config.toml.tmp"));
}

TEST(ConfigSave, ReplacesTheFileAndReadsBack) {
  TempDir dir;
  write_file(dir / "config.toml", "viejo = 1\n");
  const std::string leftover = "a leftover from an earlier failed save, longer than the new text? no";
  write_file(dir / "config.toml.tmp", leftover);
  Config c;
  c.command = {"!pide", MinRole::Seguidores, false};
  c.player.volume = 1.0f;
  c.tools.ytdlp_path = "/home/u/bin/yt-dlp";
  ASSERT_TRUE(c.save(dir.path()).has_value());
  EXPECT_NE(read_file(dir / "config.toml").find("volume = 1.0\n"), std::string::npos);
  // The save never opens a file that is there: it wrote beside it, under a fresh name.
  EXPECT_EQ(read_file(dir / "config.toml.tmp"), leftover);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.toml", "config.toml.tmp"}));
  auto loaded = Config::load(dir.path());
  EXPECT_TRUE(loaded.notices.empty());
  EXPECT_EQ(loaded.config, c);
}

// Settings kept elsewhere (a dotfiles folder) and linked into the configuration folder: a save
// writes through every link onto the file at the end of them, which it replaces whole through a
// temporary file beside it, and the links stay as they were.
TEST(ConfigSave, WritesThroughLinksAndKeepsThem) {
  struct Link {
    fs::path at;      // inside the test's folder
    fs::path points;  // as written in the link
  };
  struct Case {
    const char* what;
    std::vector<Link> links;  // config.toml's first
    fs::path file;            // where the settings end up
    bool file_exists;
  };
  TempDir dir;
  const fs::path conf = dir / "conf";
  const fs::path dots = dir / "dotfiles";
  const Case cases[] = {
      {"one absolute link", {{conf / "config.toml", dots / "quelvo.toml"}}, dots / "quelvo.toml", true},
      {"a chain of relative links",
       {{conf / "config.toml", "../dotfiles/enlace"}, {dots / "enlace", "sub/quelvo.toml"}},
       dots / "sub" / "quelvo.toml",
       true},
      {"a link to a file not made yet", {{conf / "config.toml", dots / "nuevo.toml"}}, dots / "nuevo.toml", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(conf);
    fs::remove_all(dots);
    fs::create_directories(conf);
    fs::create_directories(dots / "sub");
    for (const Link& l : k.links) fs::create_symlink(l.points, l.at);
    if (k.file_exists) write_file(k.file, "[player]\nvolume = 0.3\n");
    Config c;
    c.player.volume = 0.25f;
    c.command.prefix = "!pide";
    auto saved = c.save(conf);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    for (const Link& l : k.links) {
      EXPECT_TRUE(fs::is_symlink(l.at)) << l.at;
      EXPECT_EQ(fs::read_symlink(l.at), l.points) << l.at;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(k.file)));
    EXPECT_NE(read_file(k.file).find("volume = 0.25\n"), std::string::npos);
    std::vector<fs::path> left;
    for (const auto& folder : {conf, dots, dots / "sub"})
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp") left.push_back(e.path());
    EXPECT_TRUE(left.empty()) << left.front();
    auto loaded = Config::load(conf);
    EXPECT_TRUE(loaded.notices.empty());
    EXPECT_EQ(loaded.config, c);
  }
}

TEST(ConfigSave, ALinkThatLeadsBackToItselfFailsAndWritesNothing) {
  TempDir dir;
  fs::create_symlink("otro", dir / "config.toml");
  fs::create_symlink("config.toml", dir / "otro");
  auto saved = Config{}.save(dir.path());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, ConfigError::WriteFailed);
  EXPECT_EQ(fs::read_symlink(dir / "config.toml"), "otro");
  EXPECT_EQ(fs::read_symlink(dir / "otro"), "config.toml");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

TEST(ConfigSave, FolderThatCannotBeCreated) {
  TempDir dir;
  write_file(dir / "archivo", "x");
  auto r = Config{}.save(dir / "archivo" / "quelvo");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ConfigError::CreateDirFailed);
  EXPECT_EQ(r.error().path, ".../archivo/quelvo");
  EXPECT_EQ(r.error().text(), "no se pudo crear la carpeta .../archivo/quelvo");
  EXPECT_TRUE(r.error().source);
}

// What stands at the end of the links is not a file: the save fails and names it, and changes
// nothing (no temporary file is made either).
TEST(ConfigSave, ATargetThatIsNotAFileFailsAndStaysWhatItIs) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    std::errc error;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { return fs::create_directories(p / "x"); }, std::errc::is_a_directory},
      {"a named pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, std::errc{}},
      {"a device (root only)", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
       std::errc{}},
  };
  for (const Case& k : cases) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (linked ? " behind a link" : ""));
      TempDir dir;
      const fs::path conf = dir / "conf";
      fs::create_directories(conf);
      const fs::path target = linked ? dir / "compartido.toml" : conf / "config.toml";
      if (!k.make(target)) continue;
      if (linked) fs::create_symlink(target, conf / "config.toml");
      const auto type = fs::symlink_status(target).type();
      auto r = Config{}.save(conf);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, ConfigError::WriteFailed);
      EXPECT_EQ(r.error().text(), "no se pudo guardar la configuración en " + short_display_path(target));
      if (k.error != std::errc{}) EXPECT_EQ(r.error().source, k.error);
      else EXPECT_EQ(r.error().source, platform::FileError::NotARegularFile);
      EXPECT_EQ(fs::symlink_status(target).type(), type);
      EXPECT_EQ(names_in(target.parent_path()).size(), linked ? 2u : 1u) << "a temporary file was left";
    }
  }
}

// Another user who may write in the folder of a linked target plants what the save would use:
// the temporary's name as a link to the streamer's own files, or as a file of theirs. The save
// opens neither: it writes under a fresh name, and the target becomes a file of its own.
TEST(ConfigSave, WhatIsPlantedBesideALinkedTargetIsNeverWrittenThrough) {
  for (const bool plant_link : {true, false}) {
    SCOPED_TRACE(plant_link ? "a link planted" : "a file planted");
    TempDir dir;
    const fs::path conf = dir / "conf";
    const fs::path shared = dir / "shared";
    const fs::path own = dir / "propio" / "notas.txt";
    fs::create_directories(conf);
    fs::create_directories(shared);
    write_file(own, "lo mío\n");
    write_file(shared / "quelvo.toml", "[player]\nvolume = 0.3\n");
    fs::create_symlink(shared / "quelvo.toml", conf / "config.toml");
    if (plant_link) fs::create_symlink(own, shared / "quelvo.toml.tmp");
    else write_file(shared / "quelvo.toml.tmp", "de otro\n");

    Config c;
    c.player.volume = 0.25f;
    auto saved = c.save(conf);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    EXPECT_EQ(read_file(own), "lo mío\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared / "quelvo.toml")));
    EXPECT_EQ(Config::load(conf).config, c);
    if (plant_link) EXPECT_EQ(fs::read_symlink(shared / "quelvo.toml.tmp"), own);
    else EXPECT_EQ(read_file(shared / "quelvo.toml.tmp"), "de otro\n");
    EXPECT_EQ(names_in(shared), (std::set<std::string>{"quelvo.toml", "quelvo.toml.tmp"}));
  }
}

// A link that leads into a folder that is not there: the save fails, naming the file it would
// have written, and makes no folder (the link may name any place).
TEST(ConfigSave, ALinkIntoAMissingFolderFailsAndMakesNoFolder) {
  TempDir dir;
  const fs::path conf = dir / "conf";
  fs::create_directories(conf);
  const fs::path target = dir / "falta" / "sub" / "quelvo.toml";
  fs::create_symlink(target, conf / "config.toml");
  auto r = Config{}.save(conf);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ConfigError::WriteFailed);
  EXPECT_EQ(r.error().text(), "no se pudo guardar la configuración en .../sub/quelvo.toml");
  EXPECT_FALSE(fs::exists(dir / "falta"));
  EXPECT_EQ(fs::read_symlink(conf / "config.toml"), target);
}

// The step that can fail after the folder exists; config.toml keeps its old text.
TEST(ConfigSave, FailedWriteLeavesTheFileUntouched) {
  TempDir dir;
  write_file(dir / "config.toml", "old\n");
  fs::create_directories(dir / "config.toml.tmp" / "x");  // in the way: a fresh name is taken
  ASSERT_TRUE(Config{}.save(dir.path()).has_value());
  EXPECT_TRUE(fs::is_directory(dir / "config.toml.tmp" / "x"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.toml", "config.toml.tmp"}));
}

// Root ignores permissions, so the save runs in a child process that first gives up root.
TEST(ConfigSave, ReadOnlyFolderFailsAndLeavesTheFileUntouched) {
  constexpr uid_t NOBODY = 65534;
  TempDir dir;
  const fs::path folder = dir / "quelvo";
  write_file(folder / "config.toml", "old\n");
  if (geteuid() == 0) {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    ASSERT_EQ(chown(folder.c_str(), NOBODY, NOBODY), 0);
  }
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  auto attempt = [&] {
    if (geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) std::_Exit(3);
    auto r = Config{}.save(folder);
    bool as_expected = !r && r.error().kind == ConfigError::WriteFailed &&
                       r.error().path == ".../quelvo/config.toml.tmp" &&
                       r.error().source == std::errc::permission_denied;
    std::_Exit(as_expected ? 0 : 1);
  };
  EXPECT_EXIT(attempt(), ::testing::ExitedWithCode(0), "");
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(read_file(folder / "config.toml"), "old\n");
  EXPECT_FALSE(fs::exists(folder / "config.toml.tmp"));
}

TEST(ConfigSave, SerializeFailureWritesNothing) {
  TempDir dir;
  Config c;
  c.command.prefix = "\xC3";
  auto r = c.save(dir.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ConfigError::Serialize);
  EXPECT_TRUE(r.error().text().starts_with("no se pudo preparar la configuración para guardarla: "));
  EXPECT_FALSE(r.error().has_source());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ConfigError, TextsAndDebugForms) {
  auto enoent = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(ConfigError::no_user_dirs().text(), "no se pudo determinar la carpeta del usuario en este sistema");
  EXPECT_EQ(ConfigError::no_user_dirs().debug(), "NoUserDirs");
  EXPECT_FALSE(ConfigError::no_user_dirs().has_source());
  auto w = ConfigError::write_failed(".../quelvo/config.toml", enoent);
  EXPECT_EQ(w.text(), "no se pudo guardar la configuración en .../quelvo/config.toml");
  EXPECT_TRUE(w.has_source());
  EXPECT_TRUE(w.debug().starts_with("WriteFailed { path: \".../quelvo/config.toml\", source: "));
  EXPECT_TRUE(ConfigError::create_dir_failed("p", enoent).debug().starts_with("CreateDirFailed { path: \"p\""));
  EXPECT_EQ(ConfigError::serialize("x").debug(), "Serialize { detail: \"x\" }");
  EXPECT_EQ(ConfigError::serialize("x").text(), "no se pudo preparar la configuración para guardarla: x");
}

}  // namespace
}  // namespace quelvo::config
