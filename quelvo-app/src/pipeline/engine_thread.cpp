/*
 * Body of the quelvo-engine thread: builds the Asio runtime, hands its executor to Engine::run,
 * which runs on this thread until it returns, then releases the runtime. A failed build is only
 * logged.
 */
#include "pipeline/engine_thread.hpp"

#include "engine/engine.hpp"
#include "log/log.hpp"
#include "pipeline/runtime.hpp"

namespace quelvo::pipeline {

void run_engine_thread(config::Config config, std::filesystem::path cache_dir, engine::SharedStatePtr shared,
                       sync::Receiver<engine::EngineCommand> commands, engine::RepaintCallback repaint) {
  auto runtime = build_runtime();
  if (!runtime) {
    log::error("quelvo::pipeline", "no se pudo levantar el runtime del engine", {log::shown("err", runtime.error().text())});
    return;  // everything given is released here, which closes the command channel
  }
  engine::Engine::run(std::move(config), std::move(cache_dir), std::move(shared), std::move(commands),
                      std::move(repaint), (*runtime)->context().get_executor());
  // Released only after the engine loop returns, so the workers are joined and the tasks left on
  // the executor are dropped after the engine has finished.
  runtime->reset();
}

}  // namespace quelvo::pipeline
