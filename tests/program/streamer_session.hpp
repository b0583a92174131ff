#pragma once
// One start of the real program as a streamer runs it, for the tests that end a session in
// several ways: its own Xvfb, a temporary home whose settings name the offline yt-dlp, the
// window shown and connected to the relay; then the checks that the whole shut-down ran (the
// engine's own, "cerrando Quelvo" as the log's last line, the emptied cache).
// Owned and called by one test's thread. Its checks report through gtest: call `start` and
// `end_and_check` under ASSERT_NO_FATAL_FAILURE.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "program_support.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::testing {

// A way a session ends, and the program's exit status after it.
struct Ending {
  const char* name;
  std::function<void(Child&, Xvfb&)> end;
  int status;  // 0 for a stop by signal, like the close button; 1 once the display is gone
};

class StreamerSession {
 public:
  // Starts the program; returns once its window is shown and it has connected to `relay`.
  void start(const OfflineYtdlp& yt, const Relay& relay);
  // Ends the program by `ending`; `still_running` explains a program that did not end.
  void end_and_check(const Ending& ending, const std::string& still_running);

  Xvfb& x() noexcept { return x_; }
  const TempDir& out() const noexcept { return out_; }
  Child& child() { return *child_; }  // after `start`
  const std::filesystem::path& home() const noexcept { return home_.path(); }
  std::filesystem::path cache() const { return home_.path() / ".local/share/quelvo/cache"; }
  std::string why() const { return explain(*child_, home_.path()); }

 private:
  Xvfb x_;
  TempDir home_, out_;
  std::optional<Child> child_;  // goes first, killed if still running
};

}  // namespace quelvo::testing
