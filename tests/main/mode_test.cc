/*
 * Pins down how the argument list selects the desktop or the shell mode, and how such a list is
 * printed for messages.
 */
#include "main/mode.h"

#include <gtest/gtest.h>

namespace kestrune::app {
namespace {

TEST(ChooseMode, FirstArgumentDecides) {
  struct Case {
    std::vector<std::string> args;
    Mode want;
  };
  // Only the argument after the program name counts: "-x info" stays on the desktop. A word
  // without a leading dash, even an empty one, means the shell; "--info" does too, but only in
  // lower case.
  const Case cases[] = {
      {{"kestrune"}, Mode::kDesktop},
      {{"kestrune", "info"}, Mode::kShell},
      {{"kestrune", "INFO"}, Mode::kShell},
      {{"kestrune", "--info"}, Mode::kShell},
      {{"kestrune", ""}, Mode::kShell},
      {{"kestrune", "what", "is", "up"}, Mode::kShell},
      {{"kestrune", "\xC3\xA9t\xC3\xA9"}, Mode::kShell},
      {{"kestrune", "--INFO"}, Mode::kDesktop},
      {{"kestrune", "--smoke"}, Mode::kDesktop},
      {{"kestrune", "-x", "info"}, Mode::kDesktop},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_mode(c.args), c.want) << debug_string_list(c.args);
}

TEST(DebugStringList, QuotesAndEscapes) {
  EXPECT_EQ(debug_string_list({"/usr/bin/kestrune", "info"}), R"(["/usr/bin/kestrune", "info"])");
  EXPECT_EQ(debug_string_list({}), "[]");
  // The explicit length 5 keeps the NUL and the x behind it.
  EXPECT_EQ(
      debug_string_list(
          {"say \"hi\"\\", "a\tb\nc\r", std::string("nul\0x", 5), "\x1b[0m", "caf\xC3\xA9 \xF0\x9F\x9A\x80"}),
      "[\"say \\\"hi\\\"\\\\\", \"a\\tb\\nc\\r\", \"nul\\0x\", \"\\u{1b}[0m\", \"caf\xC3\xA9 \xF0\x9F\x9A\x80\"]");
}

}  // namespace
}  // namespace kestrune::app
