#pragma once
// The test's own connection to an X display (a virtual one of x_server.hpp): screenshots taken
// in this process, windows looked up by name and their place on the screen. Owned and used by
// one test thread. Close it before the test ends the server by force: Xlib ends the whole
// process when its server goes away under it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Xlib's own types, without its macros (None, Bool), which clash with other headers.
struct _XDisplay;
using XID = unsigned long;

namespace quelvo::testing {

// Pixels of the whole screen, row by row, three bytes (R, G, B) each.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  bool operator==(const Screenshot&) const = default;
};

// A window's place on the screen, in pixels.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const noexcept { return d_ != nullptr; }
  _XDisplay* display() const noexcept { return d_; }

  // The whole screen (XGetImage), or nothing.
  std::optional<Screenshot> screenshot();
  // The window named exactly `name`; 0 when there is none.
  XID window_named(const std::string& name);
  // Where window `w` stands on the screen, or nothing once it is gone.
  std::optional<ScreenRect> place_of(XID w);
  // Asks window `w` to close, as a window manager's close button does.
  void ask_to_close(XID w);

 private:
  _XDisplay* d_;
};

// One screenshot of `display` over a connection of its own; nothing when it cannot be taken.
std::optional<Screenshot> screenshot_of(const std::string& display);

}  // namespace quelvo::testing
