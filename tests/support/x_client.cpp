/*
 * Wraps one Xlib connection for a test. The constructor opens the display and installs a handler
 * that ignores X errors, so a window vanishing between requests gives a failed call instead of an
 * ended process. Windows are found by a depth-first walk from the root by exact name. screenshot
 * reads the whole root window and unpacks each pixel into three bytes; place_of translates a
 * window's origin into root coordinates; ask_to_close sends the window-manager delete request.
 * screenshot_of opens a connection just for one picture.
 */
#include "support/x_client.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quelvo::testing {

namespace {

// A window can go between two requests about it (a dialog closing): the request then fails
// and the caller sees no window, where Xlib's own handler would end the process.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The window named exactly `name`: `top` itself or one below it; 0 when there is none.
Window find_window_named(Display* d, Window top, const std::string& name) {
  char* got = nullptr;
  // A window without a name leaves got null and is skipped.
  if (XFetchName(d, top, &got) && got) {
    const bool same = name == got;
    XFree(got);
    if (same) return top;
  }
  Window parent = 0, root = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  // A failed query, as for a window already gone, ends this branch with no match.
  if (!XQueryTree(d, top, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  // Depth first in the order XQueryTree gives, stopping at the first match.
  for (unsigned int i = 0; i < n && !found; ++i) found = find_window_named(d, children[i], name);
  if (children) XFree(children);
  return found;
}

}  // namespace

XClient::XClient(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
  // XSetErrorHandler sets the handler for the whole process, not only this connection.
  if (d_) XSetErrorHandler(ignore_error);
}

XClient::~XClient() {
  if (d_) XCloseDisplay(d_);
}

std::optional<Screenshot> XClient::screenshot() {
  if (!d_) return std::nullopt;
  const Window root = DefaultRootWindow(d_);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d_, root, &a)) return std::nullopt;
  XImage* image = XGetImage(d_, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
  if (!image) return std::nullopt;
  Screenshot shot{a.width, a.height, {}};
  // For the 1024 × 700 screen that is 2,150,400 bytes.
  shot.rgb.reserve(static_cast<std::size_t>(a.width) * a.height * 3);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);  // TrueColor, 8 bits a channel (Xvfb's 24-bit screen)
      shot.rgb.push_back(static_cast<std::uint8_t>((p & image->red_mask) >> 16));
      shot.rgb.push_back(static_cast<std::uint8_t>((p & image->green_mask) >> 8));
      shot.rgb.push_back(static_cast<std::uint8_t>(p & image->blue_mask));
    }
  XDestroyImage(image);
  return shot;
}

XID XClient::window_named(const std::string& name) {
  return d_ ? find_window_named(d_, DefaultRootWindow(d_), name) : 0;
}

std::optional<ScreenRect> XClient::place_of(XID w) {
  if (!d_ || !w) return std::nullopt;
  XWindowAttributes a;
  Window child = 0;
  int x = 0, y = 0;
  // The window's origin translated to root coordinates is its place on the screen; child is not
  // used.
  if (!XGetWindowAttributes(d_, w, &a) ||
      !XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child))
    return std::nullopt;
  return ScreenRect{x, y, a.width, a.height};
}

void XClient::ask_to_close(XID w) {
  if (!d_ || !w) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  // With False, XInternAtom creates the atom when the server does not have it yet.
  ev.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, XSendEvent delivers the event to the client that created w.
  XSendEvent(d_, w, False, NoEventMask, &ev);
  // XFlush sends the request without waiting for any reply.
  XFlush(d_);
}

std::optional<Screenshot> screenshot_of(const std::string& display) {
  // The connection closes when x goes out of scope, right after the screenshot.
  XClient x(display);
  return x.screenshot();
}

}  // namespace quelvo::testing
