#include "streamer_session.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quelvo::testing {

using namespace std::chrono_literals;

void StreamerSession::start(const OfflineYtdlp& yt, const Relay& relay) {
  ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
  name_offline_ytdlp(home_.path(), yt);
  const int connected_before = relay.connections();
  child_.emplace(QUELVO_BIN, std::vector<std::string>{}, streamer_environment(home_.path(), x_.display(), "dummy"),
                 out_.path());
  ASSERT_TRUE(child_->wait_output("ventana visible", 120s)) << why();
  // The chat connects after the yt-dlp check, which may take two runs of up to 30 s each.
  ASSERT_TRUE(wait_until([&] { return relay.connections() > connected_before; }, 120s)) << why();
}

void StreamerSession::end_and_check(const Ending& ending, const std::string& still_running) {
  ending.end(*child_, x_);
  // The engine may take up to 5 s to stop; the rest is slack for a busy machine.
  const auto status = child_->wait(40s);
  ASSERT_TRUE(status.has_value()) << still_running << why();
  EXPECT_EQ(*status, ending.status) << why();
  const std::string log = child_->out();
  EXPECT_NE(log.find("cache vaciado al cerrar el engine"), std::string::npos) << "the engine was not shut down" << why();
  EXPECT_TRUE(last_line(log).ends_with("cerrando Quelvo")) << why();
  EXPECT_TRUE(std::filesystem::is_directory(cache()) && std::filesystem::is_empty(cache())) << why();
}

}  // namespace quelvo::testing
