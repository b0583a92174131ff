// The command line switch and the start-up error's printed chain.
#include "startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelvo::app {
namespace {

bool dump(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return wants_dump_chat(argv);
}

TEST(CommandLine, OnlyAnExactArgumentSelectsTheDump) {
  EXPECT_TRUE(dump({"quelvo", "--dump-chat"}));
  EXPECT_TRUE(dump({"quelvo", "x", "--dump-chat", "y"}));
  EXPECT_TRUE(dump({"--dump-chat"}));  // the program's own path counts too
  EXPECT_FALSE(dump({"quelvo"}));
  EXPECT_FALSE(dump({"quelvo", "--DUMP-CHAT"}));
  EXPECT_FALSE(dump({"quelvo", "--dump-chat=1"}));
  EXPECT_FALSE(dump({"quelvo", " --dump-chat"}));
  EXPECT_FALSE(dump({"quelvo", "-dump-chat"}));
}

TEST(ErrorChain, FullFormListsTheCausesBelowTheContext) {
  EXPECT_EQ(Error("no se pudo abrir la ventana: x").full(), "no se pudo abrir la ventana: x");
  const Error two = Error("Permission denied").context("preparando las carpetas de la app");
  EXPECT_EQ(two.text(), "preparando las carpetas de la app");
  EXPECT_EQ(two.full(), "preparando las carpetas de la app\n\nCaused by:\n    Permission denied");
  const Error three = two.context("arriba");
  EXPECT_EQ(three.full(),
            "arriba\n\nCaused by:\n    0: preparando las carpetas de la app\n    1: Permission denied");
  EXPECT_EQ(two.chain().size(), 2u);  // the copy it was built from is unchanged
}

}  // namespace
}  // namespace quelvo::app
