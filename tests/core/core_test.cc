/*
 * Pins the exact results of the error chain, the timestamp format and the UTF-8 repair, byte for
 * byte where text is produced.
 */
#include "core/clock.h"
#include "core/error.h"
#include "core/text.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(Error, ChainIsShownOuterFirstJoinedByColons) {
  // Each context() call adds an outer layer, so message() gives the one added last and the chain
  // has three entries.
  Error e = Error("no such table: settings").context("while executing migration 1").context("failed to migrate");
  EXPECT_EQ(e.to_string(), "failed to migrate: while executing migration 1: no such table: settings");
  EXPECT_EQ(e.message(), "failed to migrate");
  Result<int> r = e;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain().size(), 3u);
}

TEST(Rfc3339, FractionsUseThreeSixOrNineDigitsAndAreDroppedWhenZero) {
  using namespace std::chrono;
  struct Case {
    int64_t ns;
    const char* want;
  };
  // Each case adds its nanoseconds to this whole second: 245'100'000 does not fit in milliseconds
  // and takes six digits, and 7 more force nine.
  const int64_t base = 1773470570LL * 1'000'000'000;  // 2026-03-14T06:42:50Z
  const Case cases[] = {
      {0, "2026-03-14T06:42:50+00:00"},
      {245'000'000, "2026-03-14T06:42:50.245+00:00"},
      {245'100'000, "2026-03-14T06:42:50.245100+00:00"},
      {245'100'007, "2026-03-14T06:42:50.245100007+00:00"},
  };
  for (const auto& c : cases) {
    system_clock::time_point tp{duration_cast<system_clock::duration>(nanoseconds(base + c.ns))};
    EXPECT_EQ(format_rfc3339_utc(tp), c.want) << c.ns;
  }
}

TEST(Utf8Lossy, ReplacesBrokenSequencesAndKeepsValidText) {
  EXPECT_EQ(utf8_lossy("plain \xC3\xA9t\xC3\xA9"), "plain \xC3\xA9t\xC3\xA9");
  // Split because a hex escape would swallow the following b.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // Two or three bad bytes here yield one replacement character, not one per byte.
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");      // truncated sequence
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD");      // overlong
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace kestrune
