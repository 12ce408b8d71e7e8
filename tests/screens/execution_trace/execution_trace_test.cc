/*
 * Checks how stored runs and their events are turned into labels, filters and badges, first
 * through the plain rule functions and then through the mounted panel. The rule tests walk tables
 * of hand-built records and compare exact strings. The panel tests put rows and loading flags into
 * the static members of a small host component, mount it, then click or set the selection and read
 * the rendered elements back. The host gets its selection signal while rendering, so a test mounts
 * before it touches the selection.
 */
#include "screens/execution_trace/execution_trace_panel.h"

#include "screens/execution_trace/trace_rules.h"
#include "ui/hooks.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::screens::execution_trace {
namespace {

using backend::ExecutionEventRecord;
using backend::ExecutionRunRecord;

// The id is also used as the sequence, so an event made with id 10 is shown as "Step 10". Passing
// an empty string as the tool differs from leaving it out: the optional then holds a value, and
// the rules treat the event as one that has a tool.
ExecutionEventRecord event(int64_t id, std::string type, std::string status,
                           std::optional<std::string> tool = std::nullopt) {
  ExecutionEventRecord e;
  e.id = id;
  e.sequence = id;
  e.event_type = std::move(type);
  e.status = std::move(status);
  e.tool_name = std::move(tool);
  // A fixed time, since the panel test expects the clock part 05:06:07 in the step line. The parse
  // result is dereferenced unchecked, so the literal must stay parseable.
  e.created_at = *backend::DateTime::parse("2026-03-04 05:06:07");
  return e;
}

// Collects keys in the order of kTraceFilters, so the expected lists below must follow that order
// and not just hold the same keys.
std::vector<std::string> matching_filters(const ExecutionEventRecord& e) {
  std::vector<std::string> out;
  for (const auto& f : kTraceFilters) {
    if (trace_filter_matches(e, f.key)) out.emplace_back(f.key);
  }
  return out;
}

TEST(TraceRules, TitlesCategoriesFiltersAndPayloadLabels) {
  struct Case {
    ExecutionEventRecord e;
    std::string title, category, label;
    std::vector<std::string> filters;
  };
  // The rows pin which rule wins. A failed or error status gives the category Failure even for a
  // tool call, as in event 4. The match on status is case-sensitive: event 8 has "Failed", so it
  // stays Planning and misses the failure filter. A present but empty tool name, as in events 6
  // and 7, is enough for the tool filter and the "Tool Payload" label, while event 4 gets the tool
  // filter from its type alone.
  const Case cases[] = {
      {event(1, "orchestration_decision", "info"),
       "Orchestration Decision",
       "Decision",
       "Decision Payload",
       {"all", "decision"}},
      {event(2, "direct_chat_started", "info"), "Direct Chat Started", "System", "Event Details", {"all"}},
      {event(3, "synthesis", "completed", "search"),
       "Synthesis",
       "Synthesis",
       "Tool Payload",
       {"all", "tool", "synthesis"}},
      {event(4, "tool_call", "failed"), "Tool Call", "Failure", "Event Details", {"all", "tool", "failure"}},
      {event(5, "planning", "info"), "Planning", "Planning", "Event Details", {"all", "planning"}},
      {event(6, "custom", "error", ""), "Custom", "Failure", "Tool Payload", {"all", "tool", "failure"}},
      {event(7, "step_done", "info", ""), "Step Done", "Tool", "Tool Payload", {"all", "tool"}},
      {event(8, "single_domain_route", "Failed"),
       "Single-Domain Route",
       "Planning",
       "Event Details",
       {"all", "planning"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.e.event_type);
    EXPECT_EQ(trace_event_title(c.e.event_type), c.title);
    EXPECT_EQ(trace_event_category(c.e), c.category);
    EXPECT_EQ(trace_raw_details_label(c.e), c.label);
    EXPECT_EQ(matching_filters(c.e), c.filters);
  }
  // A key outside the table lets the event through instead of hiding it.
  EXPECT_TRUE(trace_filter_matches(event(9, "x", "info"), "unknown key"));
}

TEST(TraceRules, BadgeColoursAndRawDetails) {
  EXPECT_EQ(status_badge_classes("failed"), kRedBadge);
  EXPECT_EQ(status_badge_classes("completed"), kGreenBadge);
  EXPECT_EQ(status_badge_classes("in_progress"), kBlueBadge);
  EXPECT_EQ(status_badge_classes("cancelled"), kSlateBadge);
  // Case matters here too: the capitalised word falls to the slate colour used for "cancelled",
  // not to red.
  EXPECT_EQ(status_badge_classes("Failed"), kSlateBadge);
  // Valid JSON is indented by two blanks and its keys keep their written order, so "b" stays
  // before "a".
  EXPECT_EQ(trace_details_text(R"({"b":1,"a":[true,"x"]})"),
            "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    \"x\"\n  ]\n}");
  EXPECT_EQ(trace_details_text("not json {"), "not json {");
  // The brackets balance, so this is well-formed JSON, yet nesting 500 levels deep comes back
  // unchanged, just like text that does not parse.
  const std::string deep = std::string(500, '[') + std::string(500, ']');
  EXPECT_EQ(trace_details_text(deep), deep);
}

TEST(TraceRules, AStepStillGoingTakesTheEndOfItsRun) {
  struct Case {
    const char* event;
    const char* run;
    const char* want;
  };
  // Only a step that is running or in progress can take the run's word, and only when the run has
  // ended. An empty run status counts as no ending, so the step keeps its own.
  const Case cases[] = {
      {"running", "completed", "completed"},
      {"in_progress", "cancelled", "cancelled"},
      {"running", "failed", "failed"},
      {"running", "running", "running"},  // the run is still going: so is the step
      {"running", "in_progress", "running"},
      {"completed", "failed", "completed"},  // a finished step keeps its own word
      {"failed", "completed", "failed"},
      {"running", "", "running"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_event_status(c.event, c.run), c.want) << c.event << " in a " << c.run << " run";
  }
}

// A host holding the selection and the rows, as the screens do.
struct Host {
  // Render is a static function with no instance to read from, so its inputs are static as well.
  // They outlive a test, which is why the fixture resets them before each one.
  static inline std::vector<ExecutionRunRecord> runs;
  static inline std::vector<ExecutionEventRecord> events;
  static inline bool runs_loading = false;
  static inline bool events_loading = false;
  // Assigned on every render from the hook's signal, which gives the tests a handle to read or set
  // the selection from outside the component.
  static inline ui::Signal<std::optional<int64_t>> selected;
  static ui::Element Render() {
    selected = ui::use_signal<std::optional<int64_t>>();
    return ui::component(ExecutionTracePanel,
                         ExecutionTracePanelProps{"Trace", "About", "Nothing yet", "Run something.", runs, events,
                                                  selected, runs_loading, events_loading});
  }
};

// Sets a start time and no other time. The response and the error are separate optionals, so a
// test can give both, or a blank one, and see which the card prefers.
ExecutionRunRecord run(int64_t id, std::string status, std::optional<std::string> final_response,
                       std::optional<std::string> error) {
  ExecutionRunRecord r;
  r.id = id;
  r.user_query = "query " + std::to_string(id);
  r.status = std::move(status);
  r.final_response = std::move(final_response);
  r.error_message = std::move(error);
  r.started_at = *backend::DateTime::parse("2026-03-04 05:06:07");
  return r;
}

class TracePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    Host::runs.clear();
    Host::events.clear();
    Host::runs_loading = Host::events_loading = false;
  }
  // Called after a test has filled the Host members, since Render passes them on as they stand
  // when it runs.
  void mount() { host.mount(ui::component(&Host::Render)); }
  ui::TestHost host;
};

