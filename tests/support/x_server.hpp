#pragma once
// A virtual X display for tests that need a real one, and a look at the windows it shows.
// Each object is owned by one test and ends its server when it goes.
#include <sys/types.h>

#include <string>

namespace quelvo::testing {

// Xvfb on a display number it picks itself (-displayfd), 1024 × 700 × 24.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool ok() const noexcept { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const noexcept { return display_; }  // ":N"
  // Ends the server at once (SIGKILL), as a crashed or killed X server goes.
  void kill();
  // Stops the server answering (SIGSTOP) and lets it go on (SIGCONT): its clients wait for it
  // meanwhile, as they do for a server on a badly loaded machine.
  void pause();
  void resume();
  static constexpr int WIDTH = 1024, HEIGHT = 700;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Whether the X display shows a window whose name is exactly `name`, over a connection of its own.
bool x_window_named(const std::string& display, const std::string& name);

}  // namespace quelvo::testing
