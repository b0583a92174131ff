/*
 * Checks that short_display_path keeps the last two path components behind a "..." marker,
 * including trailing slashes, doubled separators, root, relative and empty paths, and bytes that
 * are not UTF-8.
 */
#include "config/display_path.hpp"

#include <gtest/gtest.h>

namespace quelvo::config {
namespace {

TEST(ShortDisplayPath, LastTwoComponents) {
  struct Case {
    std::filesystem::path in;
    std::string out;
  };
  const Case cases[] = {
      {"/home/ana/.config/quelvo/logs", ".../quelvo/logs"},
      {"/home/ana/.config/quelvo/logs/", ".../quelvo/logs"},
      {"/home//ana", ".../home/ana"},
      {"quelvo", ".../quelvo"},
      {"", ".../"},
      {"/", "...//"},
      {"/etc", "...///etc"},
      {"./x", "..././x"},
      {"a/./b", ".../a/b"},
      {"../x", ".../../x"},
      {"/tmp/caf\xE9/config.toml", ".../caf\uFFFD/config.toml"},
  };
  // Streaming k.in after the check prints the input path of any failing case, since the table
  // itself has no labels.
  for (const auto& k : cases) EXPECT_EQ(short_display_path(k.in), k.out) << k.in;
}

}  // namespace
}  // namespace quelvo::config