TEST_F(TracePanel, LoadingAndEmptyStates) {
  Host::runs_loading = true;
  mount();
  EXPECT_TRUE(host.find_by_test_id("trace-loader"));
  EXPECT_FALSE(host.find_by_test_id("empty-trace-state"));
  // Taken down first so that the second mount starts from the changed flag.
  host.unmount();
  Host::runs_loading = false;
  mount();
  EXPECT_TRUE(host.find_by_text("Nothing yet"));
  EXPECT_TRUE(host.find_by_text("Run something."));
}

TEST_F(TracePanel, PickingARunShowsItsCardTimelineAndFilters) {
  // Run 1 has a response of white space only, so its card falls back to the error. Run 2 has both
  // a response and an error, so the response wins and the error stays out of the card.
  Host::runs = {run(1, "completed", " \n", "boom"), run(2, "running", "Done", "also")};
  Host::events = {event(10, "orchestration_decision", "info"), event(11, "tool_call", "failed", "web_search")};
  Host::events[0].details = R"({"route":"direct_chat"})";
  Host::events[1].domain = "desktop_control";
  mount();
  EXPECT_EQ(host.find_all_by_test_id("trace-run-row").size(), 2u);
  EXPECT_FALSE(host.find_by_test_id("trace-run-card"));
  EXPECT_FALSE(host.find_by_test_id("trace-timeline"));

  host.find_all_by_test_id("trace-run-row")[0].click();
  EXPECT_EQ(Host::selected.peek(), 1);
  EXPECT_EQ(host.find_all_by_test_id("trace-run-row")[0].attr("data-selected"), "true");
  auto card = host.find_by_test_id("trace-run-card");
  EXPECT_TRUE(card.find_by_text("Failure"));
  EXPECT_TRUE(card.find_by_text("boom"));
  // Shown although the run's status is "completed": the record carries a start time and no end.
  EXPECT_TRUE(card.find_by_text("In progress"));

  std::vector<std::string> chips;
  for (auto& c : host.find_all_by_test_id("trace-filter-chip")) chips.push_back(c.text());
  // The counts come from the two events: the decision adds to All and Decision, the failed tool
  // call to All, Tools and Failure. Filters with no match keep their chip, so the positions 2 and
  // 5 clicked below stay fixed.
  EXPECT_EQ(chips, (std::vector<std::string>{"All (2)", "Decision (1)", "Planning (0)", "Tools (1)", "Synthesis (0)",
                                             "Failure (1)"}));
  EXPECT_TRUE(host.find_by_text("Tool: web_search"));
  EXPECT_TRUE(host.find_by_text("Desktop Control"));
  EXPECT_TRUE(host.find_by_text("Step 10 • 05:06:07"));

  // The first toggle found belongs to the decision event, whose details were set above.
  host.find_by_test_id("trace-raw-toggle").click();
  EXPECT_TRUE(host.find_by_text("Decision Payload"));
  EXPECT_TRUE(host.find_by_text("{\n  \"route\": \"direct_chat\"\n}"));
  EXPECT_TRUE(host.find_by_text("Hide Raw Details"));
  host.find_by_test_id("trace-raw-toggle").click();
  EXPECT_FALSE(host.find_by_text("Decision Payload"));

  host.find_all_by_test_id("trace-filter-chip")[2].click();  // Planning
  EXPECT_EQ(host.find_all_by_test_id("trace-filter-chip")[2].attr("data-active"), "true");
  EXPECT_TRUE(host.find_by_text("No execution events match the current filter."));
  host.find_all_by_test_id("trace-filter-chip")[5].click();  // Failure
  EXPECT_EQ(host.find_all_by_test_id("trace-event-card").size(), 1u);

  host.find_all_by_test_id("trace-run-row")[1].click();
  EXPECT_TRUE(host.find_by_test_id("trace-run-card").find_by_text("Final Response"));
  EXPECT_FALSE(host.find_by_test_id("trace-run-card").find_by_text("also"));
}

