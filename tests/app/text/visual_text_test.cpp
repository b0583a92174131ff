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
  EXPECT_EQ(visual_text(std::string("\xFF") + "שלום"), "\uFFFDםולש");
}

// The window's lines are Spanish: left to right whatever letter comes first, and an inserted
// name or title, isolated, keeps its place among the others.
TEST(VisualText, ALineIsLeftToRightAndEachInsertedTextKeepsItsPlace) {
  const Case cases[] = {
      {"a right-to-left name at the start stays at the start", "שרה pidió «longa»", "הרש pidió «longa»"},
      {"two right-to-left names keep their order", "pedido por " + isolate("שרה") + " · " + isolate("דוד"),
       "pedido por הרש · דוד"},
      {"without isolates the separator would join them", "pedido por שרה · דוד", "pedido por דוד · הרש"},
      {"an isolated mixed title reads right to left inside", "Suena «" + isolate("שיר live") + "» · ana",
       "Suena «live ריש» · ana"},
  };
  for (const Case& c : cases) EXPECT_EQ(visual_text(c.logical), c.visual) << c.what;
  // An inserted text cannot close the isolate early.
  EXPECT_EQ(isolate("a\u2069\u202Eb"), "\u2068ab\u2069");
}

TEST(VisualText, PreBaseVowelSignsComeBeforeTheirConsonantCluster) {
  const Case cases[] = {
      {"दिल: the i sign before its consonant", "दिल", "िदल"},
      {"a cluster with a virama moves as a whole", "स्थिति", "िस्थित"},
      {"Bengali e sign", "কে", "েক"},
  };
  for (const Case& c : cases) EXPECT_EQ(visual_text(c.logical), c.visual) << c.what;
  EXPECT_TRUE(needs_visual_form("दिल"));
  EXPECT_FALSE(needs_visual_form("नमस्ते"));  // no pre-base sign: unchanged
}

}  // namespace
}  // namespace quelvo::ui
