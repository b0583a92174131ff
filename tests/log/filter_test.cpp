/*
 * Tests Filter, which decides from a directive string whether a log level passes for a target.
 * parse returns nothing for a malformed string, while from_value and from_env fall back to info in
 * that case. The table therefore uses parse, and the fallback tests use from_value and from_env.
 */
#include "log/filter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quelvo::log {
namespace {

// One row: the directive string, the event's target and level, and whether that event must pass.
struct Case {
  const char* directives;
  const char* target;
  Level level;
  bool passes;
};

TEST(Filter, DirectivesTable) {
  // Level names are read without regard to case, and a level lets through itself and anything more
  // severe: warn passes Error but not Info. A target directive covers the target and the names
  // below it after ::, but not a name that merely starts with it.
  const Case cases[] = {
      {"info", "quelvo", Level::Info, true},
      {"info", "quelvo", Level::Debug, false},
      {"WARN", "quelvo", Level::Info, false},
      {"warn", "quelvo", Level::Error, true},
      {"trace", "x", Level::Trace, true},
      {"off", "quelvo", Level::Error, false},
      {"info,quelvo_core::engine=debug", "quelvo_core::engine", Level::Debug, true},
      {"info,quelvo_core::engine=debug", "quelvo_core::engine::queue", Level::Debug, true},  // child
      {"info,quelvo_core::engine=debug", "quelvo_core::engineroom", Level::Debug, false},   // not a child
      {"info,quelvo_core::engine=debug", "quelvo_core::chat", Level::Debug, false},
      {"info,quelvo_core::engine=debug", "quelvo_core", Level::Debug, false},  // parent untouched
      // The most specific target wins, whatever the order.
      {"quelvo_core::engine=trace,quelvo_core=warn", "quelvo_core::engine", Level::Trace, true},
      {"quelvo_core::engine=trace,quelvo_core=warn", "quelvo_core::chat", Level::Info, false},
      {"quelvo_core=warn,quelvo_core::engine=trace", "quelvo_core::engine", Level::Trace, true},
      {"debug,ffmpeg=off", "ffmpeg", Level::Error, false},
      {"debug,ffmpeg=off", "sdl", Level::Debug, true},
      {"ffmpeg=error", "quelvo", Level::Info, true},  // the default stays info
      {"ffmpeg=error", "ffmpeg", Level::Warn, false},
      // A bare target means everything from it.
      {"warn,quelvo_core::chat", "quelvo_core::chat", Level::Trace, true},
      {"warn,quelvo_core::chat", "quelvo", Level::Info, false},
      // The later directive wins for the same target; spaces and empty pieces are harmless.
      {"x=error, x=debug ,,", "x", Level::Debug, true},
      {"error,debug", "x", Level::Debug, true},
  };
  for (const auto& c : cases) {
    const auto f = Filter::parse(c.directives);
    ASSERT_TRUE(f) << c.directives;
    EXPECT_EQ(f->enabled(c.level, c.target), c.passes) << c.directives << " / " << c.target;
  }
}

TEST(Filter, AnyBadDirectiveOrBadValueFallsBackToInfo) {
  // Each string is refused as a whole, even "info,quelvo=" with a valid first piece, and so are
  // strings of nothing but separators.
  for (const char* bad : {"quelvo=loud", "=debug", "a=b=c", "info,quelvo=", "quelvo[span]=debug", "a b=info", "", " , "}) {
    EXPECT_FALSE(Filter::parse(bad)) << bad;
    const auto f = Filter::from_value(bad);
    EXPECT_TRUE(f.enabled(Level::Info, "quelvo")) << bad;
    EXPECT_FALSE(f.enabled(Level::Debug, "quelvo")) << bad;
  }
  const auto unset = Filter::from_value(nullptr);
  EXPECT_TRUE(unset.enabled(Level::Info, "quelvo"));
  EXPECT_FALSE(unset.enabled(Level::Debug, "quelvo"));
  // A value that is not UTF-8 is refused as a whole, so its debug default is lost too and Debug is
  // filtered out.
  const auto not_utf8 = Filter::from_value("debug,caf\xe9=trace");
  EXPECT_FALSE(not_utf8.enabled(Level::Debug, "quelvo"));
  EXPECT_TRUE(Filter::from_value("debug").enabled(Level::Debug, "quelvo"));
}

TEST(Filter, ReadsQuelvoLog) {
  ::setenv("QUELVO_LOG", "error,quelvo_core::engine=debug", 1);
  const auto f = Filter::from_env();
  ::unsetenv("QUELVO_LOG");
  EXPECT_TRUE(f.enabled(Level::Debug, "quelvo_core::engine"));
  EXPECT_FALSE(f.enabled(Level::Warn, "quelvo"));
  // With the variable unset, from_env gives the info default.
  EXPECT_FALSE(Filter::from_env().enabled(Level::Debug, "quelvo_core::engine"));
}

}  // namespace
}  // namespace quelvo::log
