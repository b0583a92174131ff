/*
 * Tests how the engine handles chat input: which identity and display name a message yields, the
 * role table, how chat connection messages change the published status, and how "!dj" comments are
 * accepted or refused. Each engine test builds an EngineFixture and feeds messages through
 * handle_chat_msg. It then reads back the published state, the notices, the queue, the recorded
 * resolves and the log events captured by a log::Capture. The capture is created before the calls
 * whose events it must see.
 */
#include "engine/rules.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "log/capture.hpp"

namespace quelvo::engine::testing {
namespace {

using namespace std::chrono_literals;

// Sets only the comment and uniqueId, so a test sets the role flags and followRole itself when it
// needs them.
chat::ChatData viewer(std::string unique_id, std::string comment = "!dj tema") {
  chat::ChatData d;
  d.comment = std::move(comment);
  d.uniqueId = std::move(unique_id);
  return d;
}

// The key falls back from userId to uniqueId once uniqueId is set. The requester name prefers
// nickname, then uniqueId, then userId. Adding a nickname changes only the requester.
TEST(Rules, IdentityAndNames) {
  chat::ChatData d;
  d.userId = "42";
  EXPECT_EQ(user_key_of(d), "42");
  EXPECT_EQ(requester_of(d), "42");
  d.uniqueId = "ana_01";
  EXPECT_EQ(user_key_of(d), "ana_01");
  EXPECT_EQ(requester_of(d), "ana_01");
  d.nickname = "Ana";
  EXPECT_EQ(requester_of(d), "Ana");
  EXPECT_EQ(text(DenyReason::QueueFull), "la cola está llena, intenta más tarde");
  EXPECT_EQ(text(DenyReason::RoleTooLow), "tu nivel no alcanza para pedir canciones");
}

TEST(Rules, RoleTable) {
  struct Case {
    config::MinRole role;
    std::optional<std::int64_t> follow;
    bool subscriber, moderator, host;
    std::optional<DenyReason> want;
  };
  using R = config::MinRole;
  // A missing followRole gives RoleUnverifiable, while 0 or a negative value gives RoleTooLow. A
  // moderator passes Seguidores with no follow data and a host passes Suscriptores. A follow value
  // of 5 does not satisfy Suscriptores.
  const Case cases[] = {
      {R::Todos, std::nullopt, false, false, false, std::nullopt},
      {R::Seguidores, std::nullopt, false, false, false, DenyReason::RoleUnverifiable},
      {R::Seguidores, 0, false, false, false, DenyReason::RoleTooLow},
      {R::Seguidores, -3, false, false, false, DenyReason::RoleTooLow},
      {R::Seguidores, 1, false, false, false, std::nullopt},
      {R::Seguidores, std::nullopt, false, true, false, std::nullopt},
      {R::Suscriptores, 5, false, false, false, DenyReason::RoleTooLow},
      {R::Suscriptores, std::nullopt, true, false, false, std::nullopt},
      {R::Suscriptores, std::nullopt, false, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    chat::ChatData d = viewer("v");
    d.followRole = c.follow;
    d.isSubscriber = c.subscriber;
    d.isModerator = c.moderator;
    d.isHost = c.host;
    // Printing the role as an int names the failing row, since every row shares the viewer "v".
    EXPECT_EQ(check_role(d, c.role), c.want) << static_cast<int>(c.role);
  }
}

TEST(ChatMessages, ConnectionStates) {
  EngineFixture f;
  log::Capture cap;
  f.engine->handle_chat_msg(chat_connecting(1));
  EXPECT_EQ(f.state().chat_status, ChatStatus::connecting());
  f.engine->handle_chat_msg(chat_connected());
  EXPECT_EQ(f.state().chat_status, ChatStatus::connected());
  EXPECT_EQ(f.last_notice(), "Conectado al chat.");
  f.engine->handle_chat_msg(chat_connecting(2));  // stays Connected
  EXPECT_EQ(f.state().chat_status, ChatStatus::connected());
  f.engine->handle_chat_msg(chat_disconnected("Se perdió la conexión con TikFinity."));
  EXPECT_EQ(f.state().chat_status, ChatStatus::disconnected(SharedText("Se perdió la conexión con TikFinity.")));
  // The repaint count is taken here so the identical disconnect that follows can be shown to cause
  // no repaint.
  const int repaints = *f.repaints;
  f.engine->handle_chat_msg(chat_disconnected("Se perdió la conexión con TikFinity."));
  EXPECT_EQ(*f.repaints, repaints);  // the same status changes nothing
  f.engine->handle_chat_msg(chat_not_tikfinity());
  EXPECT_EQ(f.state().chat_status.shown(), "Ese puerto responde, pero no es TikFinity.");
  // Across all these transitions only the Connected one raised a notice.
  EXPECT_EQ(f.notice_texts().size(), 1u);
  EXPECT_TRUE(cap.contains("conectando con TikFinity"));
  EXPECT_TRUE(cap.contains("el puerto responde pero no habla el protocolo de TikFinity"));
  // The disconnect's log event carries its cause in the "reason" field.
  EXPECT_EQ(cap.find("sin conexión con el chat").front().field("reason")->value, "Se perdió la conexión con TikFinity.");
}

TEST(ChatMessages, ARelayHeardAgainAfterNotTikFinityIsConnected) {
  EngineFixture f;
  f.engine->handle_chat_msg(chat_connected());
  f.engine->handle_chat_msg(chat_not_tikfinity());
  EXPECT_EQ(f.state().chat_status.shown(), "Ese puerto responde, pero no es TikFinity.");
  // The client's word that the same connection reads again, then a request on it.
  f.engine->handle_chat_msg(chat_connected());
  // A request on the reconnected relay is queued, which shows requests are not blocked after the
  // NotTikFinity message.
  f.engine->handle_chat_msg(chat_comment("!dj hola", "ana"));
  EXPECT_EQ(f.state().chat_status, ChatStatus::connected());
  EXPECT_EQ(f.engine->queue().size(), 1u);
}

TEST(ChatMessages, NotACommandIsSilentOtherParseErrorsDebugOnce) {
  EngineFixture f;
  log::Capture cap;
  f.engine->handle_chat_msg(chat_comment("hola a todos", "ana"));
  // A comment that is not a command leaves no log event at all.
  EXPECT_TRUE(cap.events().empty());
  f.engine->handle_chat_msg(chat_comment("!dj", "ana"));
  // A bare "!dj" with no song gives exactly one Debug event and neither a notice nor a queue
  // entry.
  ASSERT_EQ(cap.count("comando descartado"), 1u);
  EXPECT_EQ(cap.find("comando descartado")[0].level, log::Level::Debug);
  EXPECT_TRUE(f.notice_texts().empty());
  EXPECT_TRUE(f.engine->queue().empty());
}

TEST(ChatMessages, AcceptedRequestIsQueuedAnnouncedAndResolved) {
  EngineFixture f;
  log::Capture cap;
  // The command is matched without regard to case and the song text is trimmed: "!DJ  Despacito "
  // queues "Despacito".
  f.engine->handle_chat_msg(chat_comment("!DJ  Despacito ", "ana_01", "Ana"));
  ASSERT_EQ(f.engine->queue().size(), 1u);
  const QueueEntry& e = f.engine->queue().entries().front();
  EXPECT_EQ(e.user_key, "ana_01");
  EXPECT_EQ(e.requester, "Ana");
  EXPECT_EQ(e.query.text, "Despacito");
  EXPECT_EQ(f.last_notice(), "Ana pidió «Despacito»");
  auto logged = cap.find("pedido encolado");
  ASSERT_EQ(logged.size(), 1u);
  // The first request gets id #1, and a resolve for RequestId 1 starts at once.
  EXPECT_EQ(logged[0].field("pedido")->value, "#1");
  EXPECT_EQ(logged[0].field("user")->value, "Ana");
  ASSERT_EQ(f.rec->resolves.size(), 1u);
  EXPECT_EQ(f.rec->resolves[0].id, RequestId{1});
  EXPECT_EQ(f.state().queue_rows.size(), 1u);
}

TEST(ChatMessages, RefusalsInOrderWithTheirNotices) {
  auto cfg = EngineFixture::test_config();
  cfg.command.min_role = config::MinRole::Suscriptores;
  cfg.limits.max_queue = 1;
  // With min_role Suscriptores and max_queue 1, one accepted request fills the queue, so each
  // later refusal shows which rule is checked first.
  EngineFixture f(cfg);
  log::Capture cap;
  auto sub = [](std::string id) {
    chat::ChatData d = viewer(std::move(id));
    d.isSubscriber = true;
    return d;
  };
  f.engine->handle_chat_msg(chat_data(sub("a")));  // accepted: the queue is now full
  ASSERT_EQ(f.engine->queue().size(), 1u);

  // Role comes before the full queue.
  f.engine->handle_chat_msg(chat_data(viewer("b")));
  EXPECT_EQ(f.last_notice(), "b: tu nivel no alcanza para pedir canciones");
  // Already queued comes before the full queue, and shows nothing.
  const auto notices = f.notice_texts().size();
  f.engine->handle_chat_msg(chat_data(sub("a")));
  EXPECT_EQ(f.notice_texts().size(), notices);
  // A moderator passes the role rule but not the identity rule.
  chat::ChatData anon;
  anon.comment = "!dj tema";
  anon.isModerator = true;
  // This sender has no uniqueId or userId, so it has no identity and is refused without a notice.
  f.engine->handle_chat_msg(chat_data(anon));
  EXPECT_EQ(f.notice_texts().size(), notices);
  f.engine->handle_chat_msg(chat_data(sub("c")));
  EXPECT_EQ(f.last_notice(), "c: la cola está llena, intenta más tarde");

  std::vector<std::string> motivos;
  // The denial events' "motivo" fields, in call order, record which rule refused each of the four
  // attempts.
  for (const auto& e : cap.find("pedido denegado")) motivos.push_back(e.field("motivo")->value);
  EXPECT_EQ(motivos, (std::vector<std::string>{"tu nivel no alcanza para pedir canciones",
                                               "ya tienes un pedido en la cola", "no se pudo identificar quién pidió",
                                               "la cola está llena, intenta más tarde"}));
  EXPECT_EQ(f.engine->queue().size(), 1u);
  EXPECT_EQ(f.rec->resolves.size(), 1u);  // refusals do not run the scheduler
}

TEST(ChatMessages, MissingFollowRoleWarnsOncePerRun) {
  auto cfg = EngineFixture::test_config();
  cfg.command.min_role = config::MinRole::Seguidores;
  EngineFixture f(cfg);
  log::Capture cap;
  f.engine->handle_chat_msg(chat_data(viewer("a")));
  f.engine->handle_chat_msg(chat_data(viewer("b")));
  // The missing-field warning is logged once per engine run, but each denial is still logged.
  EXPECT_EQ(cap.count("TikFinity no manda este campo: se deniega"), 1u);
  EXPECT_EQ(cap.count("pedido denegado: nivel no verificable"), 2u);
  // The streamer sees a single notice that explains why follower filtering cannot work, not one
  // notice per viewer.
  EXPECT_EQ(f.notice_texts(), (std::vector<std::string>{
                                  "TikFinity no manda el nivel de los espectadores: no se puede filtrar por seguidores."}));
  EXPECT_TRUE(f.engine->queue().empty());
}

TEST(ChatMessages, CooldownToTheNanosecond) {
  auto cfg = EngineFixture::test_config();
  cfg.limits.user_cooldown_seconds = 60;
  // The per-user queue limit is raised to 10 so that only the cooldown can refuse.
  cfg.limits.max_per_user_in_queue = 10;
  EngineFixture f(cfg);
  f.engine->handle_chat_msg(chat_comment("!dj uno", "ana"));
  // At 59.9 s of a 60 s cooldown the request is refused. Another 100 ms brings it to exactly 60 s,
  // where it passes, so elapsed time equal to the cooldown is enough.
  f.rec->now += 59900ms;
  f.engine->handle_chat_msg(chat_comment("!dj dos", "ana"));
  EXPECT_EQ(f.engine->queue().size(), 1u);
  f.rec->now += 100ms;
  f.engine->handle_chat_msg(chat_comment("!dj dos", "ana"));
  EXPECT_EQ(f.engine->queue().size(), 2u);
  // The cooldown runs from that acceptance, not from the refusal.
  f.rec->now += 30s;
  f.engine->handle_chat_msg(chat_comment("!dj tres", "ana"));
  EXPECT_EQ(f.engine->queue().size(), 2u);
}

TEST(ChatMessages, CooldownMapIsPrunedPastTheThreshold) {
  auto cfg = EngineFixture::test_config();
  cfg.limits.user_cooldown_seconds = 10;
  // max_queue is 2000 so the queue never refuses, and each user is distinct so the cooldown never
  // refuses.
  cfg.limits.max_queue = 2000;
  EngineFixture f(cfg);
  for (int i = 0; i < 1000; ++i) f.engine->handle_chat_msg(chat_comment("!dj tema", fmt::format("old{}", i)));
  f.rec->now += 10s;
  for (int i = 0; i < 24; ++i) f.engine->handle_chat_msg(chat_comment("!dj tema", fmt::format("new{}", i)));
  // The map now holds 1000 keys at t=0 and 24 at t=10 s.
  EXPECT_EQ(f.engine->cooldown_count(), 1024u);  // not above the threshold: no prune yet
  f.rec->now += 9s;
  // At t=19 s this 1025th key pushes the map past the threshold. Keys at least 10 s old go, and
  // the 24 keys that are 9 s old plus "last" stay.
  f.engine->handle_chat_msg(chat_comment("!dj tema", "last"));
  EXPECT_EQ(f.engine->cooldown_count(), 25u);  // the 1000 old keys are 10 s old and went
}

}  // namespace
}  // namespace quelvo::engine::testing
