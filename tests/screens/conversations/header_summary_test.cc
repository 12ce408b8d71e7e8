// The header's derivations: decision chips read back from the trace, the run
// chip, the failed-run notice and the label, title and description.
#include "screens/conversations/header_summary.h"

#include <gtest/gtest.h>

namespace kestrune::screens::conversations {
namespace {

// Holds tables of input records against the texts and chips the chat header should show for them,
// with no window, host or database involved. The functions under test take plain records and
// return values, so the tests share no state and can run in any order. The helper below builds the
// trace events for the decision table; the run tables fill in run records field by field. Where a
// result is a struct it is compared whole, so a row also pins the fields that must stay empty.
backend::ExecutionEventRecord event(std::string type, std::optional<std::string> details,
                                    std::optional<std::string> message = std::nullopt) {
  backend::ExecutionEventRecord e;
  e.event_type = std::move(type);
  e.details = std::move(details);
  e.message = std::move(message);
  return e;
}

// Route, mode and reason are judged separately, so one missing key does not empty the others. A
// domain is appended only where the route lacks it: "single_domain" with "research" gives "Single
// Domain: Research", while "direct_chat" with "chat" stays "Direct Chat". The text "null" and
// blanks count as no domain. When the details give no usable reason, the event's message takes its
// place.
TEST(DecisionSummary, Table) {
  struct Case {
    const char* name;
    std::vector<backend::ExecutionEventRecord> events;
    DecisionSummary want;
  };
  const Case cases[] = {
      {"no decision", {event("planning", "{}")}, {}},
      {"single domain with domain",
       {event("orchestration_decision",
              R"({"route":"single_domain","domain":"research","personality_mode":"operator","reason":"why"})")},
       {"Single Domain: Research", "Operator", "why"}},
      {"route already names the domain",
       {event("orchestration_decision", R"({"route":"direct_chat","domain":"chat"})", "msg")},
       {"Direct Chat", std::nullopt, "msg"}},
      {"null domain",
       {event("orchestration_decision", R"({"route":"multi_step","domain":"null"})")},
       {"Multi-Step", std::nullopt, std::nullopt}},
      {"blank domain",
       {event("orchestration_decision", R"({"route":"multi_step","domain":"   "})")},
       {"Multi-Step", std::nullopt, std::nullopt}},
      {"domain without route", {event("orchestration_decision", R"({"domain":"research"})")}, {}},
      {"other route humanized",
       {event("orchestration_decision", R"({"route":"fast_path"})")},
       {"Fast Path", std::nullopt, std::nullopt}},
      {"details not json",
       {event("orchestration_decision", "not json", "fallback reason")},
       {std::nullopt, std::nullopt, "fallback reason"}},
      {"details an array", {event("orchestration_decision", "[1]")}, {}},
      {"keys of other types",
       {event("orchestration_decision", R"({"route":3,"reason":false})", "m")},
       {std::nullopt, std::nullopt, "m"}},
      {"first decision wins",
       {event("orchestration_decision", R"({"route":"direct_chat"})"),
        event("orchestration_decision", R"({"route":"multi_step"})")},
       {"Direct Chat", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(decision_summary(c.events), c.want) << c.name;
}

TEST(HeaderTexts, LabelTitleAndDescription) {
  // Id 9 is not in this list and stands for a conversation the list does not hold: the label still
  // treats it as an open conversation, but the title falls back to the one used when there is no
  // id.
  const std::vector<backend::ConversationSummary> list = {{1, "Alpha", {}}, {2, "Beta", {}}};
  EXPECT_EQ(header_label(std::nullopt), "Ready to Start");
  EXPECT_EQ(header_label(9), "Conversation Workspace");
  EXPECT_EQ(header_title(2, list), "Beta");
  EXPECT_EQ(header_title(9, list), "New Conversation");
  EXPECT_EQ(header_title(std::nullopt, list), "New Conversation");
  // The reason is taken by its presence, not its content, so a single space comes back unchanged.
  // Without a reason, the id chooses between the two default texts.
  EXPECT_EQ(header_description({std::nullopt, std::nullopt, " "}, 1), " ");
  EXPECT_EQ(header_description({}, 1),
            "Send a message to route work through the orchestrator and capture the execution trace.");
  EXPECT_EQ(header_description({}, std::nullopt),
            "Type anything below and Kestrune will create a conversation automatically, route the request, and keep "
            "the run trace attached.");
}

// The colour needs the exact lower-case status, while the label is made from whatever the status
// says: "Failed" reads "Run Failed" like "failed" does, but stays slate. A status outside the
// known ones is slate too.
TEST(RunChip, ToneByExactStatus) {
  struct Case {
    const char* status;
    ChipLook want;
  };
  const Case cases[] = {
      {"failed", {"red", "Run Failed"}},
      {"error", {"red", "Run Error"}},
      {"completed", {"green", "Run Completed"}},
      {"success", {"green", "Run Success"}},
      {"in_progress", {"blue", "Run In Progress"}},
      {"running", {"blue", "Run Running"}},
      {"cancelled", {"slate", "Run Cancelled"}},
      {"Failed", {"slate", "Run Failed"}},
  };
  for (const auto& c : cases) {
    backend::ExecutionRunRecord run;
    run.status = c.status;
    EXPECT_EQ(run_chip(&run), c.want) << c.status;
  }
  EXPECT_EQ(run_chip(nullptr), (ChipLook{"slate", "Trace idle"}));
}

// Two conditions must hold together: the status is "failed" or "error", and the message has
// something besides whitespace. The message is then returned untrimmed, so " model\nfailed " keeps
// its outer spaces and its line break.
TEST(FailedRunNotice, OnlyForANonBlankErrorOfAFailedRun) {
  struct Case {
    const char* status;
    std::optional<std::string> error;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"failed", std::nullopt, std::nullopt},
      {"failed", "  \n", std::nullopt},
      {"failed", " model\nfailed ", " model\nfailed "},
      {"error", "boom", "boom"},
      {"cancelled", "Cancelled by user.", std::nullopt},  // the user's own Stop is no failure
      {"completed", "Interrupted", std::nullopt},
      {"running", "partial", std::nullopt},
  };
  EXPECT_FALSE(failed_run_notice(nullptr));
  for (const auto& c : cases) {
    backend::ExecutionRunRecord run;
    run.status = c.status;
    run.error_message = c.error;
    EXPECT_EQ(failed_run_notice(&run), c.want) << c.status << " / " << c.error.value_or("(none)");
  }
}

TEST(HeaderRun, TheSelectedRunElseTheLatestAndOneHeadingForIt) {
  // The first entry counts as the latest run, so the order of the list matters and the ids do not
  // have to rise.
  std::vector<backend::ExecutionRunRecord> runs(3);
  runs[0].id = 30;
  runs[1].id = 20;
  runs[2].id = 10;
  struct Case {
    std::optional<int64_t> selected;
    int64_t want;
    const char* heading;
  };
  const Case cases[] = {
      {std::nullopt, 30, "Latest Run Failed"},
      {30, 30, "Latest Run Failed"},
      {10, 10, "Selected Run Failed"},
      {99, 30, "Latest Run Failed"},  // a selection the list lost
  };
  for (const auto& c : cases) {
    const auto* run = header_run(runs, c.selected);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->id, c.want);
    EXPECT_EQ(failed_run_heading(runs, run), c.heading);
  }
  // With no runs there is nothing to fall back to, so even a selected id gives null.
  EXPECT_FALSE(header_run({}, 5));
}

}  // namespace
}  // namespace kestrune::screens::conversations
