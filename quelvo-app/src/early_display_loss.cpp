/*
 * Stops the program when the display is lost during a fragile span. Arming keeps the command
 * sender, the engine's finished flag and the cache folder in a file-scope record, and registers
 * leave as the loss callback; disarming undoes both. leave sends Shutdown, polls the flag until
 * ENGINE_STOP_TIMEOUT passes, empties the cache and drains the log for up to two seconds. It then
 * prints the error and ends with _exit(1), so no destructors or atexit handlers run.
 */
#include "early_display_loss.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "log/log.hpp"
#include "log/setup.hpp"
#include "pipeline/engine_handle.hpp"
#include "player/sdl_subsystems.hpp"
#include "startup.hpp"
#include "ui/shell/display_loss.hpp"

namespace quelvo::app {

namespace {

struct Armed {
  sync::Sender<engine::EngineCommand> tx;
  std::shared_ptr<std::atomic<bool>> engine_finished;
  std::filesystem::path cache_dir;
};
std::optional<Armed> armed;  // main thread, before the window opens and after it closed

void leave() noexcept {
  try {
    log::warn("quelvo::ui", "se perdió la conexión con la pantalla");
    // Met inside SDL's video start, whose lock the audio thread's start would wait on forever.
    player::release_sdl_lock_for_exit();
    armed->tx.send(engine::EngineCommand(engine::EngineCommand::Shutdown{}));
    const auto start = std::chrono::steady_clock::now();
    // A null flag means there is no engine thread to wait for, so the loop is skipped.
    while (armed->engine_finished && !armed->engine_finished->load(std::memory_order_acquire)) {
      if (std::chrono::steady_clock::now() - start > pipeline::ENGINE_STOP_TIMEOUT) {
        log::warn("quelvo::pipeline", "el engine no cerró a tiempo; se sale igual");
        break;
      }
      std::this_thread::sleep_for(pipeline::ENGINE_STOP_POLL);
    }
    empty_cache(armed->cache_dir, false);
    log::info("quelvo", "cerrando Quelvo");
  } catch (...) {
    // Out of memory: what was done is done.
  }
  (void)log::drain_log_file(std::chrono::seconds(2));
  // This runs even when a step inside the try threw, because it sits after the catch.
  std::fputs("Error: se perdió la conexión con la pantalla\n", stderr);
  ::_exit(1);
}

}  // namespace

void arm_early_display_loss_exit(sync::Sender<engine::EngineCommand> tx,
                                 std::shared_ptr<std::atomic<bool>> engine_finished, std::filesystem::path cache_dir) {
  armed = Armed{std::move(tx), std::move(engine_finished), std::move(cache_dir)};
  ui::on_loss_in_fragile_span(leave);
}

void disarm_early_display_loss_exit() {
  // The callback is cleared before the record is reset, so leave never runs on an empty record.
  ui::on_loss_in_fragile_span(nullptr);
  armed.reset();
}

}  // namespace quelvo::app
