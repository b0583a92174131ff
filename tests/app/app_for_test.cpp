/*
 * Builds a MainApp for tests that is connected to a new command channel instead of a running
 * engine. The receiving end is handed back through `engine_rx`.
 */
#include "app_for_test.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelvo::testing {

std::unique_ptr<ui::MainApp> app_for_test(config::AppPaths paths, ui::Clock::time_point started,
                                          sync::Receiver<engine::EngineCommand>& engine_rx,
                                          std::vector<std::string> notices) {
  auto [tx, rx] = sync::channel<engine::EngineCommand>();
  // This overwrites the caller's receiver, so the test reads exactly the commands this app sends.
  engine_rx = std::move(rx);
  auto shared = std::make_shared<engine::SharedStateCell>(0.6f);
  pipeline::EngineHandle handle(std::move(tx), shared, std::nullopt);
  // The app receives the default config and an empty yt-dlp location, together with the given
  // paths, notices and start time.
  return std::make_unique<ui::MainApp>(std::move(handle), std::move(paths), config::Config{}, ui::YtdlpLocation{},
                                       std::move(notices), started);
}

}  // namespace quelvo::testing
