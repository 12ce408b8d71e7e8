// The work item rules without a screen: the metadata document (its bytes and
// its strict reader), the metadata time form, the artifact-id merge, the
// surface presets, the manual status summaries and the hand-off and
// investigation texts.
#include "screens/work_items/artifact_workbench.h"
#include "screens/work_items/runtime_metadata.h"
#include "screens/work_items/surface_presets.h"
#include "screens/work_items/surface_work_item.h"
#include "screens/work_items/work_item_status.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrune::screens::work_items {
namespace {

// Builds the one record that these tests vary. Its title, prompt and blocked status are repeated
// word for word in the expected hand-off and investigation texts further down, so a change here
// breaks those. An absent metadata or sources argument leaves the optional empty, which is a
// different input from a text that cannot be read.
backend::WorkItemRecord item(std::optional<std::string> metadata, std::optional<std::string> sources = std::nullopt) {
  backend::WorkItemRecord w;
  w.id = 4;
  w.title = "Fix login";
  w.prompt = "Make the login work.";
  w.status = "blocked";
  w.metadata_json = std::move(metadata);
  w.source_artifact_ids_json = std::move(sources);
  return w;
}

// Whole strings are compared, so key order, the lack of spaces and the form of an unknown value
// are all fixed. An unknown run id or status is written as null, while no artifacts gives [] and
// no excerpt gives an empty string.
TEST(RuntimeMetadata, WritesFiveKeysInOrderCompactly) {
  // Ten two-byte letters and 290 single-byte ones make 300 characters in 310 bytes. The excerpt
  // keeps 220 characters, which are the ten letters (20 bytes) plus 210 x, so 230 bytes. A cut
  // counted in bytes would keep only 210 characters and fail.
  std::string e300;
  for (int i = 0; i < 10; ++i) e300 += "é";
  e300 += std::string(290, 'x');
  struct Case {
    const char* what;
    std::string written;
    std::string want;
  };
  const Case cases[] = {
      {"nothing known", write_work_item_runtime_metadata(std::nullopt, std::nullopt, {}, "", "2026-12-26 10:00:00"),
       R"({"latest_run_id":null,"latest_run_status":null,"latest_artifact_ids":[],"latest_response_excerpt":"","last_executed_at":"2026-12-26 10:00:00"})"},
      {"a run", write_work_item_runtime_metadata(12, "completed", {4, 9}, "Line one\n\"two\"", "t"),
       R"({"latest_run_id":12,"latest_run_status":"completed","latest_artifact_ids":[4,9],"latest_response_excerpt":"Line one\n\"two\"","last_executed_at":"t"})"},
      {"220 characters, multi-byte ones too", write_work_item_runtime_metadata(std::nullopt, "x", {}, e300, "t"),
       R"({"latest_run_id":null,"latest_run_status":"x","latest_artifact_ids":[],"latest_response_excerpt":")" +
           e300.substr(0, 20 + 210) + R"(","last_executed_at":"t"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.want) << c.what;
}

TEST(RuntimeMetadata, ReaderIsStrict) {
  struct Case {
    const char* text;
    bool ok;
    // Members are filled in order: run id, run status, artifact ids, excerpt, time. Where ok is
    // false this value is not used, because the display reader is then compared with an empty
    // result.
    WorkItemRuntimeMetadata want;
  };
  // The reader takes an object or an array of exactly five values in key order; four values are
  // refused. Unknown keys are ignored, and missing or null members stay empty, which is not the
  // same as an empty list. Nothing is converted, so "3" and 3.5 are no run ids. A repeated key or
  // text after the document refuses the whole, though spaces around it are allowed.
  const Case cases[] = {
      {R"({"latest_run_id":3,"latest_run_status":"failed","latest_artifact_ids":[1,2],"latest_response_excerpt":"e","last_executed_at":"t"})",
       true,
       {3, "failed", std::vector<int64_t>{1, 2}, "e", "t"}},
      {R"({"other":[1,{"x":2}]})", true, {}},
      {R"({"latest_run_id":null,"latest_artifact_ids":null})", true, {}},
      {R"(  [7, "done", [], "e", null]  )", true, {7, "done", std::vector<int64_t>{}, "e", std::nullopt}},
      {R"({"latest_run_id":"3"})", false, {}},
      {R"({"latest_run_id":3.5})", false, {}},
      {R"({"latest_artifact_ids":[1,"2"]})", false, {}},
      {R"({"latest_run_status":1})", false, {}},
      {R"({"latest_run_id":1,"latest_run_id":2})", false, {}},
      {R"({"latest_run_id":1} x)", false, {}},
      {R"([1, "done", [], "e"])", false, {}},
      {R"("text")", false, {}},
      {"not json", false, {}},
  };
  for (const auto& c : cases) {
    auto m = read_work_item_runtime_metadata_json(c.text);
    ASSERT_EQ(static_cast<bool>(m), c.ok) << c.text;
    if (m) {
      EXPECT_EQ(*m, c.want) << c.text;
    }
    // Display readers never fail: an unreadable document knows nothing.
    const auto shown = work_item_runtime_metadata(item(std::string(c.text)));
    // The same text goes through the lenient reader as the metadata of a record. It must agree
    // with the strict reader on good input and must not keep the members that were read before an
    // error.
    EXPECT_EQ(shown, c.ok ? c.want : WorkItemRuntimeMetadata{}) << c.text;
  }
  // No metadata at all reads the same as an unreadable document.
  EXPECT_EQ(work_item_runtime_metadata(item(std::nullopt)), WorkItemRuntimeMetadata{});
}

