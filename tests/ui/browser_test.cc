// The page applier and event delegation (assets/ui/runtime.js) in a real
// engine: headless Chromium through tools/ui-e2e/driver.js.
#include "ui/async.h"
#include "ui/browser_host.h"
#include "ui/demo_app.h"
#include "ui/fake_dom.h"
#include "ui/hooks.h"
#include "ui/host_services.h"
#include "ui/random_tree.h"
#include "ui/sanitize.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrune::ui {
namespace {

using testing::BrowserHost;
using testing::TreeDesc;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro placed in the test
// body; inside a helper it would leave only the helper.
#define REQUIRE_BROWSER(host) \
  if (!(host).ok()) GTEST_SKIP() << "Chromium unavailable: " << (host).skip_reason()

// desc is the starting tree. out, when set, receives the component's signal so the test can change
// the tree from outside; a fresh render passes null.
struct TreeProps {
  TreeDesc desc;
  Signal<TreeDesc>* out;
  bool operator==(const TreeProps&) const = default;
};
Element TreeRoot(const TreeProps& p) {
  auto tree = use_signal<TreeDesc>(p.desc);
  if (p.out) *p.out = tree;
  return testing::build(tree());
}

// Replays the batches on an emptied page and returns its canonical HTML, so one browser serves
// many renders. A refused batch returns its error text instead, which then shows up in the failed
// comparison.
std::string page_html_after(BrowserHost& b, const std::vector<std::string>& batches) {
  b.command({{"cmd", "reset"}});
  for (const auto& batch : batches) {
    auto r = b.command({{"cmd", "patch"}, {"batch", batch}});
    if (r.contains("error")) return "error: " + r["error"].get<std::string>();
  }
  return b.command({{"cmd", "canon"}}).value("html", "");
}

TEST(PageApplier, RandomEditsGiveTheDomOfAFreshRender) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  // The fixed seed gives the same trees on each run with the same library, so the round number in
  // a failure is enough to find the case again.
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    TreeDesc a = testing::random_tree(rng);
    TreeDesc cur = a;
    TestHost host;
    Signal<TreeDesc> sig;
    host.mount(component(TreeRoot, TreeProps{a, &sig}));
    // Each edit builds on the previous one and is flushed by itself, so the host records separate
    // batches for the three steps.
    for (int step = 0; step < 3; ++step) {
      cur = testing::mutate(cur, rng);
      sig.set(cur);
      host.run_until_idle();
    }
    TestHost fresh;
    fresh.mount(component(TreeRoot, TreeProps{cur, nullptr}));
    // The first page replays the mount and the later updates, the second a single mount of the
    // final tree. Equal HTML means the patches lost nothing and left nothing behind.
    std::string patched = page_html_after(b, host.batches());
    std::string rendered = page_html_after(b, fresh.batches());
    ASSERT_EQ(patched, rendered) << "round " << round;
    // The real page and the C++ model of it agree.
    testing::FakeDom model;
    for (const auto& batch : fresh.batches()) ASSERT_TRUE(model.apply(batch)) << model.error();
    // Patched and rendered are already known to be equal here, so comparing the model with the
    // fresh render covers the final tree of both.
    ASSERT_EQ(rendered, model.html()) << "round " << round;
  }
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(b.page_errors().empty()) << b.page_errors().front();
}

// An element's only text (kept inline on the host) through every change of
// shape, there and back, in the real page.
TEST(PageApplier, InlineTextsChangeShapeLikeAFreshRender) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  TestHost host;
  Signal<int> step;
  host.mount(component(testing::ShapeRoot, testing::ShapeProps{&step, 0}));
  // Walks up through the shapes, back down to 0, then jumps between shapes that are not
  // neighbours. With four shapes the path would be 1, 2, 3, 2, 1, 0, then 0 and 2.
  std::vector<int> path;
  for (int i = 1; i < testing::kTextShapes; ++i) path.push_back(i);
  for (int i = testing::kTextShapes - 2; i >= 0; --i) path.push_back(i);
  for (int i = 0; i < testing::kTextShapes; i += 2) path.push_back((i * 5) % testing::kTextShapes);
  for (int to : path) {
    step.set(to);
    host.run_until_idle();
    TestHost fresh;
    fresh.mount(component(testing::ShapeRoot, testing::ShapeProps{nullptr, to}));
    // host.batches() keeps growing, so each step replays the whole history from an empty page, not
    // just the latest change.
    ASSERT_EQ(page_html_after(b, host.batches()), page_html_after(b, fresh.batches())) << "step " << to;
  }
  EXPECT_TRUE(b.page_errors().empty()) << b.page_errors().front();
}

