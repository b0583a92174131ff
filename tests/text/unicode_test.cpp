#include "text/unicode.hpp"

#include <gtest/gtest.h>

namespace quelvo::text {
namespace {

TEST(CharacterClasses, FollowTheirDefinitions) {
  struct Case {
    char32_t c;
    bool space, control, direction;
  };
  const Case cases[] = {
      {U' ', true, false, false},     {U'\t', true, true, false},   {U'\n', true, true, false},
      {0x85, true, true, false},      {0xA0, true, false, false},   {0x3000, true, false, false},
      {0x2028, true, false, false},   {0x200B, false, false, false}, {0x7F, false, true, false},
      {0x9F, false, true, false},     {0xA1, false, false, false},  {0x061C, false, false, true},
      {0x200E, false, false, true},   {0x202A, false, false, true}, {0x202E, false, false, true},
      {0x2066, false, false, true},   {0x2069, false, false, true}, {0x206A, false, false, false},
      {U'a', false, false, false},    {0x110000, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.space) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_control(c.c), c.control) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_direction_mark(c.c), c.direction) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Utf8, ReplacesIllFormedSequencesByMaximalSubparts) {
  struct Case {
    std::string_view in;
    std::u32string out;
    bool valid;
    bool valid_start;  // as the first bytes of a longer text
  };
  const Case cases[] = {
      {"abc", U"abc", true, true},
      {"\xC3\xB1", U"\u00F1", true, true},
      {"\xF0\x9F\x8E\xB5", U"\U0001F3B5", true, true},
      {"\xEF\xBF\xBD", U"\uFFFD", true, true},
      {"\xC0\xAF", U"\uFFFD\uFFFD", false, false},           // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false, false},  // surrogate
      {"\xE2\x82", U"\uFFFD", false, true},                  // truncated
      {"a\xF0\x9F\x8E", U"a\uFFFD", false, true},
      {"a\xC3", U"a\uFFFD", false, true},
      {"a\xED\xA0", U"a\uFFFD\uFFFD", false, false},        // no cut: a surrogate already
      {"a\xC1", U"a\uFFFD", false, false},
      {"a\x80", U"a\uFFFD", false, false},
      {"\xE2\x82z", U"\uFFFDz", false, false},
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false, false},
      {"a\xFFz", U"a\uFFFDz", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(is_valid_utf8_start(c.in), c.valid_start) << c.in;
    EXPECT_EQ(scalar_count(c.in), c.out.size()) << c.in;
    EXPECT_EQ(to_valid_utf8(c.in), encode_utf8(c.out));
  }
}

TEST(CaseMapping, UsesFullMappings) {
  EXPECT_EQ(to_lower("!DJ"), "!dj");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // İ lowers to two scalars
  EXPECT_EQ(to_upper("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(to_lower("\u03A3\u039F"), "\u03C3\u03BF");
  EXPECT_EQ(to_lower(""), "");
  EXPECT_EQ(to_lower("A\xFF"), "a\uFFFD");
}

}  // namespace
}  // namespace quelvo::text
