// One representative query per domain of the seeded catalogue, run whole
// through process_user_query. The model replies follow each supervisor's
// seeded instructions as written: one JSON object per turn, a tool request
// {"observation","intent","tool","input"} or a final answer
// {"status","summary","evidence","artifacts","verified"} with [E#] tags.
// Tools run in the real tool runtime; the web tools search and read a local
// fixture server instead of the internet.
//
// The desktop domain is left out: every tool it has drives a real screen.
#include "engine/engine_entry.h"

#include "engine/engine_test_support.h"
#include "engine/structured_result.h"
#include "engine_harness.h"
#include "fixtures/temp_dir.h"
#include "tools/runtime/execute_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::engine {
namespace {

using testing::EngineHarness;
using testing::FakeModelServer;
using testing::FakeReply;
using testing::ModelCall;
using testing::ScriptedModel;
namespace fs = std::filesystem;

// One finished tool call, kept so that the test can check which tools ran and what they gave back.
struct ToolRun {
  std::string tool;
  std::string output;  // "ERROR: ..." for a failed run
};

// The tool runtime as the program runs it, with the search address on the
// fixture server; every run is recorded.
struct RecordingRuntime {
  std::string search_url;
  std::vector<ToolRun> runs;
};

// Passes a call on to the real runtime and notes the outcome. The coroutine owns tool and input,
// as it may be suspended after its caller has moved on; rt is only borrowed and must live until
// the call ends.
boost::asio::awaitable<tools::ToolResult> run_recorded(RecordingRuntime* rt, backend::ToolRecord tool,
                                                       nlohmann::ordered_json input) {
  tools::ToolContext context;
  context.timeout_ms = 30000;
  context.web.search_url = rt->search_url;
  // A short delay keeps retries against the local server from slowing the test down.
  context.web.retry_delay = std::chrono::milliseconds(5);
  context.web.request_timeout_ms = 5000;
  // Copied first, because tool is moved into the call below and its name is still needed for the
  // record.
  const std::string name = tool.name;
  auto running = tools::execute_tool(std::move(tool), std::move(input), std::move(context));
  tools::ToolResult result = co_await std::move(running);
  // Recorded after the await, so the list is in order of completion. A failure is recorded with
  // its message and then still returned to the engine.
  rt->runs.push_back({name, result ? *result : "ERROR: " + result.error().message()});
  co_return result;
}

constexpr const char* kMuseumPage =
    "<html><head><title>City Museum</title></head><body><h1>City Museum</h1>"
    "<p>The City Museum opens at nine every morning.</p></body></html>";

// Imitates the result markup of a search site, with both links pointing back at the given page so
// that following a hit stays on the fixture server.
std::string search_page(const std::string& page_url) {
  return "<div class=\"result results_links\"><h2><a class=\"result__a\" href=\"" + page_url +
         "\">City Museum opening hours</a></h2><a class=\"result__snippet\" href=\"" + page_url +
         "\">The City Museum opens at nine every morning.</a></div>\n";
}

struct Case {
  // Also becomes the suffix of the test's name, so it must be unique and consist of characters
  // gtest accepts there.
  std::string name;
  std::string query;
  // The router's domain; empty: the query takes the planned road and `plan` is the planner's reply.
  std::string domain;
  std::string plan;
  // Step turns in order; "{page}" stands for the fixture page's address.
  std::vector<std::string> turns;
  std::string step_summary;  // the step synthesizer's sentence
  std::string final_message;
  // Compared as an exact sequence; an empty list means that no tool may run.
  std::vector<std::string> tools_run;
  std::optional<std::string> file_extension;  // a file under assets/exports
  bool sourced = false;                       // the fixture page is the answer's source
};

// gtest looks for a function of this name when it prints a parameter; without it a failure would
// show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The shared final answer of the museum cases. Its [E1] tag refers to the first evidence entry,
// whose url gets the real address when the turn is scripted.
const std::string kCitedMuseum =
    R"({"status": "completed", "summary": "The City Museum opens at nine every morning [E1].", "evidence": [{"title": "City Museum", "url": "{page}", "snippet": "The City Museum opens at nine every morning."}], "artifacts": [], "verified": true})";

// A document_writer call ends its step: App scripts only that one turn, and Office has none after
// it either. Charting and the web tools need another turn with the final answer. Office has no
// domain, so its turns run on across both planned steps: the first two belong to stealth, the
// third to office. The Verifier's step reports "unverified", yet the run as a whole must still end
// as "completed".
std::vector<Case> cases() {
  return {
      {"App",
       "Save a short thank-you note to the team as a Word file",
       "app",
       "",
       {R"({"observation": "The user wants a thank-you note saved as a file.", "intent": "Write the note into a Word file.", "tool": "document_writer", "input": {"format": "docx", "content": "Thank you, team, for a great quarter!"}})"},
       "",
       "Your thank-you note is saved as a Word file.",
       {"document_writer"},
       ".docx"},
      {"Web",
       "Open the City Museum website and tell me when it opens",
       "web",
       "",
       {R"({"observation": "The user named the museum's website.", "intent": "Open the page.", "tool": "web_browse", "input": {"url": "{page}"}})",
        kCitedMuseum},
       "The City Museum opens at nine every morning.",
       "The City Museum opens at nine.",
       {"web_browse"},
       std::nullopt,
       true},
      {"Stealth",
       "When does the City Museum open?",
       "stealth",
       "",
       {R"({"observation": "", "intent": "Find the opening hours.", "tool": "stealth_search", "input": {"query": "City Museum opening hours"}})",
        kCitedMuseum},
       "The City Museum opens at nine every morning.",
       "It opens at nine every morning.",
       {"stealth_search"},
       std::nullopt,
       true},
      {"Chat",
       "Draw a bar chart of apples 3 and pears 5",
       "chat",
       "",
       {R"({"observation": "The user gave the numbers.", "intent": "Draw the chart.", "tool": "charting", "input": {"chart_type": "bar", "title": "Fruit", "labels": ["apples", "pears"], "data": [3, 5]}})",
        R"({"status": "completed", "summary": "Here is the bar chart of apples and pears.", "evidence": [], "artifacts": [], "verified": true})"},
       "A bar chart of apples and pears was drawn.",
       "Here is your fruit chart.",
       {"charting"},
       std::nullopt},
      {"Office",
       "Write a PDF about the City Museum's opening hours",
       "",
       R"([{"domain": "stealth", "task": "Research the City Museum's opening hours"}, {"domain": "office", "task": "Generate a PDF about the City Museum's opening hours from the findings of Task #1"}])",
       {R"({"observation": "", "intent": "Find the opening hours.", "tool": "stealth_search", "input": {"query": "City Museum opening hours"}})",
        kCitedMuseum,
        R"({"observation": "The opening hours are known from Task #1.", "intent": "Write the PDF.", "tool": "document_writer", "input": {"format": "pdf", "content": "City Museum\n\nThe City Museum opens at nine every morning."}})"},
       "The City Museum opens at nine every morning.",
       "Your PDF about the City Museum is ready.",
       {"stealth_search", "document_writer"},
       ".pdf",
       true},
      {"Vardelin",
       "Which notes make up a C major chord?",
       "vardelin",
       "",
       {R"({"status": "completed", "summary": "A C major chord is made of the notes C, E and G.", "evidence": [], "artifacts": [], "verified": true})"},
       "A C major chord consists of C, E and G.",
       "C major is C, E and G.",
       {},
       std::nullopt},
      {"Computer",
       "Look up the City Museum page and tell me what it says",
       "computer",
       "",
       {R"({"observation": "", "intent": "Read the page.", "tool": "web_extract", "input": {"url": "{page}"}})",
        kCitedMuseum},
       "The City Museum opens at nine every morning.",
       "The page says the museum opens at nine.",
       {"web_extract"},
       std::nullopt},
      {"Helper",
       "How do I add an agent?",
       "helper",
       "",
       {R"({"status": "completed", "summary": "1. Create the agent in the Agents workshop. 2. Write its preamble. 3. Bind its tools. 4. Assign it to a supervisor.", "evidence": [], "artifacts": [], "verified": true})"},
       "",
       "Create it in the Agents workshop, then assign it to a supervisor.",
       {},
       std::nullopt},
      {"Verifier",
       "Check this draft: the museum opens at nine.",
       "verifier",
       "",
       {R"({"status": "unverified", "summary": "Unsupported: the claim about the museum's opening time.", "evidence": [], "artifacts": [], "verified": false})"},
       "",
       "No evidence supports the opening time.",
       {},
       std::nullopt},
  };
}

// Fills in each placeholder; 6 is the length of "{page}". The search goes on after the inserted
// address, so an address containing the same marker could not cause an endless loop. A text
// without the marker comes back unchanged.
std::string with_page(std::string text, const std::string& page) {
  for (size_t at = text.find("{page}"); at != std::string::npos; at = text.find("{page}", at + page.size())) {
    text.replace(at, 6, page);
  }
  return text;
}

class CatalogueCorpus : public ::testing::TestWithParam<Case> {
 protected:
  // Wires the engine to the local server, the recording runtime and the scripted model before the
  // test body runs. The seeded catalogue is kept because its supervisors are what the corpus
  // exercises.
  CatalogueCorpus() : h(/*keep_catalogue=*/true), cwd(h.dir().path()) {
    // Set first, because the search page served two lines below has this address built into it.
    page = web.base_url() + "/museum";
    web.set_default("/museum", FakeReply{200, kMuseumPage, "text/html; charset=utf-8"});
    web.set_default("/html/", FakeReply{200, search_page(page), "text/html; charset=utf-8"});
    runtime.search_url = web.base_url() + "/html/";
    h.options().tool_runner = [rt = &runtime](backend::ToolRecord tool, nlohmann::ordered_json input) {
      return run_recorded(rt, std::move(tool), std::move(input));
    };
    // The lambda holds a copy, while the test scripts and questions `model` after this point; it
    // therefore relies on copies of a ScriptedModel sharing one state.
    h.answer_chat([m = model](const testing::Json& body) { return m.answer(body); });
  }
  // The body runs before the members are destroyed, so the server has stopped answering by the
  // time the rest goes away.
  ~CatalogueCorpus() override { web.stop(); }

  // Declared before cwd, which needs its folder. Destruction runs in reverse, so the old working
  // directory is restored before the harness goes.
  EngineHarness h;
  testing::ScopedCwd cwd;  // the document writer writes under ./assets/exports
  FakeModelServer web;
  std::string page;
  RecordingRuntime runtime;
  ScriptedModel model;
};

TEST_P(CatalogueCorpus, CompletesTheDomainsQuery) {
  const Case& c = GetParam();
  // Two roads: with a domain the router names it and there is no plan; without one the planner's
  // reply supplies the steps.
  if (c.domain.empty()) {
    // The fresh catalogue has no master planner instructions, so the planner
    // call carries no preamble; it is answered whichever way it reads.
    model.push(ModelCall::Planner, c.plan);
    model.push(ModelCall::Other, c.plan);
  } else {
    // The reply is joined as plain text without escaping, so a domain must not contain quotes or
    // backslashes. The final message further down follows the same rule.
    h.answer_router(FakeReply::chat(R"({"route":"single_domain","domain":")" + c.domain +
                                    R"(","personality_mode":"operator","reason":"One domain."})"));
  }
  // Turns are handed out in the order they are pushed, so each must stand where its step will ask
  // for it.
  for (const auto& turn : c.turns) model.push(ModelCall::StepTurn, with_page(turn, page));
  model.set_default(ModelCall::StepSynthesis, c.step_summary);
  model.set_default(ModelCall::FinalSynthesis, R"({"message": ")" + c.final_message + R"("})");

  const int64_t conv = h.conversation();
  // The user's message is stored in the conversation first, and then the same text is asked.
  h.message(conv, "user", c.query);
  const std::string out = h.ask(conv, c.query);

  auto response = deserialize_structured_response(out);
  ASSERT_TRUE(response) << out;
  EXPECT_EQ(response->status, "completed") << out;
  ASSERT_EQ(response->messages.size(), 1u) << out;
  EXPECT_EQ(response->messages[0].message, c.final_message);
  auto runs = h.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "completed") << runs[0].error_message.value_or("");
  // The stored run has to hold the very text that was returned, not merely an equivalent answer.
  EXPECT_EQ(runs[0].final_response, out);
  // Every scripted turn was asked for, each under its step's supervisor.
  const auto step_turns = model.requests(ModelCall::StepTurn);
  // Equality works both ways: a turn left unused and an extra request are both failures. It also
  // guards the front and back calls below.
  ASSERT_EQ(step_turns.size(), c.turns.size()) << out;
  // Lists the step domains in order: one entry for a routed case, or those read from the plan,
  // which for Office gives stealth and then office.
  std::vector<std::string> domains{c.domain};
  if (c.domain.empty()) {
    domains.clear();
    for (const auto& step : nlohmann::json::parse(c.plan)) domains.push_back(step["domain"]);
  }
  // Only the outer turns are checked, which is enough to see both of the Office supervisors: the
  // first turn must carry the stealth prompt and the last the office one.
  if (!step_turns.empty()) {
    EXPECT_NE(testing::system_text(step_turns.front()).find("of the " + domains.front() + " domain"),
              std::string::npos);
    EXPECT_NE(testing::system_text(step_turns.back()).find("of the " + domains.back() + " domain"), std::string::npos);
  }
  // The link must be the fixture page itself, which shows that the [E1] evidence came through to
  // the user's answer as its single source.
  if (c.sourced) {
    ASSERT_EQ(response->sources.size(), 1u) << out;
    EXPECT_EQ(response->sources[0].link, page);
  }

  std::vector<std::string> ran;
  for (const auto& r : runtime.runs) {
    ran.push_back(r.tool);
    // A tool error would not necessarily stop the scripted model, so each output is checked for
    // the mark that run_recorded puts on failures.
    EXPECT_FALSE(r.output.starts_with("ERROR:")) << r.tool << ": " << r.output;
  }
  EXPECT_EQ(ran, c.tools_run);
  // The final answer's format has no member for a chart, so the chart is
  // checked in the tool's output.
  for (const auto& r : runtime.runs) {
    // Matches the compact spelling, with no space after the colon, so it depends on how the tool
    // writes its JSON.
    if (r.tool == "charting") {
      EXPECT_NE(r.output.find(R"("chart_type":"bar")"), std::string::npos) << r.output;
    }
  }

  if (c.file_extension) {
    ASSERT_EQ(response->artifacts.size(), 1u) << out;
    const std::string& path = response->artifacts[0];
    // The artifact path is relative and starts at assets, so the size check below joins it to the
    // harness folder.
    EXPECT_TRUE(path.starts_with("assets/exports/report_")) << path;
    // The extension includes its dot, which is why the table says ".docx" and ".pdf".
    EXPECT_EQ(fs::path(path).extension(), *c.file_extension);
    std::error_code ec;
    EXPECT_GT(fs::file_size(h.dir().path() / path, ec), 0u) << path;
  }
}

// Creates one test per case and labels it with the case's name, so a failure reads as App or
// Office instead of an index.
INSTANTIATE_TEST_SUITE_P(SeededDomains, CatalogueCorpus, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrune::engine