TEST(PageApplier, DemoAppWorksThroughTheRealPage) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  b.mount(component(testing::DemoApp));
  EXPECT_EQ(b.js("document.querySelector('[data-testid=count]').textContent"), "0 open");
  // With an empty draft the button is disabled; typing must enable it through a round trip to the
  // host.
  EXPECT_EQ(b.js("document.getElementById('add').disabled"), true);

  b.focus("#draft");
  b.type("milk");
  EXPECT_EQ(b.js("document.getElementById('add').disabled"), false);
  b.click("#add");
  b.focus("#draft");
  b.type("eggs");
  b.press("Tab");
  b.click("#add");
  // Adding a row clears the host's draft, and that has to reach the live value of the field, not
  // only its attribute.
  EXPECT_EQ(b.js("document.getElementById('draft').value"), "");
  EXPECT_EQ(b.js("[...document.querySelectorAll('.title')].map(e => e.textContent).join(',')"), "milk,eggs");
  EXPECT_EQ(b.js("document.querySelector('[data-testid=count]').textContent"), "2 open");

  // Row state follows its row when an earlier row goes away.
  b.click("[data-testid=done-eggs]");
  EXPECT_EQ(b.js("document.querySelector('[data-testid=row-eggs]').className"), "done");
  b.click("[data-testid=del-milk]");
  EXPECT_EQ(b.js("[...document.querySelectorAll('.title')].map(e => e.textContent).join(',')"), "eggs");
  EXPECT_EQ(b.js("document.querySelector('[data-testid=row-eggs]').className"), "done");
  EXPECT_EQ(b.js("document.querySelector('[data-testid=done-eggs]').checked"), true);
  // Row ids never reach the page.
  EXPECT_EQ(b.js("document.body.innerHTML.includes('9007199254740993')"), false);
}

// WebKit may run the host's page calls out of order: numbered batches wait for
// the ones before them, so a batch never meets nodes that are not made yet.
TEST(PageApplier, NumberedBatchesApplyInTheirOrderWhateverOrderTheyArriveIn) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  // The mounted app only supplies a page to patch. The hand-written batches use node ids from
  // 900002 up, far from the low ids of a small render, and their numbering starts at 1 after the
  // mount.
  b.mount(component(testing::DemoApp));
  // Batch 2 places a paragraph that batch 1 makes; 2 arrives first.
  b.js("window.kestrune.apply([[6, 1, 900002, 0]], 2)");
  EXPECT_EQ(b.js("document.body.innerText.includes('made first')"), false);
  // Batch 1 makes the paragraph and its text. Applying it also releases the waiting batch 2, so
  // the text shows up without a further call.
  b.js("window.kestrune.apply([[0, 900002, 'p', 0], [1, 900003, 'made first'], [6, 900002, 900003, 0]], 1)");
  EXPECT_EQ(b.js("document.body.innerText.includes('made first')"), true);
  // A number already applied is not applied again; the next one is.
  b.js("window.kestrune.apply([[7, 900002]], 2)");
  EXPECT_EQ(b.js("document.body.innerText.includes('made first')"), true);
  b.js("window.kestrune.apply([[7, 900002]], 3)");
  EXPECT_EQ(b.js("document.body.innerText.includes('made first')"), false);

  // Scripts share the numbers: one that comes before the batch ahead of it
  // waits for it (and sees its node); one that fails holds nothing up.
  b.js(
      "window.__said = []; window.kestrune.runInOrder(5, () => { __said.push("
      "document.body.innerText.includes('made later')); return 'five'; }).then((v) => __said.push(v)); 0");
  // js() waits for a promise's result, as the last check of this test relies on. The closing 0
  // keeps it from waiting here for a promise that can settle only after batch 4, which is sent
  // further down.
  b.js(
      "window.kestrune.runInOrder(6, () => { __said.push('six ran'); throw new Error('broken'); }).catch((e) => "
      "__said.push(e.message)); 0");
  // Number 4 has not arrived, so neither script may have run.
  EXPECT_EQ(b.js("__said.length"), 0);
  b.js(
      "window.kestrune.apply([[0, 900004, 'p', 0], [1, 900005, 'made later'], [6, 900004, 900005, 0], "
      "[6, 1, 900004, 0]], 4)");
  // Batch 7 removes the paragraph and must run although script 6 threw. Script 5 saw the text, so
  // it ran after 4 and before 7. The two answers are sorted in the check because the order in
  // which they come back is not fixed.
  b.js("window.kestrune.apply([[7, 900004]], 7)");
  // Each in its turn; their answers come back after both ran.
  EXPECT_EQ(b.js("new Promise((r) => setTimeout(() => r(JSON.stringify([__said.slice(0, 2), __said.slice(2).sort()])), "
                 "50))"),
            R"([[true,"six ran"],["broken","five"]])");
  EXPECT_EQ(b.js("document.body.innerText.includes('made later')"), false);
}

