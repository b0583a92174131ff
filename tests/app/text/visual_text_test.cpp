#include "ui/text/visual_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelvo::ui {
namespace {

struct Case {
  const char* what;
  std::string logical;
  std::string visual;
};

TEST(VisualText, RightToLeftComesOutInVisualOrderWithArabicJoined) {
  const Case cases[] = {
      {"Hebrew is reversed", "שלום", "םולש"},
      {"numbers keep their order inside right-to-left text", "שיר 123", "123 ריש"},
      {"a right-to-left title inside a Spanish line stays in place",
       "ana pidió «שלום» ahora", "ana pidió «םולש» ahora"},
      {"brackets are mirrored in a right-to-left paragraph", "(שלום)", "(םולש)"},
      // س ل ا م: initial seen, lam-alef ligature in its final form, isolated meem; the ligature's
      // filler is dropped.
      {"Arabic is shaped to presentation forms", "سلام", "\uFEE1\uFEFC\uFEB3"},
      {"each line is its own paragraph", "שלום\nhola", "םולש\nhola"},
      {"direction marks are dropped", "\u200Fשלום\u200E", "םולש"},
  };
  for (const Case& c : cases) EXPECT_EQ(visual_text(c.logical), c.visual) << c.what;
}

TEST(VisualText, LeftToRightTextComesBackUnchanged) {
  for (const std::string& s : std::initializer_list<std::string>{"", "Canción de prueba", "東京夜曲 — 서울", "Ελληνικά · кириллица", "a\u200Eb",
                              std::string("bad \xFF byte")}) {
    EXPECT_FALSE(has_right_to_left(s)) << s;
    EXPECT_EQ(visual_text(s), s);
  }
  EXPECT_TRUE(has_right_to_left("hola \u05D0"));
  EXPECT_TRUE(has_right_to_left("\u202Eabc"));  // a right-to-left override
}

TEST(VisualText, InvalidBytesInRightToLeftTextBecomeTheReplacementCharacter) {
  EXPECT_EQ(visual_text(std::string("\xFF") + "שלום"), "םולש\uFFFD");
}

}  // namespace
}  // namespace quelvo::ui
