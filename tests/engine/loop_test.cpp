#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.hpp"
#include "log/capture.hpp"
#include "resolver/location.hpp"

namespace quelvo::engine::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const auto NOT_RESPONDING = resolver::ResolveError::of(resolver::ResolveErrorKind::NotResponding);
const auto MISSING = resolver::ResolveError::of(resolver::ResolveErrorKind::YtdlpMissing);

TEST(StartUp, YtdlpReadyClearsTheFlag) {
  EngineFixture f;
  log::Capture cap;
  f.engine->check_ytdlp();
  EXPECT_EQ(cap.find("yt-dlp listo").at(0).field("version")->value, "2023.03.04");
  EXPECT_FALSE(f.state().ytdlp_missing);
  EXPECT_TRUE(f.notice_texts().empty());
}

TEST(StartUp, YtdlpMissingWarnsAndRaisesTheFlag) {
  EngineFixture f;
  f.rec->ytdlp_answers = {std::unexpected(MISSING)};
  log::Capture cap;
  f.engine->check_ytdlp();
  EXPECT_EQ(cap.count("yt-dlp no está disponible"), 1u);
  EXPECT_TRUE(f.state().ytdlp_missing);
  EXPECT_EQ(f.last_notice(), MISSING.text());
  EXPECT_EQ(f.rec->ytdlp_checks, 1);
}

TEST(StartUp, SlowYtdlpIsAskedTwice) {
  EngineFixture f;
  f.rec->ytdlp_answers = {std::unexpected(NOT_RESPONDING), std::unexpected(NOT_RESPONDING)};
  log::Capture cap;
  f.engine->check_ytdlp();
  EXPECT_EQ(f.rec->ytdlp_checks, 2);
  EXPECT_EQ(cap.count("yt-dlp no contestó a la primera; se reintenta"), 1u);
  EXPECT_EQ(cap.count("yt-dlp tardó en responder; se sigue igual"), 1u);
  EXPECT_EQ(f.last_notice(),
            "yt-dlp tardó en responder. Si la PC está ocupada transmitiendo es normal; el primer pedido dirá si "
            "funciona.");
  EXPECT_FALSE(f.state().ytdlp_missing);

  EngineFixture g;
  g.rec->ytdlp_answers = {std::unexpected(NOT_RESPONDING), std::unexpected(MISSING)};
  g.engine->check_ytdlp();
  EXPECT_TRUE(g.state().ytdlp_missing);
}

TEST(StartUp, YtdlpProgramChoice) {
  auto cfg = EngineFixture::test_config();
  cfg.tools.ytdlp_path = " \t ";
  {
    EngineFixture f(cfg);
    EXPECT_EQ(f.engine->resolver().ytdlp_program, "yt-dlp");
  }
  // With a copy next to the executable, blanks choose that copy.
  auto rec = std::make_shared<Recorder>();
  rec->included = fs::path("/opt/quelvo/yt-dlp/yt-dlp");
  quelvo::testing::TempDir dir;
  Engine engine(cfg, dir.path(), std::make_shared<SharedStateCell>(0.6f), RepaintCallback(), fake_ports(rec));
  EXPECT_EQ(engine.resolver().ytdlp_program, "/opt/quelvo/yt-dlp/yt-dlp");
}

// The copy beside the program that fails its check is named as such, with its repair, whatever
// the failure; a configured yt-dlp that fails keeps the error's own text, and a slow copy the
// slow one's.
TEST(StartUp, AFailingIncludedCopyIsNamedWithHowToRepairIt) {
  using resolver::ResolveError;
  using resolver::ResolveErrorKind;
  const fs::path copy = "/opt/quelvo/yt-dlp/yt-dlp";
  const std::string damaged =
      "La copia de yt-dlp que está junto a Quelvo no funciona: está dañada o incompleta. Para repararla: make "
      "ytdlp-refresh";
  for (const auto kind : {ResolveErrorKind::YtdlpFailed, ResolveErrorKind::BadOutput, ResolveErrorKind::Io,
                          ResolveErrorKind::YtdlpMissing}) {
    const auto err = ResolveError::of(kind);
    SCOPED_TRACE(err.text());
    auto rec = std::make_shared<Recorder>();
    rec->included = copy;
    rec->ytdlp_answers = {std::unexpected(err)};
    quelvo::testing::TempDir dir;
    auto shared = std::make_shared<SharedStateCell>(0.6f);
    Engine engine(EngineFixture::test_config(), dir.path(), shared, RepaintCallback(), fake_ports(rec));
    log::Capture cap;
    engine.check_ytdlp();
    EXPECT_EQ(cap.count("yt-dlp no está disponible"), 1u);
    const auto named = cap.find("la copia de yt-dlp junto a Quelvo no funciona; se repara con make ytdlp-refresh");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].level, log::Level::Warn);
    EXPECT_EQ(named[0].field("ruta")->value, copy.string());
    EXPECT_EQ(named[0].field("err")->value, err.text());
    const auto state = shared->copy();
    ASSERT_EQ(state.notices.size(), 1u);
    EXPECT_EQ(state.notices.back().text.view(), damaged);
    EXPECT_EQ(state.ytdlp_missing, kind == ResolveErrorKind::YtdlpMissing);
  }

  auto configured = EngineFixture::test_config();
  configured.tools.ytdlp_path = copy.string();  // the same file, chosen by hand: a Manual path
  EngineFixture f(configured);
  f.rec->included = copy;
  f.rec->ytdlp_answers = {std::unexpected(ResolveError::of(ResolveErrorKind::YtdlpFailed))};
  log::Capture cap;
  f.engine->check_ytdlp();
  EXPECT_EQ(f.last_notice(), ResolveError::of(ResolveErrorKind::YtdlpFailed).text());
  EXPECT_EQ(cap.count("la copia de yt-dlp junto a Quelvo no funciona; se repara con make ytdlp-refresh"), 0u);
}