// A controlled input beside a list that grows with every keystroke, so each
// input event causes a patch that moves the input's row.
struct TypingProbe {
  // The component stores its signals here on each render. A copy refers to the same state, so the
  // test can read and set it from outside.
  Signal<std::string> text;
  Signal<int> rows;
};
struct TypingProps {
  TypingProbe* probe;
  bool operator==(const TypingProps&) const = default;
};
// With two rows the list is built as r0, r1, editor and then reversed to editor, r1, r0. The keys
// tie each row to its node, so the input keeps its element, and with it focus and caret, while
// rows come and go.
Element TypingBox(const TypingProps& p) {
  auto text = use_signal<std::string>(std::string());
  auto rows = use_signal<int>(0);
  p.probe->text = text;
  p.probe->rows = rows;
  std::vector<Element> items;
  for (int i = 0; i < rows(); ++i) items.push_back(keyed("r" + std::to_string(i), div(cls("row"), std::to_string(i))));
  items.push_back(keyed("editor", div(input(id_attr("box"), value(text()), on_input([text, rows](Event& e) {
                                              // The typed text goes back into the signal that
                                              // supplies the input's value; the extra row makes
                                              // sure the same event also changes the structure
                                              // around it.
                                              text.set(e.value);
                                              rows.set(rows.peek() + 1);
                                            })))));
  std::reverse(items.begin(), items.end());
  return div(std::move(items));
}

TEST(PageApplier, ControlledInputKeepsCaretAndNewerTyping) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  TypingProbe probe;
  b.mount(component(TypingBox, TypingProps{&probe}));
  b.focus("#box");
  b.type("hello");
  EXPECT_EQ(probe.text.peek(), "hello");
  // Five characters mean five input events, and each adds one row.
  EXPECT_EQ(b.js("document.querySelectorAll('.row').length"), 5);
  // From the end of "hello", at position 5, three steps left put the caret at 2.
  b.press("ArrowLeft");
  b.press("ArrowLeft");
  b.press("ArrowLeft");
  // A patch that rebuilds what surrounds the input, with the caret mid-text.
  probe.rows.set(0);
  b.run_until_idle();
  // Going from 5 rows to 0 and then to 3 removes and inserts neighbours of the input. Focus and
  // caret must come through both patches.
  probe.rows.set(3);
  b.run_until_idle();
  EXPECT_EQ(b.js("document.activeElement.id"), "box");
  EXPECT_EQ(b.js("document.activeElement.selectionStart"), 2);
  // Inserted at position 2, the letter gives "he" + "X" + "llo". A caret reset to the end would
  // give "helloX".
  b.type("X");
  EXPECT_EQ(b.js("document.getElementById('box').value"), "heXllo");
  EXPECT_EQ(probe.text.peek(), "heXllo");

  // Typing the host has not seen yet is never overwritten by an older value.
  b.command({{"cmd", "type"}, {"text", "YZ"}});
  // Raw commands leave the two input events queued in the host. type() would have delivered them
  // at once, and there would be no stale value to test.
  b.command({{"cmd", "settle"}});
  probe.text.set("reset by host");  // rendered before the YZ events are delivered
  // flush() sends the host's text without delivering the queued events, so the page receives a
  // value older than what it shows and has to keep its own.
  b.runtime().flush();
  EXPECT_EQ(b.js("document.getElementById('box').value"), "heXYZllo");
  // Now the events arrive, and the typed text replaces "reset by host" in the signal. Both sides
  // end with the same value.
  b.run_until_idle();
  EXPECT_EQ(probe.text.peek(), "heXYZllo");
  EXPECT_EQ(b.js("document.getElementById('box').value"), "heXYZllo");
}

