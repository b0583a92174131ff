#include "engine/notice_text.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine_fixture.hpp"

namespace quelvo::engine::testing {
namespace {

// The texts that a notice's ranges cover, in order.
std::vector<std::string> covered(std::string_view text, const InsertedRanges& ranges) {
  std::vector<std::string> out;
  for (const TextRange& r : ranges.view()) {
    EXPECT_LE(r.begin, r.end);
    EXPECT_LE(r.end, text.size());
    out.emplace_back(text.substr(r.begin, r.end - r.begin));
  }
  return out;
}

TEST(NoticeText, TheTextIsFmtsAndTheRangesCoverTheInsertedValuesOnly) {
  const NoticeText asked = compose_notice("{} pidió «{}»", {"محمد", "أغنية {} رائعة"});
  EXPECT_EQ(asked.text, fmt::format("{} pidió «{}»", "محمد", "أغنية {} رائعة"));
  EXPECT_EQ(covered(asked.text, asked.inserted), (std::vector<std::string>{"محمد", "أغنية {} رائعة"}));

  const NoticeText refused = compose_notice("{}: {}", {"", own("la cola está llena, intenta más tarde")});
  EXPECT_EQ(refused.text, ": la cola está llena, intenta más tarde");
  EXPECT_EQ(covered(refused.text, refused.inserted), (std::vector<std::string>{""}));

  const NoticeText plain = compose_notice("Cola vaciada.", {});
  EXPECT_EQ(plain.text, "Cola vaciada.");
  EXPECT_TRUE(plain.inserted.view().empty());
}

TEST(NoticeText, EachNoticeOfTheEngineMarksTheNamesTitlesAndSearchesItNames) {
  EngineFixture f;
  f.start_audio();
  const auto last = [&] { return f.state().notices.back(); };
  const auto last_covered = [&] {
    const Notice n = last();
    return covered(n.text.view(), n.inserted);
  };
  using Values = std::vector<std::string>;

  f.engine->handle_chat_msg(chat_comment("!dj أغنية · حب", "m1", "محمد"));
  EXPECT_EQ(last().text, "محمد pidió «أغنية · حب»");
  EXPECT_EQ(last_covered(), (Values{"محمد", "أغنية · حب"}));

  f.engine->on_resolved(resolved(RequestId{1}, f.track("id1", "عنوان")));
  EXPECT_EQ(last().text, "Suena «عنوان» · محمد");
  EXPECT_EQ(last_covered(), (Values{"عنوان", "محمد"}));

  f.engine->handle_audio_event(ev_playback_failed("no se pudo abrir el archivo de audio", f.rec->plays[0]));
  EXPECT_EQ(last().text, "«عنوان» · محمد: no se pudo abrir el archivo de audio");
  EXPECT_EQ(last_covered(), (Values{"عنوان", "محمد", "no se pudo abrir el archivo de audio"}));

  f.engine->handle_chat_msg(chat_comment("!dj otra", "d2", "דוד"));
  f.engine->on_resolved(failed(RequestId{2}, resolver::ResolveError::of(resolver::ResolveErrorKind::NoResults)));
  EXPECT_EQ(last().text, "דוד: no se encontró ninguna canción con esa búsqueda");
  EXPECT_EQ(last_covered(), (Values{"דוד"}));

  f.engine->handle_command(EngineCommand(EngineCommand::ClearQueue{}));
  EXPECT_TRUE(last().inserted.view().empty());
}

TEST(NoticeText, ARefusalMarksTheRequesterButNotTheReason) {
  config::Config c = EngineFixture::test_config();
  c.limits.max_queue = 1;
  EngineFixture f(c);
  f.engine->handle_chat_msg(chat_comment("!dj uno", "a", "ana"));
  f.engine->handle_chat_msg(chat_comment("!dj dos", "b", "بشرى"));
  const Notice n = f.state().notices.back();
  EXPECT_EQ(n.text, "بشرى: la cola está llena, intenta más tarde");
  EXPECT_EQ(covered(n.text.view(), n.inserted), (std::vector<std::string>{"بشرى"}));
}

}  // namespace
}  // namespace quelvo::engine::testing