// Ten runs show their first five rows and the rest on request; a run selected
// further down (from a work item) keeps its row shown with those above it.
TEST_F(TracePanel, ALongRunListShowsItsFirstRowsAndTheSelectedOne) {
  // None has a failure or is running, so row count depends on position and selection alone.
  for (int64_t id = 1; id <= 10; ++id) Host::runs.push_back(run(id, "completed", "x", std::nullopt));
  mount();
  EXPECT_EQ(host.find_all_by_test_id("trace-run-row").size(), 5u);
  EXPECT_EQ(host.find_by_test_id("show-more").text(), "Show all (5 more)");
  host.find_by_test_id("show-more").click();
  EXPECT_EQ(host.find_all_by_test_id("trace-run-row").size(), 10u);
  // Folded again first, so that the growth to eight rows below can only come from the selection.
  host.find_by_test_id("show-more").click();
  EXPECT_EQ(host.find_all_by_test_id("trace-run-row").size(), 5u);

  // Set from outside, with no row clicked. Row 8 lies past the first five, so rows 1 to 8 are
  // shown and 10 - 8 = 2 remain behind the button.
  Host::selected.set(8);
  host.run_until_settled();
  const auto rows = host.find_all_by_test_id("trace-run-row");
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[7].attr("data-selected"), "true");
  EXPECT_EQ(host.find_by_test_id("show-more").text(), "Show all (2 more)");
}

TEST_F(TracePanel, EventsStillLoadingShowRefreshing) {
  Host::runs = {run(1, "completed", "x", std::nullopt)};
  Host::events_loading = true;
  mount();
  // The signal exists only once Render has run, so the selection follows the mount.
  Host::selected.set(1);
  host.run_until_idle();
  EXPECT_TRUE(host.find_by_text("Refreshing..."));
  EXPECT_TRUE(host.find_by_test_id("trace-loader"));
}

}  // namespace
}  // namespace kestrune::screens::execution_trace