// Handlers append their names, so one comparison checks which of them ran, in what order, and that
// no others did.
struct EventProbe {
  std::vector<std::string> log;
};
struct EventProps {
  EventProbe* probe;
  bool operator==(const EventProps&) const = default;
};
Element EventBoard(const EventProps& p) {
  // The handlers outlive this call, so they capture the pointer and not the props reference.
  auto* probe = p.probe;
  auto draft = use_signal<std::string>(std::string());
  // Two ways to stop a click are covered: the box declares it on a listener that has no handler,
  // while the child button asks for it from inside its handler. The checkbox and the text area
  // declare in advance which default action is held back.
  return div(div(id_attr("backdrop"), style("padding: 40px"), on_click([probe] { probe->log.push_back("backdrop"); }),
                 div(id_attr("box"), style("padding: 20px"), listen(EventType::kClick).stop_propagation(),
                     button(id_attr("inner"), on_click([probe] { probe->log.push_back("inner"); }), "Inner"))),
             input(type("checkbox"), id_attr("locked"),
                   on_click([probe] { probe->log.push_back("locked"); }).prevent_default()),
             textarea(id_attr("composer"), value(draft()), on_input([draft](Event& e) { draft.set(e.value); }),
                      on_keydown([probe](Event& e) {
                        if (e.key == "Enter") probe->log.push_back(e.shift_key ? "shift-enter" : "enter");
                      }).prevent_default_enter_without_shift()),
             button(id_attr("off"), disabled(true), on_click([probe] { probe->log.push_back("disabled"); }), "Off"),
             div(id_attr("parent"), on_click([probe] { probe->log.push_back("parent"); }),
                 button(id_attr("child"), on_click([probe](Event& e) {
                          probe->log.push_back("child");
                          e.stop_propagation();
                        }),
                        "Child")));
}

TEST(PageApplier, StopPropagationAndPreventDefault) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  EventProbe probe;
  b.mount(component(EventBoard, EventProps{&probe}));

  b.click("#inner");
  // The box has no handler and stops the click, so nothing is logged and the backdrop stays
  // silent.
  b.click("#box");
  // The box covers the middle of the backdrop, so a script clicks the backdrop itself. A raw
  // command does not deliver events, hence the run_until_idle after it.
  b.command({{"cmd", "js"}, {"js", "document.getElementById('backdrop').click()"}});
  b.run_until_idle();
  EXPECT_EQ(probe.log, (std::vector<std::string>{"inner", "backdrop"}));

  probe.log.clear();
  b.click("#locked");
  // The handler ran, as the log shows, yet the box stays unchecked because the default action was
  // held back.
  EXPECT_EQ(b.js("document.getElementById('locked').checked"), false);
  b.click("#child");
  // click() has no force option, so the command is sent directly to press a disabled button.
  // Neither "disabled" nor "parent" may appear in the log.
  b.command({{"cmd", "click"}, {"selector", "#off"}, {"force", true}});
  b.run_until_idle();
  EXPECT_EQ(probe.log, (std::vector<std::string>{"locked", "child"}));

  probe.log.clear();
  b.focus("#composer");
  b.type("hi");
  b.press("Enter");
  b.press("Shift+Enter");
  b.type("yo");
  // Both key presses reach the handler, but only Shift+Enter puts in a line break. Two breaks here
  // would mean that plain Enter was not held back.
  EXPECT_EQ(b.js("document.getElementById('composer').value"), "hi\nyo");
  EXPECT_EQ(probe.log, (std::vector<std::string>{"enter", "shift-enter"}));
}

