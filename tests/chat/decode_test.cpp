#include "chat/decode.hpp"

#include <gtest/gtest.h>

#include "log/capture.hpp"

namespace chat = quelvo::chat;
namespace json = quelvo::json;

namespace {

constexpr std::string_view UNREADABLE_PAYLOAD = "evento chat con un cuerpo que no se pudo leer";

enum class Want { Event, Ignorable, Unreadable };

Want outcome_of(const chat::DecodeOutcome& o) {
  if (o.is_event()) return Want::Event;
  if (o.is_ignorable()) return Want::Ignorable;
  return Want::Unreadable;
}

struct Case {
  const char* text;
  Want want;
  bool logged = false;
};

TEST(DecodeMessage, SortsEnvelopes) {
  const Case cases[] = {
      // Not a relay message at all.
      {"", Want::Unreadable},
      {" \t\r\n ", Want::Unreadable},
      {"42", Want::Unreadable},
      {R"("chat")", Want::Unreadable},
      {"null", Want::Unreadable},
      {"hola", Want::Unreadable},
      {R"({"data":{}})", Want::Unreadable},
      {R"({"event":5,"data":{}})", Want::Unreadable},
      {R"({"event":null,"data":{}})", Want::Unreadable},
      {R"({"event":"chat","event":"chat","data":{}})", Want::Unreadable},
      {R"({"event":"chat","data":{},"data":{}})", Want::Unreadable},
      {R"({"event":"chat","data":{}} x)", Want::Unreadable},
      {R"({"event":"chat","data":{}}{})", Want::Unreadable},
      {R"({"event":"like","data":{"a":[1,}})", Want::Unreadable},
      {R"({"event":"like","data":{},"extra":tru})", Want::Unreadable},
      {R"({"event":"chat","data":{"comment":"\x"}})", Want::Unreadable},
      {"[]", Want::Unreadable},
      {R"(["chat",{},1])", Want::Unreadable},
      {R"([5,{}])", Want::Unreadable},
      // Well formed, no chat comment.
      {R"({"event":"like","data":{"likeCount":3,"x":[null,true,{"y":"\u00e9"}]}})", Want::Ignorable},
      {R"({"event":"like","data":"anything"})", Want::Ignorable},
      {R"({"event":"Chat","data":{"comment":"!dj a"}})", Want::Ignorable},
      {R"({"event":"chat ","data":{"comment":"!dj a"}})", Want::Ignorable},
      {R"({"event":"chat"})", Want::Ignorable},
      {R"({"event":"chat","data":null})", Want::Ignorable},
      {R"(["chat"])", Want::Ignorable},
      {R"(["chat",null])", Want::Ignorable},
      {R"(["gift",5])", Want::Ignorable},
      // Chat comments.
      {R"({"event":"chat","data":{}})", Want::Event},
      {R"({"data":{"comment":"x"},"event":"chat"})", Want::Event},
      {R"({"event":"\u0063hat","data":{}})", Want::Event},
      {"\n {\"event\":\"chat\",\"data\":{}} \r\n", Want::Event},
      {R"(["chat",{"comment":"x"}])", Want::Event},
      {R"({"event":"chat","data":[]})", Want::Event},
      // A chat payload that is not a ChatData: logged.
      {R"({"event":"chat","data":"hola"})", Want::Unreadable, true},
      {R"({"event":"chat","data":7})", Want::Unreadable, true},
      {R"({"event":"chat","data":true})", Want::Unreadable, true},
      {R"({"event":"chat","data":{"comment":null}})", Want::Unreadable, true},
      {R"({"event":"chat","data":{"comment":5}})", Want::Unreadable, true},
      {R"({"event":"chat","data":{"isModerator":1}})", Want::Unreadable, true},
      {R"({"event":"chat","data":{"isHost":"true"}})", Want::Unreadable, true},
      {R"({"event":"chat","data":{"isSubscriber":null}})", Want::Unreadable, true},
      {R"({"event":"chat","data":{"comment":"a","comment":"b"}})", Want::Unreadable, true},
      {R"({"event":"chat","data":{"userId":1,"userId":1}})", Want::Unreadable, true},
      {R"({"event":"chat","data":["",  "","","","",false,false,false,null,0]})", Want::Unreadable, true},
  };
  for (const auto& c : cases) {
    quelvo::log::Capture capture;
    const auto outcome = chat::decode_message(c.text, false);
    EXPECT_EQ(outcome_of(outcome), c.want) << c.text;
    EXPECT_EQ(capture.count(UNREADABLE_PAYLOAD), c.logged ? 1u : 0u) << c.text;
    EXPECT_EQ(capture.events().size(), c.logged ? 1u : 0u) << c.text;
  }
}

TEST(DecodeMessage, LogNamesTheRecordAndThePlaceInThePayload) {
  quelvo::log::Capture capture;
  (void)chat::decode_message(R"({"event":"chat","data":"hola"})", false);
  (void)chat::decode_message("{\"event\":\"chat\",\"data\":{\n\"comment\":\"x\",\n \"isHost\":1}}", false);
  (void)chat::decode_message(R"({"event":"chat","data":{"msgId":"a","msgId":"b"}})", false);
  const auto events = capture.find(UNREADABLE_PAYLOAD, "quelvo_core::chat::client");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].level, quelvo::log::Level::Debug);
  EXPECT_EQ(events[0].field("err")->value, R"(invalid type: string "hola", expected struct ChatData at line 1 column 1)");
  EXPECT_EQ(events[1].field("err")->value, "invalid type: integer `1`, expected a boolean at line 3 column 11");
  EXPECT_EQ(events[2].field("err")->value, "duplicate field `msgId` at line 1 column 14");
}

