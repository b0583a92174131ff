#pragma once
// The program's end when the X server goes while the window is still opening or a dialog is
// open, where SDL, the GL driver or GTK cannot go on (ui/shell/display_loss.hpp): the engine is stopped as its handle
// stops it (Shutdown, then up to 5 s for its thread), the cache emptied, the closing line
// logged and the error told, then the process exits with status 1.
//
// Why a global: this runs from Xlib's handler, which carries no owner. Armed once by the
// start-up on the main thread before the window opens; it holds a second sender of the command
// channel and the engine thread's finished flag, released when disarmed.
#include <atomic>
#include <filesystem>
#include <memory>

#include "engine/command.hpp"
#include "sync/channel.hpp"

namespace quelvo::app {

void arm_early_display_loss_exit(sync::Sender<engine::EngineCommand> tx,
                                 std::shared_ptr<std::atomic<bool>> engine_finished, std::filesystem::path cache_dir);
void disarm_early_display_loss_exit();

}  // namespace quelvo::app