struct ScriptProbe {
  std::vector<EvalResult> results;
  Signal<bool> show;
};
struct ScriptProps {
  ScriptProbe* probe;
  bool operator==(const ScriptProps&) const = default;
};
// The scripts run one after another, each result stored before the next starts, so the index in
// results tells which script it belongs to. The first reads a span that exists only once the write
// to show has been rendered and applied.
Task<void> run_scripts(ScriptProbe* probe) {
  probe->show.set(true);
  // Evaluated after the patch that the write above queues.
  probe->results.push_back(co_await eval_value("return document.getElementById('late').textContent;"));
  probe->results.push_back(co_await eval_value("return null;"));
  // A value that is neither a string nor null comes back as its JSON text, here {"a":1}.
  probe->results.push_back(co_await eval_value("return {a: 1};"));
  probe->results.push_back(co_await eval_value("throw new Error('boom');"));
  // The script body may itself await; the result is what it returns in the end, not the promise.
  probe->results.push_back(co_await eval_value("await new Promise(r => setTimeout(r, 5)); return 'later';"));
  // Nothing waits for this one. The check for window.Prism makes it harmless on a page without
  // that library, and an error it raised would have to show in page_errors().
  eval("setTimeout(() => { if (window.Prism) { Prism.highlightAll(); } }, 10);");
}
Element ScriptBoard(const ScriptProps& p) {
  auto show = use_signal<bool>(false);
  p.probe->show = show;
  // The lambda copies the probe pointer, because the props reference is valid only during the
  // render.
  use_future([probe = p.probe] { return run_scripts(probe); });
  std::optional<Element> late;
  if (show()) late = span(id_attr("late"), "made by a patch");
  return div(std::move(late));
}

TEST(PageApplier, PageScriptsRunAfterPendingPatchesWithFourOutcomes) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  ScriptProbe probe;
  b.mount(component(ScriptBoard, ScriptProps{&probe}));
  b.run_until_idle();
  // Stops the test here if a script did not finish, since the checks below index all five results.
  ASSERT_EQ(probe.results.size(), 5u);
  EXPECT_EQ(probe.results[0], (EvalResult{EvalResult::Kind::kString, "made by a patch"}));
  EXPECT_EQ(probe.results[1].kind, EvalResult::Kind::kNull);
  EXPECT_EQ(probe.results[2], (EvalResult{EvalResult::Kind::kOther, "{\"a\":1}"}));
  EXPECT_EQ(probe.results[3].kind, EvalResult::Kind::kError);
  EXPECT_NE(probe.results[3].value.find("boom"), std::string::npos);
  EXPECT_EQ(probe.results[4], (EvalResult{EvalResult::Kind::kString, "later"}));
  b.command({{"cmd", "settle"}});
  EXPECT_TRUE(b.page_errors().empty()) << b.page_errors().front();
}

}  // namespace
}  // namespace kestrune::ui

