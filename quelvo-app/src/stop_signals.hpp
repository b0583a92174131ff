#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to close the window, so that a stop sent by the
// desktop, the terminal or its closing (SIGHUP, also at logout right after SIGTERM) always runs
// the normal shut-down (engine stopped, cache emptied, closing log) and never ends the process,
// or one of its threads' work, half-way. A further signal during the shut-down only asks again.
//
// Threads: `block_stop_signals` runs first in `main`, before any thread exists, so that every
// thread started later inherits the block and the signals' default action can end nothing.
// The `StopWatcher` is owned by the start-up on the main thread; its thread `quelvo-signals`
// takes the signals from a signalfd and asks the window to close through the UiContextCell
// (at once when the window exists, else when it opens). It also sends the engine Shutdown
// itself (Sender::send never waits): a window that is slow to open (a loaded machine) would
// otherwise hold the stop back while the engine's start-up check waits on yt-dlp for its
// whole time limit. Child processes get a clean signal mask from their spawner.
#include <memory>
#include <thread>

#include "engine/command.hpp"
#include "pipeline/repaint.hpp"
#include "sync/channel.hpp"

namespace quelvo::app {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread.
void block_stop_signals() noexcept;
// Gives the calling thread their default action back (the dump mode).
void unblock_stop_signals() noexcept;
// A signalfd that becomes readable when a stop signal is pending (they stay blocked), or -1.
// The caller owns and closes it.
int open_stop_signal_fd() noexcept;

class StopWatcher {
 public:
  // Starts watching; when the signalfd cannot be made, logs a warning and gives the main
  // thread the signals' default action back, so that a stop still stops.
  StopWatcher(pipeline::UiContextCellPtr cell, sync::Sender<engine::EngineCommand> engine);
  ~StopWatcher();  // ends and joins the watcher thread
  StopWatcher(const StopWatcher&) = delete;
  StopWatcher& operator=(const StopWatcher&) = delete;

 private:
  void run();
  pipeline::UiContextCellPtr cell_;
  sync::Sender<engine::EngineCommand> engine_;
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace quelvo::app
