#include "support/x_window_tree.hpp"

namespace quelvo::testing {

Window find_window_named(Display* d, Window top, const std::string& name) {
  char* got = nullptr;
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
  for (unsigned int i = 0; i < n && !found; ++i) found = find_window_named(d, children[i], name);
  if (children) XFree(children);
  return found;
}

}  // namespace quelvo::testing