namespace kestrune::ui {
namespace {

struct HostileProps {
  std::vector<std::string> payloads;
  bool operator==(const HostileProps&) const = default;
};
// Each payload is shown three ways: as sanitized HTML, as plain text and as rendered markdown, so
// each path faces the same input.
Element HostileBoard(const HostileProps& p) {
  std::vector<Element> blocks;
  for (const auto& h : p.payloads) {
    blocks.push_back(div(cls("sanitized"), inner_html(sanitize_html(h))));
    blocks.push_back(div(cls("as-text"), h));  // the same text as plain text
    blocks.push_back(div(cls("markdown"), inner_html(render_markdown(h))));
  }
  return div(std::move(blocks));
}

TEST(PageApplier, HostileContentNeverRunsInTheRealPage) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  // Each script sets window.__pwned to its own number, so a failure names the markup that ran. The
  // rectangle in the third payload is harmless and is there to survive.
  std::vector<std::string> payloads = {
      "<script>window.__pwned=1</script>",
      "<img src=x onerror=\"window.__pwned=2\">",
      "<svg onload=\"window.__pwned=3\"><rect width=\"5\" height=\"5\"/></svg>",
      "<a id=\"jl\" href=\"javascript:window.__pwned=4\">link</a>",
      "<svg><foreignObject><img src=x onerror=\"window.__pwned=5\"></foreignObject>"
      "<animate attributeName=\"href\" to=\"javascript:window.__pwned=6\"/></svg>",
      "<iframe srcdoc=\"<script>parent.__pwned=7</script>\"></iframe>",
      "[md](javascript:window.__pwned=8) <img src=x onerror=window.__pwned=9>",
  };
  b.mount(component(HostileBoard, HostileProps{payloads}));
  // Click every link, then give images and timers a moment.
  b.command({{"cmd", "js"}, {"js", "document.querySelectorAll('a').forEach(a => a.click()); 1"}});
  b.command({{"cmd", "js"}, {"js", "new Promise(r => setTimeout(r, 300))"}});
  b.run_until_idle();
  // undefined has no JSON form, so it is turned into text before it leaves the page.
  EXPECT_EQ(b.js("String(window.__pwned)"), "undefined");
  // The search is limited to the app's root, so scripts that belong to the page itself do not
  // count.
  EXPECT_EQ(b.js("document.querySelectorAll('#kestrune-root script, #kestrune-root iframe').length"), 0);
  // Plain-text blocks show the markup literally.
  EXPECT_EQ(b.js("document.querySelector('.as-text').textContent"), payloads[0]);
  // The third payload appears three times but gives one rect element in total, so harmless SVG is
  // kept without the plain-text copy turning into markup.
  EXPECT_EQ(b.js("document.querySelectorAll('#kestrune-root rect').length"), 1);
}

// ---- focus trap, Escape and scrolling ------------------------------------------------------

struct ModalProbe {
  Signal<bool> open;
  Signal<int> rows;
};
struct ModalProps {
  ModalProbe* probe;
  bool operator==(const ModalProps&) const = default;
};
// Rows run from the highest number down to 1, each keyed by its number. Raising the count from 30
// to 40 therefore puts rows 40 to 31 on top and leaves the old ones as they are.
Element ModalBoard(const ModalProps& p) {
  auto open = use_signal<bool>(false);
  auto rows = use_signal<int>(30);
  p.probe->open = open;
  p.probe->rows = rows;
  std::vector<Element> items;
  for (int i = rows(); i > 0; --i) {
    items.push_back(keyed(std::to_string(i), div(style("height: 40px"), "row " + std::to_string(i))));
  }
  // An empty optional stands for the closed dialog, so the log behind it is the same element
  // whether the dialog is open or not.
  std::optional<Element> modal;
  if (open()) {
    modal = div(id_attr("modal"), focus_trap(), on_escape([open] { open.set(false); }), input(id_attr("name")),
                input(id_attr("note")), button(id_attr("save"), "Save"));
  }
  return div(button(id_attr("opener"), on_click([open] { open.set(true); }), "Open"), std::move(modal),
             div(id_attr("log"), keep_scroll_on_prepend(), style("height: 200px; overflow-y: auto"), std::move(items)));
}

TEST(PageHelpers, AFocusTrapHoldsTabEscapeClosesAndFocusGoesBackToTheOpener) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  ModalProbe probe;
  b.mount(component(ModalBoard, ModalProps{&probe}));
  b.click("#opener");
  b.run_until_idle();
  ASSERT_TRUE(probe.open.peek());
  // Opening the dialog moves the focus to its first field without a Tab.
  EXPECT_EQ(b.js("document.activeElement.id"), "name");
  // From name, two Tabs pass note and reach save, the last stop in the dialog.
  b.press("Tab");
  b.press("Tab");
  EXPECT_EQ(b.js("document.activeElement.id"), "save");
  b.press("Tab");  // wraps inside the modal, never to the opener behind it
  EXPECT_EQ(b.js("document.activeElement.id"), "name");
  // Going backwards wraps as well: from the first field to the last button.
  b.press("Shift+Tab");
  EXPECT_EQ(b.js("document.activeElement.id"), "save");
  b.press("Escape");
  b.run_until_idle();
  EXPECT_FALSE(probe.open.peek());
  EXPECT_EQ(b.js("document.getElementById('modal') === null"), true);
  // The dialog is gone by now, so the focus has to return to the button that opened it and not
  // fall to the body.
  EXPECT_EQ(b.js("document.activeElement.id"), "opener");
}

// A dialog whose rows are rebuilt by their own toggle (the fleet list does so
// when a link changes), with a caption that takes no focus.
struct ToggleProbe {
  Signal<bool> open;
};
struct ToggleProps {
  ToggleProbe* probe;
  bool operator==(const ToggleProps&) const = default;
};
// The flip count is the key of the toggle's row. A click takes it from "0" to "1", so the row is
// replaced by a new one and the button that had the focus is removed.
Element ToggleBoard(const ToggleProps& p) {
  auto open = use_signal<bool>(true);
  auto flips = use_signal<int>(0);
  p.probe->open = open;
  std::optional<Element> modal;
  if (open()) {
    modal =
        div(id_attr("modal"), focus_trap(), on_escape([open] { open.set(false); }), span(id_attr("caption"), "Fleet"),
            keyed(std::to_string(flips()),
                  button(id_attr("toggle"), on_click([flips] { flips.set(flips.peek() + 1); }), "Toggle")));
  }
  return div(button(id_attr("opener"), on_click([open] { open.set(true); }), "Open"), std::move(modal));
}