// The copy beside the program is looked at before it runs: a fault found there, or a version
// other than the one its set-up names, is told as the copy being damaged, without a run for
// the first; a configured yt-dlp is not looked at.
TEST(StartUp, TheIncludedCopyIsLookedAtBeforeItRuns) {
  const fs::path copy = "/opt/quelvo/yt-dlp/yt-dlp";
  const std::string named_log = "la copia de yt-dlp junto a Quelvo no funciona; se repara con make ytdlp-refresh";
  struct Case {
    const char* what;
    std::expected<resolver::IncludedSetup, std::string> setup;
    int runs;
    std::string err;  // empty: ready
  };
  const Case cases[] = {
      {"a file missing", std::unexpected(std::string("falta bin/deno")), 0, "falta bin/deno"},
      {"another version", resolver::IncludedSetup{"2026.12.06", "2.9.6"}, 1,
       "da la versión 2023.03.04 y su .setup nombra la 2026.12.06"},
      {"its own version", resolver::IncludedSetup{"2023.03.04", "2.9.6"}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rec = std::make_shared<Recorder>();
    rec->included = copy;
    rec->included_setup = c.setup;
    quelvo::testing::TempDir dir;
    auto shared = std::make_shared<SharedStateCell>(0.6f);
    Engine engine(EngineFixture::test_config(), dir.path(), shared, RepaintCallback(), fake_ports(rec));
    log::Capture cap;
    EXPECT_TRUE(engine.check_ytdlp());
    EXPECT_EQ(rec->included_looks, std::vector<fs::path>{copy.parent_path()});
    EXPECT_EQ(rec->ytdlp_checks, c.runs);
    const auto named = cap.find(named_log);
    const auto state = shared->copy();
    EXPECT_FALSE(state.ytdlp_missing);
    if (c.err.empty()) {
      EXPECT_EQ(cap.count("yt-dlp listo"), 1u);
      EXPECT_TRUE(named.empty());
      EXPECT_TRUE(state.notices.empty());
      continue;
    }
    EXPECT_EQ(cap.count("yt-dlp listo"), 0u);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].field("err")->value, c.err);
    ASSERT_EQ(state.notices.size(), 1u);
    EXPECT_EQ(state.notices.back().text.view(), resolver::INCLUDED_YTDLP_FAILED_NOTICE);
  }

  auto configured = EngineFixture::test_config();
  configured.tools.ytdlp_path = copy.string();
  EngineFixture f(configured);
  f.rec->included = copy;
  f.rec->included_setup = std::unexpected(std::string("falta bin/deno"));
  f.engine->check_ytdlp();
  EXPECT_TRUE(f.rec->included_looks.empty());
  EXPECT_EQ(f.rec->ytdlp_checks, 1);
}

TEST(StartUp, AudioThreadThatCannotStart) {
  EngineFixture f;
  f.rec->audio_fails = true;
  log::Capture cap;
  f.start_audio();
  EXPECT_EQ(cap.count("no se pudo crear el hilo de audio"), 1u);
  EXPECT_EQ(f.last_notice(), "No se pudo iniciar el audio.");
  EXPECT_FALSE(f.state().levels);
  EXPECT_FALSE(f.engine->has_audio());
}

