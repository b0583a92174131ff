/*
 * Walks an X display's window tree depth first for a window with an exact name, and sends a window
 * the window-manager delete request, both over a Display the caller owns and passes in.
 */
#include "support/x_window_tree.hpp"

namespace quelvo::testing {

Window find_window_named(Display* d, Window top, const std::string& name) {
  char* got = nullptr;
  // An unnamed window leaves got null and is skipped.
  if (XFetchName(d, top, &got) && got) {
    const bool same = name == got;
    XFree(got);
    if (same) return top;
  }
  Window parent = 0, root = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, top, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  // Stops at the first match; later siblings are not searched.
  for (unsigned int i = 0; i < n && !found; ++i) found = find_window_named(d, children[i], name);
  if (children) XFree(children);
  return found;
}

void ask_to_close(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // An empty event mask delivers the event to the client that created w.
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

}  // namespace quelvo::testing