TEST(RuntimeMetadata, TimeTakesThreeSixOrNineFractionDigits) {
  const auto at = backend::DateTime::parse("2026-12-26 10:00:05")->seconds;
  struct Case {
    int32_t nanos;
    const char* want;
  };
  // The fraction takes the shortest of zero, three, six or nine digits that loses nothing, and
  // zeros inside the chosen width stay. So 250000000 ns gives .250, 250100000 needs six digits and
  // gives .250100, and 1000 ns is one microsecond, .000001.
  const Case cases[] = {
      {0, "2026-12-26 10:00:05"},
      {250000000, "2026-12-26 10:00:05.250"},
      {250100000, "2026-12-26 10:00:05.250100"},
      {123456700, "2026-12-26 10:00:05.123456700"},
      {1000, "2026-12-26 10:00:05.000001"},
      {1, "2026-12-26 10:00:05.000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(metadata_time_text({at, c.nanos}), c.want) << c.nanos;
  const std::string now = metadata_time_now();
  // The clock cannot be predicted, so only the length is checked: 19 characters up to the seconds,
  // then a point and three, six or nine digits for 23, 26 or 29.
  EXPECT_TRUE(now.size() == 19 || now.size() == 23 || now.size() == 26 || now.size() == 29) << now;
}

TEST(RuntimeMetadata, ArtifactIdsAreTheSourcesThenTheNewRunIds) {
  // The repeated 7 shows that a new run id is added once even when the run lists it twice.
  const std::string run = write_work_item_runtime_metadata(1, "completed", {5, 7, 7}, "", "t");
  struct Case {
    std::optional<std::string> sources;
    std::optional<std::string> metadata;
    std::vector<int64_t> want;
  };
  // In the first case the sources [3,3,5] are kept as they are, duplicates included; from the
  // run's 5, 7, 7 the 5 is already there and one 7 is added, giving 3, 3, 5, 7. Each side fails
  // alone: bad sources still leave the run's ids, and bad metadata still leaves the sources in
  // their own order. A source list with one wrong element gives nothing rather than its readable
  // part.
  const Case cases[] = {
      {"[3,3,5]", run, {3, 3, 5, 7}},     {"not json", write_work_item_runtime_metadata(1, "x", {7}, "", "t"), {7}},
      {"[1] trailing", std::nullopt, {}}, {R"({"a":1})", std::nullopt, {}},
      {"[1,\"2\"]", std::nullopt, {}},    {std::nullopt, std::nullopt, {}},
      {" [9, 8] ", "garbage", {9, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(work_item_artifact_ids(item(c.metadata, c.sources)), c.want) << c.sources.value_or("<none>");
  }
}

TEST(SurfacePresets, ByModeAndKind) {
  struct Case {
    const char* mode;
    const char* kind;
    const char* title;
    const char* button;
    const char* prompt_start;
  };
  // The mode is matched with its exact case, so "Review" and an empty mode fall back to the
  // summary surface. In review mode the kind chooses the wording: "file" and "image" have their
  // own, while "File" and "link" get the general one.
  const Case cases[] = {
      {"summary", "file", "Summary Surface", "Create Summary", "Summarize the selected artifact"},
      {"Review", "file", "Summary Surface", "Create Summary", "Summarize the selected artifact"},
      {"", "image", "Summary Surface", "Create Summary", "Summarize"},
      {"review", "file", "Review Surface", "Start Review", "Review the selected file and"},
      {"review", "File", "Review Surface", "Start Review", "Review the selected artifact and"},
      {"review", "image", "Review Surface", "Start Review", "Review the selected screenshot carefully"},
      {"review", "link", "Review Surface", "Start Review", "Review the selected artifact and"},
      {"compare", "image", "Compare Surface", "Compare Artifacts", "Compare the selected artifacts"},
      {"handoff", "note", "Handoff Surface", "Create Handoff", "Turn the selected artifact into a clean handoff"},
  };
  for (const auto& c : cases) {
    const auto p = artifact_surface_preset(c.mode, c.kind);
    EXPECT_EQ(p.title, c.title) << c.mode << "/" << c.kind;
    EXPECT_EQ(p.button_label, c.button) << c.mode << "/" << c.kind;
    EXPECT_TRUE(p.prompt.starts_with(c.prompt_start)) << c.mode << "/" << c.kind << ": " << p.prompt;
  }
  EXPECT_EQ(surface_work_item_title("handoff", "report.pdf"), "Handoff: report.pdf");
  EXPECT_EQ(surface_work_item_title("summary", "a"), "Summary: a");
}

TEST(SurfacePresets, FirstModeIsCompareOnlyWithAnotherSelected) {
  backend::ArtifactRecord a, b;
  a.id = 1;
  b.id = 2;
  // The second argument is the id of the open artifact. Selecting only that one still gives
  // summary; one other selected artifact is enough for compare, even when the open one is not
  // selected itself, as in the last case.
  EXPECT_EQ(initial_surface_mode({}, 1), "summary");
  EXPECT_EQ(initial_surface_mode({a}, 1), "summary");
  EXPECT_EQ(initial_surface_mode({a, b}, 1), "compare");
  EXPECT_EQ(initial_surface_mode({b}, 1), "compare");
}

TEST(ManualStatus, SummaryPerStatus) {
  struct Case {
    const char* status;
    const char* want;
  };
  // Statuses are matched exactly, so "Done" gets the general sentence, as does an empty status.
  const Case cases[] = {
      {"done", "Marked done manually from the workspace."},
      {"blocked", "Marked blocked manually from the workspace."},
      {"in_progress", "Marked in progress manually from the workspace."},
      {"queued", "Queued again from the workspace."},
      {"Done", "Status updated manually from the workspace."},
      {"", "Status updated manually from the workspace."},
  };
  for (const auto& c : cases) EXPECT_EQ(manual_status_summary(c.status), c.want) << c.status;
}

TEST(ManualStatus, HandoffAndInvestigateTextsAndTheirFallbacks) {
  const std::string with = write_work_item_runtime_metadata(3, "failed", {8}, "Timed out at step 2.", "t");
  struct Case {
    std::optional<std::string> metadata;
    const char* handoff_result;
    const char* investigate_result;
  };
  // Missing and unreadable metadata both lead to the fallback, whose wording differs between the
  // two texts. A known excerpt goes into both unchanged.
  const Case cases[] = {
      {std::nullopt, "No latest result summary captured yet.", "No latest result summary available."},
      {"{broken", "No latest result summary captured yet.", "No latest result summary available."},
      {with, "Timed out at step 2.", "Timed out at step 2."},
  };
  for (const auto& c : cases) {
    const auto w = item(c.metadata);
    EXPECT_EQ(handoff_prompt(w),
              std::string("Continue this work item as a handoff.\n\nOriginal title: Fix login\nOriginal prompt: Make "
                          "the login work.\nCurrent status: blocked\nLatest result: ") +
                  c.handoff_result +
                  "\n\nTake over from here, use the attached work-item context and artifacts, and propose or execute "
                  "the next best step.");
    EXPECT_EQ(investigate_prompt(w),
              std::string("Investigate why this work item is blocked and propose the next best step.\n\nWork item: Fix "
                          "login\nPrompt: Make the login work.\nLatest result: ") +
                  c.investigate_result);
  }
  EXPECT_EQ(artifact_ids_json({}), "[]");
  EXPECT_EQ(artifact_ids_json({3, 8}), "[3,8]");
  // The path a hand-off takes for its sources: source 3 and the run's artifact 8 are merged, then
  // written as a compact list.
  EXPECT_EQ(artifact_ids_json(work_item_artifact_ids(item(with, "[3]"))), "[3,8]");
}

}  // namespace
}  // namespace kestrune::screens::work_items
