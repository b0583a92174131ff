#pragma once
// What ends a modal dialog before the streamer answers it: a descriptor that becomes readable
// (the window's wake-up descriptor, a signalfd of the stop signals) and the question asked each
// time it does. A dialog blocks the GUI thread, so without this a close signal or a lost display
// would wait behind it. A plain value; `now` runs on the dialog's thread.
#include <functional>

namespace quelvo::ui {

struct DialogEnd {
  int fd = -1;                // -1: only the dialog's own buttons end it
  std::function<bool()> now;  // takes what made `fd` readable; true: end the dialog now
};

}  // namespace quelvo::ui
