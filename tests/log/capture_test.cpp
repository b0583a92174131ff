/*
 * Checks that a Capture records events logged from another thread with their level, target and
 * fields, text fields quoted and shown ones plain, and that events from the QUELVO_LOG macro are
 * recorded too.
 */
#include "log/capture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quelvo::log {
namespace {

TEST(Capture, RecordsEventsWithTheirFieldsFromAnyThread) {
  EXPECT_FALSE(enabled(Level::Error, "quelvo"));  // nothing registered: emitting is free
  Capture cap;
  std::thread t([] { warn("quelvo_core::engine", "hola", {text("user", "ana"), shown("count", 3)}); });
  t.join();
  auto ev = cap.wait_for("hola", std::chrono::seconds(1));
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->level, Level::Warn);
  EXPECT_EQ(ev->target, "quelvo_core::engine");
  ASSERT_NE(ev->field("user"), nullptr);
  EXPECT_TRUE(ev->field("user")->quoted);
  EXPECT_EQ(ev->field("count")->value, "3");
  EXPECT_FALSE(ev->field("count")->quoted);
  QUELVO_LOG(Debug, "quelvo", "macro", shown("ok", true));
  EXPECT_EQ(cap.find("macro").at(0).field("ok")->value, "true");
}

}  // namespace
}  // namespace quelvo::log
