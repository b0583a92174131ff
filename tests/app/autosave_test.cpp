// The settings' automatic save: half a second after the last change, corrected, written and
// sent to the engine; a failed save keeps its text for the panel. A hidden window still saves
// on time (the shell wakes for the app's deadline), and a save pending at the end is written.
#include "ui/app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

#include "app_for_test.hpp"
#include "log/capture.hpp"
#include "support/temp_dir.hpp"

namespace quelvo::ui {
namespace {

using namespace std::chrono_literals;
using engine::EngineCommand;

struct Fixture {
  testing::TempDir dir;
  sync::Receiver<EngineCommand> engine_rx;
  std::unique_ptr<MainApp> app;

  config::AppPaths paths;

  explicit Fixture(std::filesystem::path config_dir = {})
      : paths{config_dir.empty() ? dir.path() / "cfg" : config_dir, dir.path() / "cache"} {
    app = testing::app_for_test(paths, Clock::now(), engine_rx);
  }
  // The ApplyConfig commands sent so far.
  std::vector<config::Config> applied() {
    std::vector<config::Config> out;
    while (auto cmd = engine_rx.try_recv())
      if (auto* a = std::get_if<EngineCommand::ApplyConfig>(&cmd->value)) out.push_back(*a->config);
    return out;
  }
};

TEST(Autosave, ABurstOfEditsSavesOnceHalfASecondAfterTheLast) {
  Fixture f;
  const auto t0 = Clock::now();
  for (int i = 0; i < 4; ++i) {
    f.app->settings().edit().limits.max_queue = 10 + i;
    f.app->settings().changed(t0 + i * 100ms);
    EXPECT_FALSE(f.app->settings().save_if_due(t0 + i * 100ms + 50ms));
  }
  EXPECT_FALSE(f.app->settings().save_if_due(t0 + 300ms + 499ms));
  EXPECT_TRUE(f.app->settings().save_if_due(t0 + 300ms + 500ms));
  EXPECT_FALSE(f.app->settings().pending());
  EXPECT_FALSE(f.app->settings().save_if_due(t0 + 2s));  // nothing pending any more
  const auto sent = f.applied();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].limits.max_queue, 13u);
  EXPECT_NE(testing::read_file(f.paths.config_file()).find("max_queue = 13"), std::string::npos);
}

TEST(Autosave, AClockReadingEarlierThanTheChangeWaits) {
  Fixture f;
  const auto t0 = Clock::now();
  f.app->settings().changed(t0);
  EXPECT_FALSE(f.app->settings().save_if_due(t0 - 10s));
  EXPECT_TRUE(f.app->settings().pending());
}

TEST(Autosave, InvalidValuesAreCorrectedLoggedSavedAndSent) {
  log::Capture cap;
  Fixture f;
  f.app->settings().edit().command.prefix = "!d j";
  f.app->settings().changed(Clock::now() - 1s);
  ASSERT_TRUE(f.app->settings().save_if_due(Clock::now()));
  EXPECT_EQ(f.app->config().command.prefix, "!dj");  // the field shows the default in this frame
  const auto fixed = cap.find("ajuste corregido", "quelvo::ui::settings");
  ASSERT_EQ(fixed.size(), 1u);
  ASSERT_NE(fixed[0].field("warning"), nullptr);
  EXPECT_EQ(cap.count("configuración guardada"), 1u);
  const auto sent = f.applied();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command.prefix, "!dj");
}

TEST(Autosave, WhatIsBeingTypedIsNeverRewrittenTheCorrectionWaitsForTheFieldToBeLeft) {
  log::Capture cap;
  Fixture f;
  f.app->settings().edit().command.prefix = "!d j";
  f.app->settings().edit().limits.max_queue = 0;  // another correction, held back with it
  f.app->settings().typing(TextSetting::Prefix);
  f.app->settings().changed(Clock::now() - 1s);
  EXPECT_FALSE(f.app->settings().save_if_due(Clock::now()));
  EXPECT_EQ(f.app->config().command.prefix, "!d j");
  EXPECT_TRUE(f.app->settings().pending());
  EXPECT_TRUE(f.applied().empty());

  // Typing in a field whose text the correction leaves alone does not hold the save back.
  f.app->settings().typing(TextSetting::YtdlpPath);
  EXPECT_TRUE(f.app->settings().save_if_due(Clock::now()));
  EXPECT_EQ(f.app->config().command.prefix, "!dj");
  EXPECT_EQ(f.applied().size(), 1u);

  // Leaving a field whose text is valid saves nothing; leaving one that is not saves at once.
  f.app->settings().field_left(TextSetting::Prefix);
  EXPECT_TRUE(f.applied().empty());
  f.app->settings().edit().chat.ws_url = "ws:/";
  f.app->settings().field_left(TextSetting::ServerUrl);
  EXPECT_EQ(f.app->config().chat.ws_url, config::DEFAULT_WS_URL);
  const auto sent = f.applied();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].chat.ws_url, config::DEFAULT_WS_URL);
  EXPECT_EQ(cap.count("configuración guardada"), 2u);
}

