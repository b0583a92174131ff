#pragma once
// An X display of its own that forwards every connection to a real server (an Xvfb) and goes
// away at a chosen moment as a killed server goes: every connection closed at the server's end,
// nothing listening any more. A test names the moment by what the program has done, not by
// time: as it opens its n-th connection, or as it sends the request that would make n bytes on
// that connection or over all of them (the request is not passed on: its reply never comes).
//
// It listens on the abstract socket of a display number nobody uses (and holds that number's
// lock file, as an X server does), so the program reaches it through DISPLAY like any display.
// Each connection is served by two threads of its own, one per direction, that pass the bytes
// and any descriptors (MIT-SHM) along. Owned by one test; the destructor ends it all.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelvo::testing {

// Nothing set: the display stays.
struct VanishAt {
  int connection = 0;            // the program's n-th connection (1 for the first)
  std::uint64_t sent_bytes = 0;  // 0: as that connection opens; else the bytes sent on it (or, with
                                 // no connection named, over all of them) that the display never gets
};

class VanishingDisplay {
 public:
  // Forwards to `server` (":N", the real display).
  VanishingDisplay(const std::string& server, VanishAt at);
  ~VanishingDisplay();
  VanishingDisplay(const VanishingDisplay&) = delete;
  VanishingDisplay& operator=(const VanishingDisplay&) = delete;

  bool ok() const noexcept { return listener_ >= 0; }
  const std::string& display() const noexcept { return display_; }  // ":M"
  // Goes away now (also by itself at the chosen moment).
  void vanish();
  bool vanished() const noexcept { return vanished_.load(); }
  int connections() const noexcept { return connections_.load(); }
  // What the program has sent over all its connections.
  std::uint64_t sent_bytes() const noexcept { return sent_.load(); }

 private:
  struct Link;
  void accept_loop();
  void pass(std::shared_ptr<Link> link, bool from_program);

  std::string server_path_;  // the real server's abstract socket name
  VanishAt at_;
  std::string display_, lock_file_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> vanished_{false};
  std::atomic<int> connections_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::mutex mutex_;
  std::vector<std::shared_ptr<Link>> links_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace quelvo::testing
