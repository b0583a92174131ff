#pragma once
// The body of the quelvo-engine thread: builds the runtime, runs the engine loop on this thread
// to its end, then releases the runtime (its workers stop and the tasks left on it are
// dropped).
#include <filesystem>

#include "config/config.hpp"
#include "engine/command.hpp"
#include "engine/shared_state.hpp"
#include "sync/channel.hpp"

namespace quelvo::pipeline {

void run_engine_thread(config::Config config, std::filesystem::path cache_dir, engine::SharedStatePtr shared,
                       sync::Receiver<engine::EngineCommand> commands, engine::RepaintCallback repaint);

}  // namespace quelvo::pipeline
