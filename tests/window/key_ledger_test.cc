// The ledger of keys the page has yet to take: a press WebKit gives back is
// neither a new key nor one to wait for.
#include "window/key_ledger.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::window {
namespace {

// Steps: a letter is a press at that letter's time ('a' and 'A' share the
// key code of 'a'), '+' the page taking the oldest key, '!' clearing.
size_t outstanding_after(const std::string& steps, size_t* new_presses) {
  KeyLedger ledger;
  *new_presses = 0;
  for (char c : steps) {
    if (c == '+') {
      ledger.seen();
    } else if (c == '!') {
      ledger.clear();
    } else {
      const bool upper = c >= 'A' && c <= 'Z';
      const char key = upper ? static_cast<char>(c - 'A' + 'a') : c;
      if (ledger.pressed({static_cast<uint32_t>(key), static_cast<uint16_t>(key)})) ++*new_presses;
    }
  }
  return ledger.outstanding();
}

TEST(KeyLedger, KeysComingBackAreNeitherNewNorWaitedFor) {
  struct Case {
    const char* steps;  // lower case: a new press; upper case: that press coming back
    size_t outstanding, new_presses;
  };
  const Case cases[] = {
      {"", 0, 0},         {"abc", 3, 3}, {"abc+++", 0, 3},
      {"abc++", 1, 3},    {"a+A", 0, 1},  // the page saw it, then WebKit gave it back unhandled
      {"abcABC", 0, 3},                   // a burst that never reached the page, all given back
      {"abcd+BC", 1, 4},                  // 'a' seen, 'b' 'c' given back: only 'd' is awaited
      {"abcd+BC+", 0, 4},                 // and the page's next report is 'd'
      {"ab+A+B", 0, 2},                   // each seen and then given back: nothing counted twice
      {"abc!", 0, 3},                     // the wait gave up
      {"abc!ABCd", 1, 4},                 // keys given back after that are still not new
      {"+++a", 1, 1},                     // reports with nothing outstanding are no credit
  };
  for (const auto& c : cases) {
    size_t fresh = 0;
    EXPECT_EQ(outstanding_after(c.steps, &fresh), c.outstanding) << c.steps;
    EXPECT_EQ(fresh, c.new_presses) << c.steps;
  }
}

TEST(KeyLedger, ALongBurstNeverReportedDoesNotHoldForever) {
  KeyLedger ledger;
  for (uint32_t t = 1; t <= 1000; ++t) ledger.pressed({t, 38});
  EXPECT_LE(ledger.outstanding(), 256u);
  ledger.pressed({1000, 38});  // the last one given back
  for (int i = 0; i < 300; ++i) ledger.seen();
  EXPECT_TRUE(ledger.settled());
}

}  // namespace
}  // namespace kestrune::window
