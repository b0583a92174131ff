#pragma once
// A program's window as a test sees it from outside: the frames it draws and keys pressed on
// it in step with them, for every test that presses keys on the real program or waits for its
// frames. A key goes down, the program draws a frame with it down, the key goes up: nothing
// waits with a key down but for that frame, so a slow screenshot or a busy machine cannot make
// the GUI repeat it; the X server's own repeat is off. Frames are seen through the DAMAGE
// extension: every buffer swap damages the window, even one that changes no pixel.
//
// Owned and used by one test thread, over that test's XClient (which must outlive it).
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "support/x_client.hpp"

namespace quelvo::testing {

class ProgramWindow {
 public:
  using KeySym = XID;

  // Waits up to `bound` for the window named `name`, gives it the input focus and watches its
  // frames.
  ProgramWindow(XClient& x, const std::string& name, std::chrono::milliseconds bound = std::chrono::seconds(60));
  ~ProgramWindow();
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  bool ok() const noexcept { return damage_ != 0; }
  XID window() const noexcept { return window_; }

  // Presses `keys` together (down in order, up in reverse). They go up once the window has
  // drawn two frames since they went down (the first may have begun before they came), or
  // once `taken` holds: a key whose action keeps the frame from ending (a modal dialog) shows
  // it that way. False when neither came within `bound`; the keys are up again either way.
  bool press(std::initializer_list<KeySym> keys, const std::function<bool()>& taken = {},
             std::chrono::milliseconds bound = std::chrono::seconds(60));

  // Waits up to `bound` until the window has drawn `frames` frames that reached the server
  // after this call.
  bool new_frames(int frames, std::chrono::milliseconds bound = std::chrono::seconds(60));

  // The screen once the window has drawn what the last press asked of it: after two frames
  // since the keys went up (the first call after a press), the first screenshot that equals the one before it with no frame
  // drawn between them. Nothing when that did not come within `bound`.
  std::optional<Screenshot> settled_screen(std::chrono::milliseconds bound = std::chrono::seconds(60));

 private:
  // Takes the events that came: the frames among them drawn after request `since` was handled.
  int take_events(unsigned long since);
  // Waits until `frames` frames have come since request `since` or `done` holds, up to `end`.
  bool wait_frames(unsigned long since, int frames, const std::function<bool()>& done,
                   std::chrono::steady_clock::time_point end);

  XClient& x_;
  XID window_ = 0;
  XID damage_ = 0;
  int damage_event_ = 0;
  std::uint64_t frames_ = 0;    // every frame seen
  unsigned long released_ = 0;  // the request that put the last keys up; 0 before any press
};

}  // namespace quelvo::testing
