// The program with no yt-dlp configured runs the current yt-dlp that the build set up beside
// it, not Debian's on the PATH.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "config/config.hpp"
#include "config/toml_write.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

TEST(IncludedYtdlpProgram, WithNoPathConfiguredTheCopyBesideTheProgramRuns) {
  const auto copy = included_ytdlp_copy();
  QUELVO_SKIP_UNLESS_RUNS(copy);
  std::string version;
  std::ifstream setup(copy.program.parent_path() / ".setup");
  for (std::string line; std::getline(setup, line);)
    if (line.starts_with("yt-dlp=")) version = line.substr(7);
  ASSERT_FALSE(version.empty());

  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  TempDir home, out;
  config::Config settings;  // no yt-dlp path
  settings.chat.ws_url = "ws://127.0.0.1:9/";  // no relay needed
  write_file(home.path() / ".config/quelvo/config.toml", config::serialize_config(settings).value());
  Child child(QUELVO_BIN, {}, streamer_environment(home.path(), x.display(), "dummy"), out.path());
  const auto why = [&] { return explain(child, home.path()); };
  // The check may take two runs of up to 30 s each.
  ASSERT_TRUE(child.wait_output("yt-dlp listo", 120s)) << why();
  EXPECT_NE(child.out().find("version=\"" + version + "\""), std::string::npos) << why();
  child.signal(SIGTERM);
  const auto status = child.wait(60s);
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM" << why();
  EXPECT_EQ(*status, 0) << why();
}

}  // namespace
}  // namespace quelvo::testing
