// The supervisors and planners workshops in headless Chromium with the app's
// own built assets (stylesheets, icon font, Prism bundle, scroll sync): the
// layered editor keeps the caret, highlights its mirror and scrolls it along,
// hostile names stay text, and screenshots of the grid and both details
// views land in the build folder for a developer to look at. Also measures
// the page-side costs: re-highlighting 300 and 1,000 lines and applying the
// patches of a filter keystroke and an editor keystroke. Skips without
// Chromium.
#include "fixtures/fake_model_server.h"
#include "fixtures/test_store.h"
#include "llm/client.h"
#include "screens/planners/planners.h"
#include "screens/supervisors/supervisors.h"
#include "state/global_state.h"
#include "ui/browser_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrune::screens {
namespace {

using ui::testing::BrowserHost;

// Drives the workshop screens in a real browser page and reads the results back from the DOM.
// SetUp seeds the catalogue, opens the database, sets the model list and loads the assets, and
// each test then mounts its screen. Clicks and keys travel from the page to the C++ side and come
// back as patches, so the tests repeat a JavaScript condition with until while the host runs, and
// read on once it holds. Long editor texts come from fixture files. TearDown fails a test that
// left errors in the page.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(KESTRUNE_SOURCE_ROOT) + "/tests/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WorkshopsInChromium : public ::testing::Test {
 protected:
  // The browser is checked first, so a machine without one skips before any data is prepared. The
  // order after that matters: the catalogue is emptied so that the fixed ids are free, the rows go
  // in, and only then is the file opened for the screens.
  void SetUp() override {
    if (!host.ok()) GTEST_SKIP() << host.skip_reason();
    store.clear_catalogue();
    // Only one supervisor has the domain web, so the selector [data-domain=web] finds a single
    // card. The other one carries markup in its name and description, and NULL in its model,
    // instructions and code.
    store.exec(
        "INSERT INTO agents (id, name, domain) VALUES (1, 'Scout', 'web'), (2, '<b>Bold</b> agent', 'docs');"
        "INSERT INTO supervisors (id, name, description, domain, model, instructions, code) VALUES "
        "(50, 'Web Lead', 'Browses the web and hands findings on.', 'web', 'llama3:latest', 'Be exact.', 'x = 1'),"
        "(51, '<img src=x onerror=\"window.__owned=1\">', 'Hostile <script>window.__owned=2</script>', 'evil', "
        "NULL, NULL, NULL);"
        "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (200, 50, 1);"
        "INSERT INTO planners (id, name, description, instructions, domain, version, code, response_format) VALUES "
        "(5, 'Web Planner', 'Plans research in steps.', 'Split the question.', 'web', '1.2.0', 'if x:\n  go()\n', "
        "'json');");
    auto opened = db::Database::open(store.file());
    ASSERT_TRUE(opened);
    database = std::move(*opened);
    server.set_default("/api/tags", testing::FakeReply::tags({"llama3:latest", "qwen2.5:7b-instruct"}));
    auto loaded =
        host.command({{"cmd", "load_assets"}, {"dir", KESTRUNE_ASSETS_DIR}, {"width", 1280}, {"height", 900}});
    ASSERT_FALSE(loaded.contains("error")) << loaded.dump();
  }
  void TearDown() override {
    // Google Test still runs TearDown after a skip in SetUp, so the browser has to be checked
    // again. The call to front() below is evaluated only when the list is not empty, since a
    // passing expectation never builds its message.
    if (!host.ok()) return;
    EXPECT_TRUE(host.page_errors().empty()) << host.page_errors().front();
  }
  void mount(ui::Element (*screen)()) {
    // The address is copied into the factory, which can therefore still be called after this
    // function has returned.
    const std::string url = server.base_url();
    host.mount(ui::component(state::StateProvider,
                             state::StateProviderProps{ui::component(screen), database,
                                                       [url] { return std::make_shared<llm::Client>(url); }}));
  }
  // The expression must yield a real boolean, because get<bool> throws on anything else. That is
  // why the callers put !! before a querySelector, which gives an element or null. When time runs
  // out the answer is false, without one last look.
  bool until(const std::string& expr, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      host.run_until_idle();
      if (host.js(expr).get<bool>()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void shot(const std::string& name) {
    host.command({{"cmd", "settle"}});
    host.command({{"cmd", "screenshot"}, {"path", std::string(KESTRUNE_SHOTS_DIR) + "/" + name}});
  }

  BrowserHost host;
  testing::TestStore store;
  // An in-memory database fills this member until SetUp replaces it with the store's file.
  db::Database database = db::Database::adopt(std::move(*db::Connection::open_memory()));
  testing::FakeModelServer server;
};

TEST_F(WorkshopsInChromium, GridAndDetailsWithHostileNamesAsText) {
  mount(supervisors::SupervisorsWorkshop);
  ASSERT_TRUE(until("document.querySelectorAll('[data-testid=supervisor-card]').length === 2"));
  // If a name had been parsed as HTML, an img or script element would exist below the root. The
  // next two checks add that its handler never ran and that its source is readable as text.
  EXPECT_TRUE(
      host.js("document.querySelectorAll('#kestrune-root img, #kestrune-root script').length === 0").get<bool>());
  EXPECT_TRUE(host.js("window.__owned === undefined").get<bool>());
  EXPECT_TRUE(host.js("document.body.textContent.includes('<img src=x onerror=\"window.__owned=1\">')").get<bool>());
  // The icon font and the utility classes arrived: the brand-blue button is blue.
  EXPECT_EQ(host.js("getComputedStyle(document.querySelector('[data-testid=supervisor-new]')).backgroundColor")
                .get<std::string>(),
            "rgb(37, 99, 235)");
  shot("supervisors-grid.png");

  host.click("[data-domain=web]");
  ASSERT_TRUE(until("!!document.querySelector('[data-testid=supervisor-details]')"));
  // The count comes from the single link row that SetUp inserts for supervisor 50.
  ASSERT_TRUE(until("document.querySelector('[data-testid=supervisor-hero-agents]').textContent === 'Agents: 1'"));
  // The model list arrives after the first render: the select still shows the stored model.
  ASSERT_TRUE(until("document.querySelector('[data-testid=supervisor-hero-model]').options.length === 3"));
  EXPECT_EQ(host.js("document.querySelector('[data-testid=supervisor-hero-model]').value").get<std::string>(),
            "llama3:latest");
  shot("supervisor-details.png");
}

TEST_F(WorkshopsInChromium, LayeredEditorKeepsTheCaretHighlightsAndScrollsTheMirror) {
  mount(supervisors::SupervisorsWorkshop);
  ASSERT_TRUE(until("document.querySelectorAll('[data-testid=supervisor-card]').length === 2"));
  host.click("[data-domain=web]");
  ASSERT_TRUE(until("!!document.querySelector('[data-testid=supervisor-details-tab-1]')"));
  host.click("[data-testid=supervisor-details-tab-1]");
  ASSERT_TRUE(until("!!document.querySelector('textarea.prism-textarea')"));

  host.focus("textarea.prism-textarea");
  // Offset 5 is the end of the stored code "x = 1", so the typing that follows starts on a new
  // line after it.
  host.js("(() => { const t = document.querySelector('textarea.prism-textarea'); t.setSelectionRange(5, 5); })()");
  host.type("\ndef f():\n    return 2");
  // Two steps left put the caret between "return" and " 2". Text typed there shows whether an
  // update from the C++ side moves the caret: if it jumped to the end, "# " would land after the
  // 2.
  host.press("ArrowLeft");
  host.press("ArrowLeft");
  host.type("# ");
  host.run_until_idle();
  ASSERT_TRUE(until("document.querySelector('pre.prism-mirror code').textContent.includes('def f')"));
  EXPECT_EQ(host.js("document.querySelector('textarea.prism-textarea').value").get<std::string>(),
            "x = 1\ndef f():\n    return#  2");
  // The first two lines take 6 and 9 characters, "    return" takes 10 and "# " takes 2, which
  // makes 27. A caret thrown to the end would stand at 29.
  EXPECT_EQ(host.js("document.querySelector('textarea.prism-textarea').selectionStart").get<int>(), 27);
  // The two keywords are def and return.
  EXPECT_TRUE(until("document.querySelectorAll('pre.prism-mirror code .token.keyword').length >= 2"));
  // The mirror holds one newline more than the text area, because a line break at the very end of
  // a pre block shows no empty line, while a text area does show one.
  EXPECT_TRUE(host.js("document.querySelector('pre.prism-mirror code').textContent === "
                      "document.querySelector('textarea.prism-textarea').value + '\\n'")
                  .get<bool>());

  // A long text: the mirror follows the text area's scroll position.
  const std::string code = read_fixture("supervisor_code_1000.txt");
  // Setting value from a script fires no event, so the input event is sent by hand, and it bubbles
  // to reach listeners higher up. Dumping the code as JSON turns its quotes and line breaks into a
  // valid JavaScript string.
  host.js("(() => { const t = document.querySelector('textarea.prism-textarea'); t.value = " +
          nlohmann::json(code).dump() + "; t.dispatchEvent(new Event('input', {bubbles: true})); })()");
  ASSERT_TRUE(until("document.querySelector('[data-testid=code-editor-lines]').textContent === '1000 lines'"));
  host.js("(() => { const t = document.querySelector('textarea.prism-textarea'); t.scrollTop = 900; })()");
  // Scroll positions can be fractions, hence the tolerance of one pixel. The second condition
  // rules out a match where both simply stayed at 0.
  EXPECT_TRUE(
      until("Math.abs(document.querySelector('pre.prism-mirror').scrollTop - "
            "document.querySelector('textarea.prism-textarea').scrollTop) < 1 && "
            "document.querySelector('textarea.prism-textarea').scrollTop > 0"));
  shot("supervisor-code-editor.png");
}

TEST_F(WorkshopsInChromium, TheModalKeepsTheFocusClosesOnEscapeAndGivesTheFocusBack) {
  mount(supervisors::SupervisorsWorkshop);
  ASSERT_TRUE(until("document.querySelectorAll('[data-testid=supervisor-card]').length === 2"));
  // The dialog is opened from the keyboard with the button focused, so there is a known element
  // for the focus to return to.
  host.focus("[data-testid=supervisor-new]");
  host.press("Enter");
  ASSERT_TRUE(until("!!document.querySelector('[data-testid=supervisor-modal]')"));
  ASSERT_TRUE(until("document.querySelector('[data-testid=supervisor-modal]').contains(document.activeElement)"));
  shot("supervisor-modal.png");
  // Repeated tabbing checks that the focus does not leave the dialog going forward, and Shift+Tab
  // below checks the way back.
  for (int i = 0; i < 25; ++i) host.press("Tab");
  EXPECT_TRUE(
      host.js("document.querySelector('[data-testid=supervisor-modal]').contains(document.activeElement)").get<bool>());
  host.press("Shift+Tab");
  EXPECT_TRUE(
      host.js("document.querySelector('[data-testid=supervisor-modal]').contains(document.activeElement)").get<bool>());
  host.press("Escape");
  ASSERT_TRUE(until("!document.querySelector('[data-testid=supervisor-modal]')"));
  EXPECT_TRUE(until("document.activeElement === document.querySelector('[data-testid=supervisor-new]')"));
}

TEST_F(WorkshopsInChromium, PlannerDetailsScreenshot) {
  mount(planners::PlannersWorkshop);
  ASSERT_TRUE(until("document.querySelectorAll('[data-testid=planner-card]').length === 1"));
  host.click("[data-testid=planner-card]");
  ASSERT_TRUE(until("!!document.querySelector('[data-testid=planner-details]')"));
  shot("planner-details.png");
}

// Page-side figures: printed, not asserted (the machine is shared).
TEST_F(WorkshopsInChromium, PageSideCostsOfHighlightingAndPatching) {
  for (const char* fixture : {"supervisor_code_300.txt", "supervisor_code_1000.txt"}) {
    const std::string code = read_fixture(fixture);
    // The text is set again before each round, outside the timed part, so every run starts from
    // plain text and not from the tokens of the last one. The fastest of five is kept because
    // other load on the machine can only add time. The block is removed at the end, so the next
    // fixture can use the same id.
    const double ms =
        host.js("(() => { const pre = document.createElement('pre'); pre.className = 'prism-mirror language-python';"
                "const c = document.createElement('code'); c.className = 'language-python'; c.id = 'bench-mirror';"
                "pre.appendChild(c); document.body.appendChild(pre); let best = 1e9;"
                "for (let i = 0; i < 5; i++) { c.textContent = " +
                nlohmann::json(code).dump() +
                ";"
                "const t0 = performance.now(); window.kestruneHighlight('bench-mirror'); best = Math.min(best, "
                "performance.now() - t0); }"
                "pre.remove(); return best; })()")
            .get<double>();
    std::printf("figure: re-highlighting %s: %.2f ms (best of 5)\n", fixture, ms);
  }
  // Patch application, as the page applier reports it.
  mount(supervisors::SupervisorsWorkshop);
  ASSERT_TRUE(until("document.querySelectorAll('[data-testid=supervisor-card]').length === 2"));
  // Emptying the list here leaves the batches of the first mount out of the figure.
  host.js("window.__kestruneApplyMs = []");
  host.focus("[data-testid=supervisor-search]");
  // Of the two supervisors only "Web Lead" contains "we", so one remaining card shows that the
  // filter has been applied.
  host.type("we");
  ASSERT_TRUE(until("document.querySelectorAll('[data-testid=supervisor-card]').length === 1"));
  // The leading 0 gives Math.max an argument even when the list is empty, where it would otherwise
  // return minus infinity.
  std::printf("figure: filter keystroke, slowest of %d patch batches: %.2f ms\n",
              host.js("window.__kestruneApplyMs.length").get<int>(),
              host.js("Math.max(0, ...window.__kestruneApplyMs)").get<double>());

  host.click("[data-domain=web]");
  ASSERT_TRUE(until("!!document.querySelector('[data-testid=supervisor-details-tab-1]')"));
  host.click("[data-testid=supervisor-details-tab-1]");
  ASSERT_TRUE(until("!!document.querySelector('textarea.prism-textarea')"));
  const std::string code = read_fixture("supervisor_code_1000.txt");
  host.js("(() => { const t = document.querySelector('textarea.prism-textarea'); t.value = " +
          nlohmann::json(code).dump() + "; t.dispatchEvent(new Event('input', {bubbles: true})); })()");
  ASSERT_TRUE(until("document.querySelector('[data-testid=code-editor-lines]').textContent === '1000 lines'"));
  // The list is emptied again after the 1000 lines have arrived, so that the figure covers the
  // single keystroke and not the loading of the text.
  host.js("window.__kestruneApplyMs = []");
  host.focus("textarea.prism-textarea");
  host.type("z");
  // At least one batch must have been recorded, or the printed figure would be an empty 0.
  ASSERT_TRUE(until("window.__kestruneApplyMs.length > 0"));
  std::printf("figure: keystroke in a 1000-line editor, slowest of %d patch batches: %.2f ms\n",
              host.js("window.__kestruneApplyMs.length").get<int>(),
              host.js("Math.max(0, ...window.__kestruneApplyMs)").get<double>());
}

}  // namespace
}  // namespace kestrune::screens
