/*
 * Brings another process's Quelvo windows to the front on the X display. raise_window_of opens its
 * own connection, ignores X errors, and uses find_windows to search the root's children two levels
 * deep for windows whose _NET_WM_PID matches and whose name is exactly "Quelvo". It then maps and
 * raises each one and sends it _NET_ACTIVE_WINDOW before restoring the previous error handler.
 */
#include "raise_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>
#include <vector>

namespace quelvo::app {
namespace {

// A window that goes while it is looked at is only passed over.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool owned_by(Display* d, Window w, Atom pid_atom, pid_t pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                       &data) == Success;
  // Only a single item in format 32 counts; Xlib hands format-32 data back as an array of longs,
  // hence the unsigned long read.
  const bool owned = read && data != nullptr && format == 32 && count == 1 &&
                     static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  if (data) XFree(data);
  return owned;
}

bool titled_quelvo(Display* d, Window w) {
  char* name = nullptr;
  const bool titled = XFetchName(d, w, &name) != 0 && name != nullptr && std::strcmp(name, "Quelvo") == 0;
  if (name) XFree(name);
  return titled;
}

// The windows of `pid` among the root's children and, under a reparenting window manager,
// their children.
void find_windows(Display* d, Window parent, int depth, Atom pid_atom, pid_t pid, std::vector<Window>& found) {
  Window root_return = None, parent_return = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, parent, &root_return, &parent_return, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) {
    // A matching window is not searched further. Any other window is searched while depth remains,
    // since a reparenting manager puts the client window inside its frame.
    if (owned_by(d, children[i], pid_atom, pid) && titled_quelvo(d, children[i])) found.push_back(children[i]);
    else if (depth > 0) find_windows(d, children[i], depth - 1, pid_atom, pid, found);
  }
  if (children) XFree(children);
}

}  // namespace

bool raise_window_of(pid_t pid) {
  // A holder pid of zero or below is refused before any connection is opened.
  if (pid <= 0) return false;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  const XErrorHandler before = XSetErrorHandler(ignore_x_error);
  const Window root = DefaultRootWindow(d);
  std::vector<Window> found;
  find_windows(d, root, 2, XInternAtom(d, "_NET_WM_PID", False), pid, found);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  for (const Window w : found) {
    XMapRaised(d, w);
    // As a pager asks: window managers give the focus to such a request.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = active;
    e.xclient.format = 32;
    // Source indication 2 marks the request as coming from a pager.
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  // Flushes the queued requests and lets their errors reach the ignoring handler before it is
  // replaced.
  XSync(d, False);
  XSetErrorHandler(before);
  XCloseDisplay(d);
  return !found.empty();
}

}  // namespace quelvo::app