TEST(DecodeMessage, ReadsEveryField) {
  const auto o = chat::decode_message(
      R"({"event":"chat","data":{"comment":"!dj hola \"mundo\"","uniqueId":"ana_1","nickname":"Ana ✨",)"
      R"("userId":"7012","msgId":"m1","isModerator":true,"isSubscriber":false,"isHost":true,)"
      R"("followRole":2,"profilePictureUrl":"https://x/y.jpg","badges":[{"a":1}]}})",
      false);
  ASSERT_TRUE(o.is_event());
  const auto& d = *std::get<chat::DecodeOutcome::Event>(o.value).data;
  EXPECT_EQ(d.comment, "!dj hola \"mundo\"");
  EXPECT_EQ(d.uniqueId, "ana_1");
  EXPECT_EQ(d.nickname, "Ana ✨");
  EXPECT_EQ(d.userId, "7012");
  EXPECT_EQ(d.msgId, "m1");
  EXPECT_TRUE(d.isModerator);
  EXPECT_FALSE(d.isSubscriber);
  EXPECT_TRUE(d.isHost);
  EXPECT_EQ(d.followRole, 2);
  EXPECT_FALSE(d.raw);

  // The array form reads by position; missing elements keep their defaults.
  const auto a = chat::decode_message(R"(["chat",["hi","u","n",5,"m",false,true]])", false);
  ASSERT_TRUE(a.is_event());
  const auto& ad = *std::get<chat::DecodeOutcome::Event>(a.value).data;
  EXPECT_EQ(ad.comment, "hi");
  EXPECT_EQ(ad.userId, "5");
  EXPECT_TRUE(ad.isSubscriber);
  EXPECT_FALSE(ad.isHost);
  EXPECT_FALSE(ad.followRole);

  // An empty payload is all defaults.
  const auto e = chat::decode_message(R"({"event":"chat","data":{}})", false);
  ASSERT_TRUE(e.is_event());
  EXPECT_EQ(*std::get<chat::DecodeOutcome::Event>(e.value).data, chat::ChatData{});
}

TEST(DecodeMessage, KeepsTheWholeTextOnlyWhenAsked) {
  const std::string text = "  {\"event\":\"chat\",\"data\":{\"comment\":\"x\"}}\n";
  const auto kept = chat::decode_message(text, true);
  ASSERT_TRUE(kept.is_event());
  EXPECT_EQ(std::get<chat::DecodeOutcome::Event>(kept.value).data->raw, text);
  const auto not_kept = chat::decode_message(text, false);
  ASSERT_TRUE(not_kept.is_event());
  EXPECT_FALSE(std::get<chat::DecodeOutcome::Event>(not_kept.value).data->raw);
}

