// The TOML reader (toml++) against the toml-test cases kept in tests/conformance: every valid document accepted,
// every invalid one refused. Only acceptance is checked here, not the decoded values. Every valid
// document keeps to the bounds that the settings reader checks before the library.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/toml_bounds.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct Tally {
  int total = 0;
  std::vector<std::string> wrong;
};

Tally run(const fs::path& root, bool expect_valid) {
  Tally t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".toml") continue;
    ++t.total;
    std::string text = quelvo::testing::read_file(e.path());
    bool accepted = true;
    try {
      (void)toml::parse(text);
    } catch (const toml::parse_error&) {
      accepted = false;
    }
    if (accepted != expect_valid) t.wrong.push_back(fs::relative(e.path(), root).string());
    if (expect_valid && !quelvo::config::check_toml_bounds(text))
      t.wrong.push_back(fs::relative(e.path(), root).string() + " (out of bounds)");
  }
  return t;
}

std::string list(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += "  " + s + "\n";
  return out;
}

TEST(TomlConformance, ValidAcceptedInvalidRefused) {
  const fs::path root = fs::path(QUELVO_CONFORMANCE_DIR) / "toml";
  ASSERT_TRUE(fs::is_directory(root / "valid") && fs::is_directory(root / "invalid")) << "no conformance cases at " << root;
  Tally valid = run(root / "valid", true);
  Tally invalid = run(root / "invalid", false);
  std::cout << "valid accepted: " << valid.total - static_cast<int>(valid.wrong.size()) << "/" << valid.total
            << ", invalid refused: " << invalid.total - static_cast<int>(invalid.wrong.size()) << "/" << invalid.total
            << "\n";
  EXPECT_EQ(valid.total, 210);
  EXPECT_EQ(invalid.total, 499);
  // Known gaps of the reader itself, listed so that a new one shows.
  EXPECT_TRUE(valid.wrong.empty()) << "valid but refused:\n" << list(valid.wrong);
  EXPECT_TRUE(invalid.wrong.empty()) << "invalid but accepted:\n" << list(invalid.wrong);
}

}  // namespace
