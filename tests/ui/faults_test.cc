// Faults shown by boundaries, resource inputs, coroutine lifetimes, the test
// host's waits and disabled ancestors: each case here once ended the program,
// lost a reload, read freed memory or disagreed with the real page.
#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "backend/tool_tests.h"
#include "backend/versions.h"
#include "backend/work_items.h"
#include "backend/workflows.h"
#include "core/checked.h"
#include "core/offload.h"
#include "db/async.h"
#include "db/database.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/error_boundary.h"
#include "ui/hooks.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <concepts>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::ui {
namespace {

using namespace std::chrono_literals;

// ---- faults --------------------------------------------------------------------------

enum class FaultAt { kHandler, kEffect, kRender, kTask, kLoad, kLoadAtOnce, kRestart };

// Shared between a test and the component: the test picks where the fault occurs, and the
// component hands back its armed signal and counts its mounts.
struct FaultProbe {
  FaultAt at;
  Signal<bool> armed;
  int mounts = 0;
};
// Equality compares the pointer, so changes inside the probe do not make the props differ.
struct FaultProps {
  FaultProbe* probe;
  bool operator==(const FaultProps&) const = default;
};

Task<int> fine_load() { co_return 0; }

// Fails after a suspension, so the exception comes out of a resumed coroutine and not out of the
// call that started the load.
Task<int> failing_load() {
  co_await sleep_for(1ms);
  throw std::runtime_error("load broke");
}

// The unreachable co_return makes this a coroutine. Without it the throw would leave the plain
// call, which is the case kRestart covers.
Task<int> load_failing_at_once() {
  throw std::runtime_error("load broke at once");
  co_return 0;
}

// Which load the resource starts: a restart closure may also throw before it
// has a load to give.
Task<int> probe_load(bool armed, FaultAt at) {
  // The function itself is not a coroutine, so a throw in the switch reaches the restart closure
  // before any Task exists.
  if (!armed) return fine_load();
  switch (at) {
    case FaultAt::kLoad:
      return failing_load();
    case FaultAt::kLoadAtOnce:
      return load_failing_at_once();
    case FaultAt::kRestart:
      throw std::runtime_error("restart broke");
    default:
      return fine_load();
  }
}

Element Faulty(const FaultProps& p) {
  FaultProbe& probe = *p.probe;
  // Its closure runs once per mount, which makes it a mount counter: renders do not raise the
  // number, a retry does.
  use_future([&probe] {
    ++probe.mounts;
    return []() -> Task<> { co_return; }();
  });
  auto armed = use_signal<bool>(false);
  // Every mount creates a new signal, so after a retry the probe holds the new one, which is not
  // armed.
  probe.armed = armed;
  const FaultAt at = probe.at;
  // The read of armed() is tracked, so setting it from the test runs the effect again.
  use_effect([armed, at] {
    if (!armed()) return;
    // Thrown by the effect itself, whereas the next line throws in a task that the effect merely
    // starts.
    if (at == FaultAt::kEffect) throw std::runtime_error("effect broke");
    if (at == FaultAt::kTask) spawn([]() -> Task<> { throw std::runtime_error("task broke"); });
  });
  // Reading armed() in the restart closure makes it an input of the load, so arming starts a
  // second load, which may be one of the failing ones.
  auto load = use_resource([armed, at] { return probe_load(armed(), at); });
  (void)load;
  if (armed() && at == FaultAt::kRender) throw std::runtime_error("render broke");
  // throw_with_nested has to be called inside the catch block, where it attaches the exception
  // being handled. That yields the chain "handler broke: disk full".
  return button(test_id("faulty"), on_click([] {
                  try {
                    throw std::runtime_error("disk full");
                  } catch (...) {
                    std::throw_with_nested(std::runtime_error("handler broke"));
                  }
                }),
                "go");
}

struct PageProps {
  FaultProbe* probe;
  bool operator==(const PageProps&) const = default;
};

// The second button sits outside the boundary and shows by its counter that the rest of the page
// still reacts.
Element Page(const PageProps& p) {
  auto clicks = use_signal<int>(0);
  return div(error_boundary(component(Faulty, FaultProps{p.probe})),
             button(test_id("other"), on_click([clicks] { clicks.set(clicks.peek() + 1); }),
                    "clicks " + std::to_string(clicks())));
}

TEST(Fault, EachKindIsShownByTheNearestBoundaryAndTheRestKeepsWorking) {
  struct Case {
    FaultAt at;
    std::string chain;
  };
  const Case cases[] = {
      {FaultAt::kHandler, "handler broke: disk full"},
      {FaultAt::kEffect, "effect broke"},
      {FaultAt::kRender, "render broke"},
      {FaultAt::kTask, "task broke"},
      {FaultAt::kLoad, "load broke"},
      {FaultAt::kLoadAtOnce, "load broke at once"},
      {FaultAt::kRestart, "restart broke"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    TestHost host;
    FaultProbe probe{c.at, {}, 0};
    host.mount(component(Page, PageProps{&probe}));
    ASSERT_FALSE(host.find_by_test_id("error-boundary"));
    if (c.at == FaultAt::kHandler) {
      host.find_by_test_id("faulty").click();
    } else {
      // Arming sets off the effect, the load and a new render; only the one chosen by probe.at
      // throws. The 5 ms leave room for the 1 ms sleep in failing_load.
      probe.armed.set(true);
      host.advance(5ms);
    }
    auto panel = host.find_by_test_id("error-boundary");
    ASSERT_TRUE(panel) << host.html();
    EXPECT_EQ(host.find_by_test_id("error-chain").text(), c.chain);
    // The children stay below the panel; one whose render failed shows nothing.
    EXPECT_EQ(host.find_by_test_id("faulty").exists(), c.at != FaultAt::kRender);
    // Exactly one entry: a fault shown by the boundary is also recorded, and only once.
    ASSERT_EQ(host.runtime().errors().size(), 1u);
    EXPECT_NE(host.runtime().errors()[0].find(c.chain), std::string::npos);

    host.find_by_test_id("other").click();  // outside the boundary: untouched
    EXPECT_EQ(host.find_by_test_id("other").text(), "clicks 1");

    // Retry mounts the children afresh (their state is new, so not armed).
    host.find_by_test_id("error-retry").click();
    host.advance(5ms);
    EXPECT_FALSE(host.find_by_test_id("error-boundary")) << host.html();
    EXPECT_TRUE(host.find_by_test_id("faulty"));
    // One mount at the start and one by the retry.
    EXPECT_EQ(probe.mounts, 2);
  }
}

TEST(Fault, DismissKeepsTheChildrenAndTextIsEscaped) {
  TestHost host;
  FaultProbe probe{FaultAt::kHandler, {}, 0};
  host.mount(error_boundary(component(Faulty, FaultProps{&probe})));
  host.find_by_test_id("faulty").click();
  ASSERT_TRUE(host.find_by_test_id("error-boundary"));
  host.find_by_test_id("error-dismiss").click();
  EXPECT_TRUE(host.find_by_test_id("faulty"));
  // Dismissing removes the panel without mounting again, unlike a retry.
  EXPECT_EQ(probe.mounts, 1);  // the same instance

  TestHost hostile;
  // The message contains markup, which must reach the page as text: the angle brackets come out as
  // entities and no img element appears.
  auto evil = [] { throw std::runtime_error("<img src=x onerror=alert(1)>"); };
  hostile.mount(error_boundary(button(test_id("evil"), on_click(evil), "x")));
  hostile.find_by_test_id("evil").click();
  EXPECT_NE(hostile.html().find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_EQ(hostile.find_all_by_tag("img").size(), 0u);
}

TEST(Fault, WithoutABoundaryTheFaultIsLoggedAndTheRuntimeGoesOn) {
  TestHost host;
  // Created outside any component, so the test can read it directly.
  auto count = Signal<int>(0);
  host.mount(div(button(test_id("bad"), on_click([] { throw std::logic_error("oops"); }), "bad"),
                 button(test_id("good"), on_click([count] { count.set(count.peek() + 1); }), "good")));
  host.find_by_test_id("bad").click();
  host.find_by_test_id("good").click();
  // The second click still works after the first one threw.
  EXPECT_EQ(count.peek(), 1);
  ASSERT_EQ(host.runtime().errors().size(), 1u);
  EXPECT_EQ(host.runtime().errors()[0], "fault in click handler: oops");

  // Belongs to no component, so no boundary stands above it; its fault is recorded with "task" as
  // the place.
  spawn_app([]() -> Task<> { throw std::runtime_error("app task broke"); });
  host.run_until_idle();
  ASSERT_EQ(host.runtime().errors().size(), 2u);
  EXPECT_EQ(host.runtime().errors()[1], "fault in task: app task broke");
}

// A fault ends its event where it happened: the handlers of the ancestors,
// which would have run next as the event bubbles, do not run after it.
TEST(Fault, AHandlerThatThrowsEndsItsEvent) {
  TestHost host;
  std::vector<std::string> ran;
  // Makes a handler that notes its name. The name is copied into it, while the list is shared by
  // reference.
  auto record = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  host.mount(div(on_click(record("outer")),
                 error_boundary(div(on_click(record("middle")), button(test_id("inner"), on_click([&ran] {
                                                                         ran.push_back("inner");
                                                                         throw std::runtime_error("inner broke");
                                                                       }),
                                                                       "go"))),
                 button(test_id("sibling"), on_click(record("sibling")), "other")));
  host.find_by_test_id("inner").click();
  // Neither "middle", inside the boundary, nor "outer", beyond it, may appear after the throw.
  EXPECT_EQ(ran, (std::vector<std::string>{"inner"}));
  ASSERT_TRUE(host.find_by_test_id("error-boundary")) << host.html();
  EXPECT_EQ(host.find_by_test_id("error-chain").text(), "inner broke");

  // The next event bubbles as usual.
  host.find_by_test_id("sibling").click();
  // The sibling sits directly in the outer div, so its click passes "outer" but not "middle".
  EXPECT_EQ(ran, (std::vector<std::string>{"inner", "sibling", "outer"}));
}

// ---- resources take their inputs ------------------------------------------------------

struct DepProbe {
  // Set by the component during render, so the test can change the key from outside.
  Signal<int> sel;
  // Ids in the order in which their loads got past the sleep.
  std::vector<int> loaded;
};
struct DepProps {
  DepProbe* probe;
  bool operator==(const DepProps&) const = default;
};

Element KeyedLoader(const DepProps& p) {
  auto sel = use_signal<int>(1);
  p.probe->sel = sel;
  auto* probe = p.probe;
  // Only the first closure is tracked. Its value is passed to the loader as a parameter, so the
  // loader needs no signal read of its own.
  auto r = use_resource([sel] { return sel(); },
                        [probe, tag = std::string(64, 't')](int id) -> Task<std::string> {
                          // Suspends before the captures are used, so probe and tag must still be
                          // alive when the task resumes.
                          co_await sleep_for(1ms);
                          probe->loaded.push_back(id);
                          co_return tag.substr(0, 1) + std::to_string(id);  // the capture outlives the await
                        });
  return div(test_id("v"), r.value() ? *r.value() : std::string("-"));
}

TEST(Resource, TheExplicitKeyIsTheDependencyAndTheLoaderOwnsItsCaptures) {
  TestHost host;
  DepProbe probe;
  host.mount(component(KeyedLoader, DepProps{&probe}));
  host.advance(5ms);
  EXPECT_EQ(host.find_by_test_id("v").text(), "t1");
  probe.sel.set(2);
  host.advance(5ms);
  EXPECT_EQ(host.find_by_test_id("v").text(), "t2");
  // One load per key value: the renders caused by finished loads start no others.
  EXPECT_EQ(probe.loaded, (std::vector<int>{1, 2}));
}

Element ReadsInsideTheBody(const DepProps& p) {
  auto sel = use_signal<int>(1);
  p.probe->sel = sel;
  // The read comes after the suspension, where it cannot register a dependency; checked builds
  // turn it into a fault.
  auto r = use_resource([sel]() -> Task<int> {
    co_await sleep_for(1ms);
    co_return sel();  // tracks nothing here
  });
  return div(test_id("v"), r.value() ? std::to_string(*r.value()) : std::string("-"));
}

TEST(Resource, AReadInsideTheLoadBodyFailsLoudlyInCheckedBuilds) {
  // Skips, and leaves the test, in builds where such a read is not reported.
  if constexpr (!kChecked) GTEST_SKIP() << "the check is on in debug and sanitizer builds";
  TestHost host;
  DepProbe probe;
  host.mount(error_boundary(component(ReadsInsideTheBody, DepProps{&probe})));
  host.advance(5ms);
  ASSERT_TRUE(host.find_by_test_id("error-boundary")) << host.html();
  // Searches for a part of the message, so the text around it may differ.
  EXPECT_NE(host.find_by_test_id("error-chain").text().find("tracked read of a signal inside a task"),
            std::string::npos);
}

// ---- coroutine lifetimes -----------------------------------------------------------------

TEST(Task, ACapturingCoroutineLambdaKeepsItsCapturesForTheWholeTask) {
  TestHost host;
  std::string seen;
  std::string title(200, 'x');  // heap-allocated: a freed capture would show under ASan
  // A coroutine lambda's captures live in the closure object, not in the coroutine frame. The
  // closure here is a temporary, so the task has to keep it alive across the sleep for title to be
  // readable afterwards.
  spawn_app([title, &seen]() -> Task<> {
    co_await sleep_for(2ms);
    seen = title;
  });
  host.advance(5ms);
  EXPECT_EQ(seen, std::string(200, 'x'));
}

// Pointers to variables of the test, through which the component hands out its signal and the load
// its result.
struct ReplaceProps {
  Signal<int>* rerender;
  std::string* seen;
  bool operator==(const ReplaceProps&) const = default;
};

Element ReplacedClosure(const ReplaceProps& p) {
  auto tick = use_signal<int>(0);
  *p.rerender = tick;
  // Differs in each render, so its start tells which closure a load used; the dots make the string
  // too long for typical in-place storage.
  auto label = "render " + std::to_string(tick()) + std::string(100, '.');
  // A coroutine restart closure: every render replaces it while the first load still runs.
  auto r = use_resource([label, seen = p.seen]() -> Task<int> {
    // Long enough for another render to replace the closure before label is read.
    co_await sleep_for(3ms);
    *seen = label.substr(0, 8);
    co_return 1;
  });
  (void)r;
  return div(std::to_string(tick()));
}

TEST(Resource, ALoadKeepsTheClosureItStartedWithWhenARenderReplacesIt) {
  TestHost host;
  Signal<int> tick;
  std::string seen;
  host.mount(component(ReplacedClosure, ReplaceProps{&tick, &seen}));
  // Renders again while the first load is still asleep. The tick is read in the render and not in
  // the restart closure, so no second load starts.
  tick.set(1);
  host.run_until_idle();
  host.advance(5ms);
  // The first eight characters of the label; "render 1" would mean that the load had read the
  // replacing closure.
  EXPECT_EQ(seen, "render 0");
}

// ---- a task cancelled during work that cannot be interrupted ------------------------------

// The job blocks until the test releases it, so the cancel always lands while
// it is in flight.
struct HeldJob {
  // Atomic because the job runs on another thread: started and finished are written there, and
  // release is written by the test.
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  void run() {
    started = true;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    finished = true;
  }
};

// The line after the await is reached only if the task goes on once the job is done, so *after
// tells a cancelled task from a completed one.
Task<void> after_database_job(db::Database database, HeldJob* job, bool* after) {
  auto held = [job](db::Connection&) { job->run(); };
  co_await db::run(database, std::move(held));
  *after = true;
}

Task<void> after_pool_job(HeldJob* job, bool* after) {
  // Ignores the flag it is passed, so the job ends only by being released.
  auto held = [job](const std::atomic<bool>&) { job->run(); };
  co_await offload(std::move(held));
  *after = true;
}

TEST(Task, ACancelledTaskEndsWhenItsDatabaseOrPoolJobResumes) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  auto database = db::Database::adopt(std::move(*conn));
  struct Case {
    const char* name;
    bool pool;
    bool cancel;
  };
  // The two rows without a cancel are the counter-check: they prove that after does become true
  // when nothing stops the task.
  const Case cases[] = {
      {"database job, cancelled", false, true},
      {"pool job, cancelled", true, true},
      {"database job, left to finish", false, false},
      {"pool job, left to finish", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    HeldJob job;
    bool after = false;
    // These lambdas are not coroutines themselves: they call one, which copies the pointers into
    // its frame, so capturing by reference is enough here.
    TaskHandle h = c.pool ? spawn_app([&] { return after_pool_job(&job, &after); })
                          : spawn_app([&] { return after_database_job(database, &job, &after); });
    // Cancelling before the job has started would test a different case, so the test first waits
    // for it to be in flight.
    ASSERT_TRUE(host.run_until([&] { return job.started.load(); }, std::chrono::seconds(30)));
    if (c.cancel) h.cancel();
    // Lets the host act on the cancel while the job is still blocked.
    host.run_until_idle();
    job.release = true;
    // Has to come before the end of the loop body, since the worker uses job, a local of this
    // round.
    ASSERT_TRUE(host.run_until_settled(std::chrono::seconds(30)));
    EXPECT_TRUE(job.finished);  // the work itself is never cut short
    EXPECT_TRUE(h.finished());
    EXPECT_EQ(after, !c.cancel);
    // Ending a task by a cancel must not be recorded as a fault.
    EXPECT_TRUE(host.runtime().errors().empty()) << host.runtime().errors().front();
  }
}

// ---- the test host waits for other threads -------------------------------------------------

struct DbProps {
  db::Database database;
  bool operator==(const DbProps&) const = default;
};

// Chains two waits on different threads, the database's and then the pool's. Settling must
// therefore notice work that is started only when earlier work returns.
Task<std::string> read_name(db::Database database) {
  auto name = co_await db::run(database, [](db::Connection& c) {
    // Makes the job slow enough that a host which does not wait would still see "loading".
    std::this_thread::sleep_for(20ms);
    auto rows = db::query(c, "SELECT 'from the database'", [](const db::Row& r) { return r.text_at(0); });
    return rows && !rows->empty() ? rows->front() : std::string("?");
  });
  auto slow = [](const std::atomic<bool>&) {
    std::this_thread::sleep_for(20ms);
    return std::string(" and the pool");
  };
  // name is kept in the coroutine frame while the pool job runs.
  co_return name + co_await offload(std::move(slow));
}

Element DbLoader(const DbProps& p) {
  auto r = use_resource([database = p.database] { return read_name(database); });
  return div(test_id("name"), r.value() ? *r.value() : std::string("loading"));
}

TEST(TestHostWaits, RunUntilSettledWaitsForTheDatabaseWorkerAndThePool) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  auto database = db::Database::adopt(std::move(*conn));
  TestHost host;
  host.mount(component(DbLoader, DbProps{database}));
  EXPECT_EQ(host.find_by_test_id("name").text(), "loading");  // run_until_idle does not wait
  ASSERT_TRUE(host.run_until_settled());
  EXPECT_EQ(host.find_by_test_id("name").text(), "from the database and the pool");

  bool flag = false;
  // The predicate never becomes true, so the call must give up after 10 ms and return false.
  EXPECT_FALSE(host.run_until([&] { return flag; }, 10ms));
  EXPECT_TRUE(host.run_until([&] { return host.find_by_test_id("name").exists(); }));
}

// ---- disabled ancestors ----------------------------------------------------------------------

TEST(TestHostEvents, ADisabledAncestorSwallowsClicksOnItsIconAsThePageDoes) {
  TestHost host;
  int clicks = 0;
  auto on = Signal<bool>(true);
  // Both the button and the div around it count, so 0 shows that the click neither ran the
  // button's handler nor bubbled past it.
  host.mount(
      div(on_click([&clicks] { ++clicks; }), button(test_id("send"), disabled(true), on_click([&clicks] { ++clicks; }),
                                                    span(test_id("icon"), cls("material-icons"), "send"))));
  // The icon itself is not disabled; the button above it is what has to stop the event.
  host.find_by_test_id("icon").click();
  host.find_by_test_id("send").click();
  host.find_by_test_id("icon").mousedown();
  EXPECT_EQ(clicks, 0);
}

// ---- records compare ----------------------------------------------------------------------------

static_assert(std::equality_comparable<backend::MessageRecord>);
// A props struct with a defaulted == can be compared only if all its members can, so a record that
// lost its == would no longer be usable as a prop. These asserts report that at the record.
static_assert(std::equality_comparable<backend::ConversationSummary>);
static_assert(std::equality_comparable<backend::ExecutionRunRecord>);
static_assert(std::equality_comparable<backend::ExecutionEventRecord>);
static_assert(std::equality_comparable<backend::WorkItemRecord>);
static_assert(std::equality_comparable<backend::WorkItemEventRecord>);
static_assert(std::equality_comparable<backend::ArtifactRecord>);
static_assert(std::equality_comparable<backend::WorkflowRecord>);
static_assert(std::equality_comparable<backend::WorkflowStepRecord>);
static_assert(std::equality_comparable<backend::WorkflowRunRecord>);
static_assert(std::equality_comparable<backend::WorkflowStepRunRecord>);
static_assert(std::equality_comparable<backend::ToolTestCaseRecord>);
static_assert(std::equality_comparable<backend::VersionEntry>);

struct NoEquality {
  int x;
};
static_assert(!EqualityComparableProps<NoEquality>);  // component(fn, NoEquality{}) would not compile

// Holds the record by value, so equality goes by its content.
struct RowProps {
  backend::MessageRecord message;
  bool operator==(const RowProps&) const = default;
};
// Global because Row is a plain function with no probe in its props; the test resets it before
// mounting.
int g_row_renders = 0;
Element Row(const RowProps& p) {
  ++g_row_renders;
  return li(p.message.content);
}
// Holds pointers, so equality goes by address, and a change to the message alone is not visible in
// these props.
struct ListProps {
  Signal<int>* tick;
  backend::MessageRecord* message;
  bool operator==(const ListProps&) const = default;
};
Element RowList(const ListProps& p) {
  auto tick = use_signal<int>(0);
  *p.tick = tick;
  // Copies the current message into new props at each render, and the child is rendered again only
  // if that copy differs from the last one.
  return ul(span(std::to_string(tick())), component(Row, RowProps{*p.message}));
}

TEST(Props, ARecordPropThatDidNotChangeDoesNotRenderTheChildAgain) {
  TestHost host;
  Signal<int> tick;
  backend::MessageRecord message;
  message.content = "hello";
  g_row_renders = 0;
  host.mount(component(RowList, ListProps{&tick, &message}));
  tick.set(1);
  host.run_until_idle();
  // The tick rendered the parent again, but the child received an equal record and was skipped.
  EXPECT_EQ(g_row_renders, 1);
  // A plain object, so this assignment notifies nobody; the tick that follows makes the parent
  // pick it up.
  message.content = "changed";
  tick.set(2);
  host.run_until_idle();
  EXPECT_EQ(g_row_renders, 2);
}

}  // namespace
}  // namespace kestrune::ui