TEST(Notices, EachChangeRepaintsOnce) {
  EngineFixture f;
  int before = *f.repaints;
  f.engine->notify(NoticeLevel::Info, "hola");
  EXPECT_EQ(*f.repaints, before + 1);
  f.engine->set_chat_status(ChatStatus::connecting());
  f.engine->set_chat_status(ChatStatus::connecting());
  EXPECT_EQ(*f.repaints, before + 2);
  for (int i = 0; i < 150; ++i) f.engine->notify(NoticeLevel::Success, std::to_string(i));
  auto s = f.state();
  EXPECT_EQ(s.notices.size(), MAX_NOTICES);
  EXPECT_EQ(s.notices.back().text, "149");
}

// The whole run on its own thread, with fakes for the other parts.
struct LoopRun {
  explicit LoopRun(std::shared_ptr<Recorder> rec, config::Config cfg = EngineFixture::test_config()) {
    shared = std::make_shared<SharedStateCell>(cfg.player.volume);
    auto [tx, rx] = sync::channel<EngineCommand>();
    commands = std::move(tx);
    thread = std::thread([=, this, rx = std::move(rx)]() mutable {
      Engine::run(cfg, dir.path(), shared, std::move(rx), RepaintCallback(), fake_ports(rec));
    });
  }
  ~LoopRun() {
    if (thread.joinable()) thread.join();
  }
  quelvo::testing::TempDir dir;
  SharedStatePtr shared;
  sync::Sender<EngineCommand> commands;
  std::thread thread;
};

TEST(Loop, ShutdownCommandEndsTheRun) {
  auto rec = std::make_shared<Recorder>();
  log::Capture cap;
  LoopRun run(rec);
  quelvo::testing::write_file(run.dir / "left.m4a", "x");
  run.commands.send(EngineCommand::Shutdown{});
  run.thread.join();
  EXPECT_EQ(rec->ytdlp_checks, 1);
  EXPECT_EQ(rec->chat_started, 1);
  EXPECT_EQ(rec->chat_aborted, 1);
  EXPECT_EQ(rec->audio.back(), "stop");
  EXPECT_TRUE(rec->audio_dropped);
  EXPECT_TRUE(cap.contains("cache vaciado al cerrar el engine"));
  EXPECT_FALSE(fs::exists(run.dir / "left.m4a"));
  EXPECT_TRUE(run.commands.is_closed());
}

TEST(Loop, ClosedCommandChannelEndsTheRunToo) {
  auto rec = std::make_shared<Recorder>();
  log::Capture cap;
  LoopRun run(rec);
  run.commands = sync::Sender<EngineCommand>();
  run.thread.join();
  EXPECT_TRUE(cap.contains("cache vaciado al cerrar el engine"));
}

TEST(Loop, CommandsWaitForTheStartUpCheck) {
  auto rec = std::make_shared<Recorder>();
  rec->ytdlp_answers = {std::unexpected(NOT_RESPONDING), std::unexpected(NOT_RESPONDING)};
  log::Capture cap;
  LoopRun run(rec);
  run.commands.send(EngineCommand::Disconnect{});
  run.commands.send(EngineCommand::Shutdown{});
  run.thread.join();
  // The Disconnect was read after the check and the chat connect: it aborted that task.
  EXPECT_EQ(rec->chat_started, 1);
  EXPECT_EQ(rec->chat_aborted, 1);
  EXPECT_EQ(run.shared->copy().chat_status, ChatStatus::idle());
}

TEST(Loop, NoInputStarvesTheOthers) {
  // A flood of chat comments already queued, then one command: it is served long before the
  // flood is drained.
  auto rec = std::make_shared<Recorder>();
  auto cfg = EngineFixture::test_config();
  quelvo::testing::TempDir dir;
  auto shared = std::make_shared<SharedStateCell>(0.6f);
  // The engine's own chat channel is private; feed the flood through a started chat task.
  sync::Sender<chat::ChatMsg> chat_tx;
  EnginePorts ports = fake_ports(rec);
  ports.start_chat = [&](url::Url, sync::Sender<chat::ChatMsg> tx) -> std::unique_ptr<ChatTask> {
    chat_tx = tx;
    return nullptr;
  };
  Engine flooded(cfg, dir.path(), shared, RepaintCallback(), std::move(ports));
  flooded.connect_chat();
  ASSERT_TRUE(chat_tx);
  for (int i = 0; i < 2000; ++i) chat_tx.send(chat_comment("!dj", "v"));
  log::Capture cap;
  auto [tx, rx] = sync::channel<EngineCommand>();
  tx.send(EngineCommand::Disconnect{});
  tx.send(EngineCommand::Shutdown{});
  flooded.serve(rx);
  // Both commands were served while most of the flood still waited: each turn starts at the
  // commands one time in four.
  EXPECT_EQ(shared->copy().chat_status, ChatStatus::idle());
  EXPECT_LT(cap.count("comando descartado"), 300u);
}

}  // namespace
}  // namespace quelvo::engine::testing
