// The composer's and supervision strip's rules, the GPU probe's reading and
// the pure steps of a send.
#include "screens/conversations/composer_rules.h"
#include "screens/conversations/send_rules.h"
#include "screens/conversations/supervision_rules.h"
#include "screens/conversations/system_load.h"

#include <gtest/gtest.h>

namespace kestrune::screens::conversations {
namespace {

// Checks small functions that turn plain values into what the chat screen shows, or into a yes or
// no. Each test feeds literal inputs, mostly from a table, and compares the whole result. The
// tests share no state, so cases can be added or reordered freely, and a failing table row is
// identified by its input or by the two texts compared.
TEST(ComposerRules, RowsLooksAndKeys) {
  EXPECT_EQ(composer_rows(""), 1);
  EXPECT_EQ(composer_rows("a\nb\nc"), 3);
  // Eleven newlines make twelve lines, yet the result is 8: the row count has an upper limit, just
  // as empty text still gets one row.
  EXPECT_EQ(composer_rows(std::string(11, '\n')), 8);

  struct Look {
    bool pending;
    const char* text;
    const char* icon;
    bool enabled;
  };
  const Look looks[] = {
      {true, "", "stop", true}, {false, "hi", "arrow_upward", true}, {false, "  \n ", "arrow_upward", false}};
  // Pending decides before the text does: the first row has no text, yet the button is an enabled
  // stop. Text made only of whitespace counts as empty.
  for (const auto& l : looks) {
    auto got = send_button_look(l.pending, l.text);
    EXPECT_EQ(got.icon, l.icon) << l.text;
    EXPECT_EQ(got.enabled, l.enabled) << l.text;
  }
  EXPECT_NE(send_button_look(true, "").classes.find("bg-red"), std::string_view::npos);

  struct Key {
    const char* key;
    bool shift;
    bool composing;
    bool sends;
  };
  // Shift or an unfinished input-method composition keeps Enter from sending, and the key name is
  // matched with its case.
  const Key keys[] = {
      {"Enter", false, false, true}, {"Enter", true, false, false},  {"Enter", false, true, false},
      {"a", false, false, false},    {"enter", false, false, false},
  };
  for (const auto& k : keys) EXPECT_EQ(composer_key_sends(k.key, k.shift, k.composing), k.sends) << k.key;
}

TEST(SupervisionRules, BadgeAndStatusText) {
  EXPECT_EQ(session_badge_label("observing"), "Observe mode");
  EXPECT_EQ(session_badge_label("emergency_stopped"), "Emergency stop");
  EXPECT_EQ(session_badge_label("idle"), "No active session");
  // An unmatched state gets the idle label rather than an empty one.
  EXPECT_EQ(session_badge_label("Paused"), "No active session");

  struct Case {
    StatusInputs in;
    const char* want;
  };
  // The rows read as an order of precedence. Each later row switches off what won before it, so a
  // work item beats two artifacts, artifacts beat the mode, and so on.
  const Case cases[] = {
      {{true, 2, "observe_only", true, true},
       "Your next message will include the active work item as structured coordination context."},
      {{false, 2, "observe_only", true, true},
       "Your next message will include 2 selected artifact(s) as structured context."},
      {{false, 0, "approval_required", true, true},
       "Desktop sessions will start automatically when a computer task needs them."},
      {{false, 0, "custom", true, true}, "Kestrune is processing the current request."},
      {{false, 0, "custom", false, true}, "Conversation is active. Trace events will appear automatically."},
      {{false, 0, "", false, false}, "A new conversation will be created automatically when you send."},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_status_text(c.in), c.want);
}

TEST(SystemLoad, ReadsOneWholeNumber) {
  struct Case {
    bool ok;
    const char* out;
    SystemLoad want;
  };
  // The number must fit 32 unsigned bits: 4294967295 is kept, while one more falls back to the
  // System Load label with 0. A failed run is ignored even when its output reads well.
  const Case cases[] = {
      {true, "37\n", {"GPU Load", 37}},
      {true, " +5 ", {"GPU Load", 5}},
      {true, "37.5\n", {"System Load", 0}},
      {true, "37\n12\n", {"System Load", 0}},
      {true, "", {"System Load", 0}},
      {true, "4294967296", {"System Load", 0}},
      {true, "4294967295", {"GPU Load", 4294967295u}},
      {false, "37", {"System Load", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(system_load_from(c.ok, c.out), c.want) << c.out;
}

TEST(SendRules, Titles) {
  EXPECT_EQ(title_from_reply(" \n \"Bar Chart\" \n"), "Bar Chart");
  EXPECT_EQ(title_from_reply("\"\"\""), "");
  // Quotes are trimmed from the ends only, so the closing one goes and the one before hi stays.
  EXPECT_EQ(title_from_reply("He said \"hi\""), "He said \"hi");
  EXPECT_EQ(fallback_title("  one two\tthree\nfour five six"), "one two three four");
  EXPECT_EQ(fallback_title("solo"), "solo");
}

}  // namespace
}  // namespace kestrune::screens::conversations
