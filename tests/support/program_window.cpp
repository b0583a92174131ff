/*
 * Drives a program's window from outside over the test's XClient. The constructor finds the window
 * by name, gives it the focus, turns off the server's key repeat and asks DAMAGE for one event per
 * drawing request on it. take_events drains the connection's queue, counts each damage event for
 * this window in frames_, and reports those whose serial is at or past a given request.
 * wait_frames alternates that draining with a short poll of the connection until enough frames
 * came, a predicate holds or the deadline passes. press, new_frames and settled_screen each mark a
 * request number with NextRequest and then XSync, so that damage serials can be compared against
 * it; press leaves released_ for the next settled_screen.
 */
#include "support/program_window.hpp"

#include <poll.h>

#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

namespace quelvo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long one look waits for an event before it checks its other conditions again.
constexpr int LOOK_MS = 20;

// Returns once the connection's socket is readable or LOOK_MS passes, so callers look at their
// conditions again at least every 20 ms.
void wait_for_events(Display* d) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  ::poll(&p, 1, LOOK_MS);
}

}  // namespace

ProgramWindow::ProgramWindow(XClient& x, const std::string& name, std::chrono::milliseconds bound) : x_(x) {
  Display* d = x_.display();
  if (!d) return;
  const auto end = Clock::now() + bound;
  // window_ stays 0 when the name never appears within the bound, which leaves ok() false.
  while (!(window_ = x_.window_named(name)) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(LOOK_MS));
  int error_base = 0;
  if (!window_ || !XDamageQueryExtension(d, &damage_event_, &error_base)) return;
  // The query gives the extension's first event code; the notify type is that base plus
  // XDamageNotify, which take_events compares against.
  damage_event_ += XDamageNotify;
  // One event for each drawing request on the window: one a frame.
  damage_ = XDamageCreate(d, window_, XDamageReportRawRectangles);
  XSetInputFocus(d, window_, RevertToParent, CurrentTime);
  XAutoRepeatOff(d);
  // Waits until the server has handled the focus, repeat and damage requests, so frames counted
  // later come from a watched window.
  XSync(d, False);
}

ProgramWindow::~ProgramWindow() {
  // damage_ is 0 when the constructor stopped early, and then nothing was created on the server.
  if (!damage_) return;
  XDamageDestroy(x_.display(), damage_);
  XSync(x_.display(), False);
}

int ProgramWindow::take_events(unsigned long since) {
  Display* d = x_.display();
  int after = 0;
  // Drains every queued event without blocking; events other than this window's damage are dropped
  // here.
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != damage_event_) continue;
    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(e);
    if (damage.damage != damage_) continue;
    ++frames_;
    // The serial is the last request of ours the server had handled when the frame reached it.
    if (damage.serial >= since) ++after;
  }
  return after;
}

bool ProgramWindow::wait_frames(unsigned long since, int frames, const std::function<bool()>& done,
                             Clock::time_point end) {
  int seen = 0;
  for (;;) {
    // seen adds up across rounds: with frames at 2, one frame in each of two rounds returns true
    // in the second.
    seen += take_events(since);
    if (seen >= frames || (done && done())) return true;
    if (Clock::now() >= end) return false;
    wait_for_events(x_.display());
  }
}

bool ProgramWindow::press(std::initializer_list<KeySym> keys, const std::function<bool()>& taken,
                       std::chrono::milliseconds bound) {
  if (!ok()) return false;
  Display* d = x_.display();
  for (KeySym k : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
  // The serial of the last key-down just queued; a frame whose serial is at least this was drawn
  // after the server had handled every key-down.
  const unsigned long down = NextRequest(d) - 1;
  XSync(d, False);
  // The keys go up below whatever this returns, so no key is left down.
  const bool took = wait_frames(down, 2, taken, Clock::now() + bound);
  // Reverse order: for {Control, s}, s goes up before Control, as a person would release them.
  for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, CurrentTime);
  released_ = NextRequest(d) - 1;
  XSync(d, False);
  return took;
}

bool ProgramWindow::new_frames(int frames, std::chrono::milliseconds bound) {
  if (!ok()) return false;
  Display* d = x_.display();
  // The serial XSync's own request will get, so only frames that reach the server after the sync
  // count.
  const unsigned long now = NextRequest(d);
  XSync(d, False);
  return wait_frames(now, frames, {}, Clock::now() + bound);
}

std::optional<Screenshot> ProgramWindow::settled_screen(std::chrono::milliseconds bound) {
  if (!ok()) return std::nullopt;
  const auto end = Clock::now() + bound;
  // The keys going up are input too: the window draws for them.
  if (released_ && !wait_frames(released_, 2, {}, end)) return std::nullopt;
  released_ = 0;
  std::optional<Screenshot> last;
  std::uint64_t frames_at_last = 0;
  while (Clock::now() < end) {
    auto shot = x_.screenshot();
    // Its return value is not used; with since at 0 it only brings frames_ up to date.
    take_events(0);  // the frames that reached the server before the screenshot
    // With frames_ at 5 for the previous screenshot and still 5 now, and equal pixels, nothing was
    // drawn in between and this one is returned.
    if (shot && last && *shot == *last && frames_ == frames_at_last) return shot;
    last = std::move(shot);
    frames_at_last = frames_;
    wait_for_events(x_.display());
  }
  return std::nullopt;
}

}  // namespace quelvo::testing
