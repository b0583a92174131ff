// A start-up error as a streamer meets it: on standard error always, and in a message box as
// well when there is a display, since a program started from a desktop menu has no terminal.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "support/temp_dir.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

struct StartupFault {
  const char* name;
  std::function<void(const std::filesystem::path& home)> make;  // spoils the home folder
  const char* error;                                              // the start of what is printed
};

const StartupFault FAULTS[] = {
    {"a cache folder that is a file",
     [](const std::filesystem::path& home) {
       std::filesystem::create_directories(home / ".local/share/quelvo");
       write_file(home / ".local/share/quelvo/cache", "not a folder");
     },
     "Error: preparando las carpetas de la app"},
    {"a log file that cannot be opened",
     [](const std::filesystem::path& home) {
       std::filesystem::create_directories(home / ".config/quelvo/logs/quelvo.log");  // a folder in its place
     },
     "Error: abriendo el archivo de log"},
};

TEST(StartupError, WithADisplayTheErrorAlsoShowsInAMessageBox) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  const StartupFault& fault = FAULTS[0];
  TempDir home;
  TempDir out;
  fault.make(home.path());
  Child child(QUELVO_BIN, {}, streamer_environment(home.path(), x.display(), "dummy"), out.path());
  const auto why = [&] { return explain(child, home.path()); };

  const bool shown = wait_until([&] { return x_window_named(x.display(), "Quelvo"); }, 60s);
  ASSERT_TRUE(shown) << "no message box on the display" << why();
  EXPECT_EQ(child.err().rfind(fault.error, 0), 0u) << why();
  EXPECT_FALSE(child.wait(0ms).has_value()) << "the box did not wait for the streamer" << why();

  // A stop while the box waits closes it, and the program ends with the error's status.
  child.signal(SIGTERM);
  const auto status = child.wait(60s);
  ASSERT_TRUE(status.has_value()) << "still running with the box open after SIGTERM" << why();
  EXPECT_EQ(*status, 1) << why();
}

TEST(StartupError, WithoutADisplayOnlyStandardErrorAndTheProgramEndsAtOnce) {
  for (const auto& fault : FAULTS) {
    SCOPED_TRACE(fault.name);
    TempDir home;
    TempDir out;
    fault.make(home.path());
    Child child(QUELVO_BIN, {}, streamer_environment(home.path(), "", "dummy"), out.path());
    const auto why = [&] { return explain(child, home.path()); };
    const auto status = child.wait(60s);
    ASSERT_TRUE(status.has_value()) << "still running: waiting on a box nobody can see?" << why();
    EXPECT_EQ(*status, 1) << why();
    const std::string err = child.err();
    EXPECT_EQ(err.rfind(fault.error, 0), 0u) << why();
    EXPECT_EQ(err.back(), '\n') << why();
  }
}

}  // namespace
}  // namespace quelvo::testing