TEST(Autosave, AFailedSaveKeepsItsTextStillTellsTheEngineAndALaterSaveClearsIt) {
  log::Capture cap;
  testing::TempDir blocker;
  testing::write_file(blocker / "file", "not a folder");
  Fixture f(blocker / "file" / "quelvo");  // a folder that cannot be made, even for root
  f.app->settings().changed(Clock::now() - 1s);
  ASSERT_TRUE(f.app->settings().save_if_due(Clock::now()));
  ASSERT_TRUE(f.app->settings().save_error().has_value());
  EXPECT_FALSE(f.app->settings().save_error()->empty());
  const auto warned = cap.find("no se pudo guardar la configuración", "quelvo::ui::settings");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("err")->value, *f.app->settings().save_error());
  EXPECT_EQ(f.applied().size(), 1u);

  std::filesystem::remove(blocker / "file");  // the folder can be made now
  f.app->settings().changed(Clock::now() - 1s);
  ASSERT_TRUE(f.app->settings().save_if_due(Clock::now()));
  EXPECT_FALSE(f.app->settings().save_error().has_value());
}

TEST(MainAppRelease, DroppingTheAppStopsTheEngine) {
  auto [tx, rx] = sync::channel<EngineCommand>();
  auto shared = std::make_shared<engine::SharedStateCell>(0.6f);
  {
    pipeline::EngineHandle handle(std::move(tx), shared, std::nullopt);
    MainApp app(std::move(handle), config::AppPaths{"/nonexistent/a", "/nonexistent/b"}, config::Config{},
                YtdlpLocation{}, {}, Clock::now());
    EXPECT_EQ(shared.use_count(), 3);
  }
  auto cmd = rx.try_recv();
  ASSERT_TRUE(cmd.has_value());
  EXPECT_TRUE(std::holds_alternative<EngineCommand::Shutdown>(cmd->value));
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(Autosave, AHiddenWindowIsWokenForThePendingSaveAndSavesThen) {
  Fixture f;
  const auto t0 = Clock::now();
  EXPECT_FALSE(f.app->hidden_deadline().has_value()) << "nothing pending, nothing to wake for";
  f.app->settings().edit().limits.max_queue = 42;
  f.app->settings().changed(t0);
  ASSERT_EQ(f.app->hidden_deadline(), t0 + AUTOSAVE_DELAY);
  Clock::time_point now = t0 + AUTOSAVE_DELAY;
  f.app->set_clock([&] { return now; });
  f.app->while_hidden();
  EXPECT_FALSE(f.app->settings().pending());
  EXPECT_FALSE(f.app->hidden_deadline().has_value());
  EXPECT_NE(testing::read_file(f.paths.config_file()).find("max_queue = 42"), std::string::npos);
  const auto sent = f.applied();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].limits.max_queue, 42u);
}

TEST(Autosave, ASavePendingWhenTheAppEndsIsWrittenAndSentBeforeTheEngineStops) {
  Fixture f;
  f.app->settings().edit().limits.max_queue = 7;
  f.app->settings().changed(Clock::now());  // changed just before the end: the delay is not up
  f.app.reset();
  EXPECT_NE(testing::read_file(f.dir.path() / "cfg" / "config.toml").find("max_queue = 7"), std::string::npos);
  auto first = f.engine_rx.try_recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::holds_alternative<EngineCommand::ApplyConfig>(first->value));
  auto second = f.engine_rx.try_recv();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(std::holds_alternative<EngineCommand::Shutdown>(second->value));
}

TEST(Autosave, NothingPendingAtTheEndWritesNothing) {
  Fixture f;
  f.app.reset();
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "cfg" / "config.toml"));
}

}  // namespace
}  // namespace quelvo::ui