std::expected<std::string, json::Error> lenient_text_of(std::string_view value) {
  json::Reader r(value);
  auto t = chat::lenient_text(r);
  if (t) {
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
  }
  return t;
}

TEST(LenientText, EveryKindOfValue) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("a\u00e9")", "aé"},
      {"12345678901234567890", "12345678901234567890"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-0", "0"},
      {"18446744073709551616", "18446744073709551616"},
      {"1.5", "1.5"},
      {"2.0", "2"},
      {"1e3", "1000"},
      {"1e400", "1e400"},
      {"null", ""},
      {"true", ""},
      {"false", ""},
      {R"({"a":[1]})", ""},
      {"[1,2]", ""},
  };
  for (const auto& [value, want] : cases) {
    auto t = lenient_text_of(value);
    ASSERT_TRUE(t) << value;
    EXPECT_EQ(*t, want) << value;
  }
  EXPECT_FALSE(lenient_text_of("[1,]"));
  EXPECT_FALSE(lenient_text_of("nul"));
}

TEST(LenientOptI64, NumbersStringsAndTheRest) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"1", 1},
      {"-7", -7},
      {"1.0", std::nullopt},
      {"2e0", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", std::nullopt},
      {R"(" 2 ")", 2},
      {R"("\u00a02\u3000")", 2},
      {R"("+3")", 3},
      {R"("-3")", -3},
      {R"("-9223372036854775808")", INT64_MIN},
      {R"("")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("+-3")", std::nullopt},
      {R"("a")", std::nullopt},
      {R"("1.5")", std::nullopt},
      {R"("1 2")", std::nullopt},
      {R"("9223372036854775808")", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {"null", std::nullopt},
      {" null", std::nullopt},
  };
  for (const auto& [value, want] : cases) {
    json::Reader r(value);
    auto v = chat::lenient_opt_i64(r);
    ASSERT_TRUE(v) << value;
    EXPECT_EQ(*v, want) << value;
    EXPECT_TRUE(r.finish()) << value;
  }
  for (const char* bad : {"nil", "nulll", "no"}) {
    json::Reader r(bad);
    auto v = chat::lenient_opt_i64(r);
    EXPECT_FALSE(v && r.finish()) << bad;
  }
}

TEST(DecodeMessage, OneBadMessageChangesNothingForTheNext) {
  EXPECT_TRUE(chat::decode_message(R"({"event":"chat","data":{"comment":null}})", false).is_unreadable());
  EXPECT_TRUE(chat::decode_message(R"({"event":"chat","data":{"comment":"ok"}})", false).is_event());
}

}  // namespace

// Nesting is bounded only by the message size: a relay message of up to 64 KiB may nest as
// deep as its brackets allow, wherever the nesting stands.
TEST(DecodeMessage, DeepNestingIsReadUpToTheMessageLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string shell = R"({"event":"chat","data":{"comment":"!dj x","uniqueId":"ana","extra":}})";
  const std::size_t deepest = (65'536 - shell.size()) / 2;
  for (std::size_t depth : {129u, 1'000u, 1'025u, static_cast<unsigned>(deepest)}) {
    const std::string deep = nested(depth);
    const std::string in_chat = R"({"event":"chat","data":{"comment":"!dj x","uniqueId":"ana","extra":)" + deep + "}}";
    ASSERT_LE(in_chat.size(), 65'536u);
    auto chat = chat::decode_message(in_chat, false);
    ASSERT_TRUE(chat.is_event()) << depth;
    EXPECT_EQ(std::get<chat::DecodeOutcome::Event>(chat.value).data->comment, "!dj x");
    EXPECT_TRUE(chat::decode_message(R"({"event":"gift","data":)" + deep + "}", false).is_ignorable()) << depth;
    EXPECT_TRUE(chat::decode_message(R"({"other":)" + deep + R"(,"event":"like"})", false).is_ignorable()) << depth;
    // Deep but malformed stays unreadable.
    EXPECT_TRUE(chat::decode_message(R"({"event":"like","data":)" + deep.substr(1) + "}", false).is_unreadable())
        << depth;
  }
}
