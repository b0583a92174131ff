#pragma once
// The window's app as the app tests build it: over `paths`, with the default config, no yt-dlp
// found yet and the start-up `notices`, and in place of the engine a channel whose receiving
// end the test reads. The app and `engine_rx` belong to the test's thread.
#include <memory>
#include <string>
#include <vector>

#include "ui/app.hpp"

namespace quelvo::testing {

// Sets `engine_rx` to the end that receives what the app sends the engine.
std::unique_ptr<ui::MainApp> app_for_test(config::AppPaths paths, ui::Clock::time_point started,
                                          sync::Receiver<engine::EngineCommand>& engine_rx,
                                          std::vector<std::string> notices = {});

}  // namespace quelvo::testing
