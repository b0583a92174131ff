/*
 * Checks that AppPaths::resolve builds the configuration and cache folders from HOME,
 * XDG_CONFIG_HOME and XDG_DATA_HOME, and that create_dirs makes them on disk. An Environment guard
 * records the three variables when built and puts them back when destroyed, so a test that changes
 * them holds one for its whole body. resolve is expected to fail with NoUserDirs when HOME is
 * unset, empty or relative, and to create nothing. create_dirs is expected to succeed when
 * repeated and to stop at the first folder it cannot make.
 */
#include "config/app_paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace quelvo::config {
namespace {

namespace fs = std::filesystem;
using quelvo::testing::TempDir;
using quelvo::testing::write_file;

// Sets the three variables for one test and puts the old values back afterwards.
class Environment {
 public:
  Environment() {
    for (const char* n : NAMES) {
      const char* v = getenv(n);
      // An unset variable is kept as nullopt, apart from an empty value, so the destructor
      // restores exactly that state.
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~Environment() {
    for (const auto& [n, v] : saved_) set(n.c_str(), v);
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    // Overwrite flag 1 replaces any current value; nullopt unsets the variable instead.
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }

 private:
  static constexpr const char* NAMES[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(AppPaths, ResolvesTheXdgFolders) {
  Environment env;
  struct Case {
    std::optional<std::string> home, config, data;
    std::optional<std::pair<std::string, std::string>> out;  // config_dir, cache_dir
  };
  const Case cases[] = {
      {"/h", std::nullopt, std::nullopt, {{"/h/.config/quelvo", "/h/.local/share/quelvo/cache"}}},
      {"/h", "/c", "/d", {{"/c/quelvo", "/d/quelvo/cache"}}},
      {"/h", "", "rel/data", {{"/h/.config/quelvo", "/h/.local/share/quelvo/cache"}}},  // unusable: ignored
      {std::nullopt, "/c", "/d", std::nullopt},
      {"", "/c", "/d", std::nullopt},
      {"relativo", "/c", "/d", std::nullopt},
  };
  for (const auto& k : cases) {
    // All three are set on every pass, so no case inherits the previous case's values.
    Environment::set("HOME", k.home);
    Environment::set("XDG_CONFIG_HOME", k.config);
    Environment::set("XDG_DATA_HOME", k.data);
    auto p = AppPaths::resolve();
    if (!k.out) {
      ASSERT_FALSE(p.has_value()) << k.home.value_or("(unset)");
      EXPECT_EQ(p.error().kind, ConfigError::NoUserDirs);
      continue;
    }
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->config_dir, k.out->first);
    EXPECT_EQ(p->cache_dir, k.out->second);
    EXPECT_EQ(p->config_file(), fs::path(k.out->first) / "config.toml");
    EXPECT_EQ(p->logs_dir(), fs::path(k.out->first) / "logs");
  }
}

TEST(AppPaths, ResolveTouchesNoDisk) {
  Environment env;
  TempDir home;
  Environment::set("HOME", home.path().string());
  Environment::set("XDG_CONFIG_HOME", std::nullopt);
  Environment::set("XDG_DATA_HOME", std::nullopt);
  ASSERT_TRUE(AppPaths::resolve().has_value());
  // An empty home folder shows that resolve created nothing.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(AppPaths, CreateDirsMakesAllThreeAndIsIdempotent) {
  TempDir root;
  AppPaths p{root / "roaming" / "quelvo", root / "local" / "quelvo" / "cache"};
  ASSERT_TRUE(p.create_dirs().has_value());
  EXPECT_TRUE(fs::is_directory(root / "roaming" / "quelvo" / "logs"));
  EXPECT_TRUE(fs::is_directory(root / "local" / "quelvo" / "cache"));
  write_file(p.logs_dir() / "quelvo.log", "x");
  // The second call runs with the folders and a log file already present, and must keep that file.
  ASSERT_TRUE(p.create_dirs().has_value());
  EXPECT_TRUE(fs::exists(p.logs_dir() / "quelvo.log"));
}

TEST(AppPaths, StopsAtTheLogsFolder) {
  TempDir root;
  // A plain file stands where the configuration folder should be, so making logs beneath it fails
  // first.
  write_file(root / "roaming" / "quelvo", "a file where the folder should be");
  AppPaths p{root / "roaming" / "quelvo", root / "local" / "quelvo" / "cache"};
  auto r = p.create_dirs();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ConfigError::CreateDirFailed);
  EXPECT_EQ(r.error().text(), "no se pudo crear la carpeta .../quelvo/logs");
  EXPECT_TRUE(r.error().source);
  EXPECT_FALSE(fs::exists(root / "local"));  // the later folders are not attempted
}

}  // namespace
}  // namespace quelvo::config
