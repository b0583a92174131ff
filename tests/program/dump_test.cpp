// The chat dump as a streamer would run it: the real binary against a relay at the default
// address; standard output carries the first 20 raw texts and nothing else.
#include "program_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace quelvo::testing {
namespace {

using namespace std::chrono_literals;

TEST(DumpChat, PrintsExactlyTheFirstTwentyRawTextsAndLogsToStandardError) {
  std::vector<std::string> greeting;
  std::string want;
  int events = 0;
  for (int i = 0; events < 25; ++i) {
    if (i % 4 == 1) {
      greeting.push_back(R"({"event":"like","data":{"likeCount":3,"uniqueId":"x"}})");  // not chat: never printed
      continue;
    }
    std::string msg = chat_message("hola " + std::to_string(events), "user" + std::to_string(events), events);
    if (events == 3) msg = "{\n  \"event\": \"chat\",\n  \"data\": " + chat_message("multi", "m", 3).substr(23);
    if (events < 20) want += msg + "\n";
    greeting.push_back(std::move(msg));
    ++events;
  }
  auto relay = default_relay(greeting);
  ASSERT_NE(relay, nullptr) << "port 21213 stayed taken";

  TempDir home;
  TempDir out;
  Child child(QUELVO_BIN, {"--dump-chat"},
              environment_with({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""},
                                {"NO_COLOR", "1"}, {"QUELVO_LOG", ""}}),
              out.path());
  const auto why = [&] { return explain(child, home.path()); };
  const auto status = child.wait(60s);
  ASSERT_TRUE(status.has_value()) << "still running" << why();
  EXPECT_EQ(*status, 0) << why();
  EXPECT_EQ(child.out(), want) << why();
  const std::string err = child.err();
  EXPECT_NE(err.find("arrancando Quelvo"), std::string::npos) << why();
  EXPECT_NE(err.find("conectado, esperando mensajes"), std::string::npos) << why();
  EXPECT_NE(err.find("fin del volcado eventos=20"), std::string::npos) << why();
  // The configuration is neither read nor written in this mode.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config/quelvo/config.toml"));
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".config/quelvo/logs/quelvo.log"));
}

}  // namespace
}  // namespace quelvo::testing