TEST(PageHelpers, EscapeStillClosesTheDialogAfterItsFocusedButtonWasRebuilt) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  ToggleProbe probe;
  b.mount(component(ToggleBoard, ToggleProps{&probe}));
  b.run_until_idle();
  struct Case {
    const char* what;
    // Cases hold lambdas that capture the local host, so each can act on the same mounted page.
    std::function<void()> act;
  };
  const Case cases[] = {
      // The toggle's node is replaced under the focus.
      {"rebuilt button", [&] { b.click("#toggle"); }},
      // WebKit leaves the focus on the body after a click on a button; so does a click on plain text.
      {"click that takes no focus",
       [&] {
         // Blurring first puts the focus on the body, and the caption cannot take it. The trailing
         // true gives js() a plain value to return.
         b.js("document.activeElement.blur(), true");
         b.click("#caption");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case ends with the dialog closed, so the second has to open it again.
    if (!probe.open.peek()) b.click("#opener");
    ASSERT_TRUE(probe.open.peek());
    c.act();
    // The focus must be back inside the dialog before Escape is pressed; otherwise the key event
    // would start outside it and pass its handler by.
    EXPECT_EQ(b.js("document.getElementById('modal').contains(document.activeElement)"), true);
    b.press("Escape");
    b.run_until_idle();
    EXPECT_FALSE(probe.open.peek());
  }
}

struct HoverProbe {
  int enters = 0, leaves = 0;
};
struct HoverProps {
  HoverProbe* probe;
  bool operator==(const HoverProps&) const = default;
};
// The outer padding of 40px keeps the point (5, 5) outside the board, which gives the test a place
// to enter from and leave to. The children fill the board with inner borders to cross.
Element HoverBoard(const HoverProps& p) {
  auto* probe = p.probe;
  return div(style("padding: 40px"),
             div(id_attr("board"), style("width: 300px; padding: 10px"), on_mouseenter([probe] { ++probe->enters; }),
                 on_mouseleave([probe] { ++probe->leaves; }), div(id_attr("first"), style("height: 40px"), "First"),
                 div(id_attr("second"), style("height: 40px"), button("Second"))));
}

TEST(PageHelpers, PointerEnterAndLeaveAreTheElementsOwnCrossings) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  HoverProbe probe;
  b.mount(component(HoverBoard, HoverProps{&probe}));
  // Starting outside makes the first hover a real entry, wherever the pointer was before.
  b.move_to(5, 5);
  b.hover("#first");
  b.hover("#second");  // moving between children is no crossing of the board
  b.hover("#second button");
  // Three hovers inside the board count as one entry. A handler fed by plain mouseover events
  // would count more.
  EXPECT_EQ(probe.enters, 1);
  EXPECT_EQ(probe.leaves, 0);
  b.move_to(5, 5);
  EXPECT_EQ(probe.leaves, 1);
  EXPECT_EQ(probe.enters, 1);
}

TEST(PageHelpers, PrependedRowsKeepTheViewAndScrollToBottomReachesTheEnd) {
  BrowserHost b;
  REQUIRE_BROWSER(b);
  ModalProbe probe;
  b.mount(component(ModalBoard, ModalProps{&probe}));
  // Rows are 40px high, so 400 scrolls ten of them past the top and row 20 comes first in view.
  // The comma expression returns 0 instead of the assignment's value.
  b.js("(document.getElementById('log').scrollTop = 400, 0)");
  // Returns the text of the first row whose top edge is at or below the top of the log, with 1px
  // of tolerance for rounding.
  auto first_visible = [&b] {
    return b.js(
        "(function(){var l=document.getElementById('log');var r=l.getBoundingClientRect();"
        "var k=l.children;for(var i=0;i<k.length;i++){if(k[i].getBoundingClientRect().top>=r.top-1)"
        "return k[i].textContent;}return '';})()");
  };
  auto before = first_visible();
  probe.rows.set(40);  // ten older rows above
  b.run_until_idle();
  // The ten new rows add 400px above the view. Had scrollTop stayed at 400, row 30 would be first
  // instead of row 20.
  EXPECT_EQ(first_visible(), before);
  scroll_to_bottom("log");
  b.run_until_idle();
  // Scroll positions can be fractional, so a distance of less than 2px counts as the end.
  EXPECT_EQ(b.js("(function(){var l=document.getElementById('log');"
                 "return l.scrollHeight - l.scrollTop - l.clientHeight < 2;})()"),
            true);
}

}  // namespace
}  // namespace kestrune::ui
