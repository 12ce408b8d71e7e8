// Signals, effects, resources, scopes, tasks and context through the test host.
#include "core/offload.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/hooks.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::ui {
namespace {

using namespace std::chrono_literals;

// ---- signals ---------------------------------------------------------------------

struct Probe {
  // Counts how often the component function ran; the tests compare it to tell a render from a
  // skipped one.
  int renders = 0;
  Signal<int> count;
  Signal<std::string> text;
  std::vector<std::string> log;
};

// Equality compares the pointer, not what the probe holds, so filling the probe during a render
// does not make the props differ.
struct ProbeProps {
  Probe* probe;
  bool operator==(const ProbeProps&) const = default;
};

// Calling count() during render subscribes the component, and the handle is published through the
// probe so that a test can write it from outside.
Element Counter(const ProbeProps& p) {
  ++p.probe->renders;
  auto count = use_signal<int>(0);
  p.probe->count = count;
  return div(test_id("count"), std::to_string(count()));
}

TEST(Signal, EveryWriteNotifiesEvenWithAnEqualValue) {
  TestHost host;
  Probe probe;
  host.mount(component(Counter, ProbeProps{&probe}));
  ASSERT_EQ(probe.renders, 1);
  EXPECT_EQ(host.find_by_test_id("count").text(), "0");

  probe.count.set(0);  // same value
  host.run_until_idle();
  EXPECT_EQ(probe.renders, 2);

  probe.count.with_mut([](int& v) { v += 5; });
  host.run_until_idle();
  EXPECT_EQ(probe.renders, 3);
  EXPECT_EQ(host.find_by_test_id("count").text(), "5");

  // Several writes before the flush render once.
  probe.count.set(6);
  probe.count.set(7);
  host.run_until_idle();
  EXPECT_EQ(probe.renders, 4);
  EXPECT_EQ(host.find_by_test_id("count").text(), "7");
}

Element PeekingReader(const ProbeProps& p) {
  ++p.probe->renders;
  return div(std::to_string(p.probe->count.peek()));
}

TEST(Signal, PeekDoesNotSubscribeAndWritesAfterUnmountAreIgnored) {
  TestHost host;
  Probe probe;
  // This signal is made outside a component. PeekingReader displays it through peek, so the write
  // of 2 leaves the render count at 1.
  probe.count = Signal<int>(1);
  host.mount(component(PeekingReader, ProbeProps{&probe}));
  probe.count.set(2);
  host.run_until_idle();
  EXPECT_EQ(probe.renders, 1);

  // Declared outside the block so that the signal handle outlives the component and the host that
  // made it.
  Probe owned;
  {
    TestHost other;
    other.mount(component(Counter, ProbeProps{&owned}));
    other.unmount();
    owned.count.set(42);  // owner gone: a safe no-op
    other.run_until_idle();
    EXPECT_EQ(owned.count.peek(), 0);
    EXPECT_EQ(owned.renders, 1);
  }
}

// ---- effects ----------------------------------------------------------------------

struct EffectProbe {
  std::vector<std::string> log;
  Signal<std::vector<int>> list;
  Signal<std::optional<int>> selected;
  Signal<int> spin;
  bool runaway = false;
};
struct EffectProps {
  EffectProbe* probe;
  bool operator==(const EffectProps&) const = default;
};

// The middle effect reads both signals and also writes selected, so its own write schedules it
// again. It settles because each branch writes only when the selection is wrong. The outer two
// effects read no signal and run once, which makes the log show both setup order and reruns.
Element KeepValid(const EffectProps& p) {
  auto list = use_signal<std::vector<int>>(std::vector<int>{});
  auto selected = use_signal<std::optional<int>>(std::nullopt);
  p.probe->list = list;
  p.probe->selected = selected;
  use_effect([probe = p.probe] { probe->log.push_back("first"); });
  use_effect([list, selected, probe = p.probe] {
    probe->log.push_back("keep-valid");
    const auto& l = list();
    auto s = selected();
    if (l.empty()) {
      if (s) selected.set(std::nullopt);
      return;
    }
    // A selection that is still in the list is kept; otherwise the first entry replaces it. With
    // {8} and a selection of 7, it becomes 8.
    if (s && std::find(l.begin(), l.end(), *s) != l.end()) return;
    selected.set(l.front());
  });
  use_effect([probe = p.probe] { probe->log.push_back("third"); });
  return div(test_id("sel"), selected() ? std::to_string(*selected()) : std::string("none"));
}

TEST(Effect, RunsAfterRenderInSetupOrderAndSettlesWhenItWritesWhatItReads) {
  TestHost host;
  EffectProbe probe;
  host.mount(component(KeepValid, EffectProps{&probe}));
  EXPECT_EQ(probe.log, (std::vector<std::string>{"first", "keep-valid", "third"}));
  EXPECT_EQ(host.find_by_test_id("sel").text(), "none");

  probe.log.clear();
  probe.list.set({7, 8});
  host.run_until_idle();
  EXPECT_EQ(host.find_by_test_id("sel").text(), "7");
  // It wrote the selection it reads: it ran once more and then held still.
  EXPECT_EQ(probe.log, (std::vector<std::string>{"keep-valid", "keep-valid"}));

  probe.list.set({8});
  host.run_until_idle();
  EXPECT_EQ(host.find_by_test_id("sel").text(), "8");
  probe.list.set({});
  host.run_until_idle();
  EXPECT_EQ(host.find_by_test_id("sel").text(), "none");
  EXPECT_TRUE(host.runtime().errors().empty());
}

// A parent whose first effect loads what its child shows, and a child whose
// effect reports what its own render made of it (kept in a ref).
struct LateLoadProps {
  Signal<std::string> text;
  std::vector<std::string>* seen;
  bool operator==(const LateLoadProps&) const = default;
};
Element LateLoadChild(const LateLoadProps& p) {
  // The ref keeps the text this render displayed. The effect logs it instead of the signal's
  // current value, which reveals whether the effect ran before or after the render of a new text.
  auto rendered = use_ref<std::string>();
  *rendered = p.text();
  use_effect([rendered, text = p.text, seen = p.seen] {
    (void)text();
    seen->push_back(*rendered);
  });
  return div(*rendered);
}
Element LateLoadParent(const LateLoadProps& p) {
  auto text = use_signal<std::string>(std::string());
  // peek reads the text without subscribing, so the effect does not rerun on its own write.
  use_effect([text] {
    if (text.peek().empty()) text.set("loaded");
  });
  return component(LateLoadChild, LateLoadProps{text, p.seen});
}

TEST(Effect, AnEffectWhoseComponentAnEarlierEffectMadeDirtySeesItsNextRender) {
  TestHost host;
  std::vector<std::string> seen;
  host.mount(component(LateLoadParent, LateLoadProps{{}, &seen}));
  host.run_until_idle();
  // The parent's effect wrote the text before the child's effect first ran:
  // that run waits for the child's render of "loaded".
  EXPECT_EQ(seen, (std::vector<std::string>{"loaded"}));
  EXPECT_TRUE(host.runtime().errors().empty());
}

Element Runaway(const EffectProps& p) {
  auto spin = use_signal<int>(0);
  p.probe->spin = spin;
  use_effect([spin] { spin.set(spin() + 1); });  // never settles
  return div(std::to_string(spin()));
}

TEST(Effect, ARunawayEffectIsReportedInsteadOfHanging) {
  TestHost host;
  EffectProbe probe;
  host.mount(component(Runaway, EffectProps{&probe}));
  // mount returns even though the effect cannot settle, since the flush is cut off and reported as
  // a single error.
  ASSERT_EQ(host.runtime().errors().size(), 1u);
  EXPECT_NE(host.runtime().errors()[0].find("runaway effect"), std::string::npos);
  // Each run adds one to spin, so its value shows that the flush went on for about kMaxFlushPasses
  // passes before it gave up.
  EXPECT_GE(probe.spin.peek(), kMaxFlushPasses - 1);
}

// ---- resources ----------------------------------------------------------------------

struct ResourceProbe {
  Signal<std::string> query;
  Resource<std::string> resource;
  std::vector<std::string> started;
  std::vector<std::string> finished;
  std::vector<std::string> cancelled;
  int once_loads = 0;
};
struct ResourceProps {
  ResourceProbe* probe;
  bool operator==(const ResourceProps&) const = default;
};

// Lives in the coroutine frame of load_for. If the frame is destroyed while the load waits, done
// is still false and the destructor logs the query as cancelled.
struct CancelRecorder {
  ResourceProbe* probe;
  std::string q;
  bool done = false;
  ~CancelRecorder() {
    if (!done) probe->cancelled.push_back(q);
  }
};

// The query is taken by value because the coroutine uses it after its wait, when the caller's
// string may be gone.
Task<std::string> load_for(ResourceProbe* probe, std::string q) {
  CancelRecorder rec{probe, q};
  probe->started.push_back(q);
  // The slow query takes ten times as long as the others so that a newer load can overtake it.
  co_await sleep_for(q == "slow" ? 100ms : 10ms);
  rec.done = true;
  probe->finished.push_back(q);
  co_return "result:" + q;
}

Task<int> load_once(ResourceProbe* probe) {
  ++probe->once_loads;
  co_return 1;
}

Element Search(const ResourceProps& p) {
  auto query = use_signal<std::string>(std::string("a"));
  p.probe->query = query;
  // query() is read inside the loader, which ties the resource to the query: a new query starts a
  // new load. The loader below reads no signal and so has no reason to run again.
  auto results = use_resource([query, probe = p.probe] { return load_for(probe, query()); });
  auto once = use_resource([probe = p.probe] { return load_once(probe); });
  p.probe->resource = results;
  (void)once;
  const auto& v = results.value();
  return div(test_id("out"), v ? *v : std::string("(loading)"));
}

TEST(Resource, KeepsTheOldValueWhileReloadingAndTheNewestLoadWins) {
  TestHost host;
  ResourceProbe probe;
  host.mount(component(Search, ResourceProps{&probe}));
  EXPECT_EQ(host.find_by_test_id("out").text(), "(loading)");
  host.advance(20ms);
  EXPECT_EQ(host.find_by_test_id("out").text(), "result:a");

  probe.query.set("b");
  host.run_until_idle();
  EXPECT_TRUE(probe.resource.loading());
  EXPECT_EQ(host.find_by_test_id("out").text(), "result:a");  // old value stays
  host.advance(20ms);
  EXPECT_EQ(host.find_by_test_id("out").text(), "result:b");

  probe.query.set("slow");
  // Lets the slow load start and reach its sleep. Without this flush c would replace slow before
  // it began, and no cancellation would be logged.
  host.run_until_idle();
  probe.query.set("c");
  // 200ms is beyond the 100ms of slow, so a load that was not cancelled would have finished and
  // shown up in the log.
  host.advance(200ms);
  EXPECT_EQ(host.find_by_test_id("out").text(), "result:c");
  EXPECT_EQ(probe.cancelled, (std::vector<std::string>{"slow"}));
  EXPECT_EQ(probe.finished, (std::vector<std::string>{"a", "b", "c"}));

  // Restart through the handle (as a child or a task would).
  probe.resource.restart();
  host.advance(20ms);
  EXPECT_EQ(probe.finished.back(), "c");
  // A restart loads the current query again, making the log a, b, c, c.
  EXPECT_EQ(probe.finished.size(), 4u);
  // The resource that reads no signal ran once, whatever re-rendered.
  EXPECT_EQ(probe.once_loads, 1);
}

// ---- scopes ------------------------------------------------------------------------------

struct ItemProps {
  std::string name;
  bool* guard_ran = nullptr;
  bool* step_after_sleep = nullptr;
  bool operator==(const ItemProps&) const = default;
};

// The destructor runs when the coroutine frame holding the guard is destroyed, whether the task
// ended or was cancelled, so the flag proves the cleanup.
struct Guard {
  bool* flag;
  ~Guard() {
    if (flag) *flag = true;
  }
};

// The hour is far longer than the time the tests advance, so the task stays in its sleep until it
// is cancelled. A set after flag would mean that it resumed past the wait.
Task<void> long_task(bool* guard_ran, bool* after) {
  Guard g{guard_ran};
  co_await sleep_for(1h);
  if (after) *after = true;
}

Element Item(const ItemProps& p) {
  auto clicks = use_signal<int>(0);
  use_future([&p] { return long_task(p.guard_ran, p.step_after_sleep); });
  return li(test_id("item-" + p.name),
            button(test_id("btn-" + p.name), on_click([clicks] { clicks.set(clicks.peek() + 1); }),
                   p.name + ":" + std::to_string(clicks())));
}

struct ListProbe {
  Signal<std::vector<std::string>> names;
  Signal<bool> show_extra;
  bool guard_ran = false;
  bool step_after_sleep = false;
};
struct ListProps {
  ListProbe* probe;
  bool operator==(const ListProps&) const = default;
};

Element ItemList(const ListProps& p) {
  auto names = use_signal<std::vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
  auto show = use_signal<bool>(true);
  p.probe->names = names;
  p.probe->show_extra = show;
  std::vector<Element> items;
  // The name is the key, so an item's click count and DOM node follow the name when the list is
  // reordered.
  for (const auto& n : names()) items.push_back(keyed(n, component(Item, ItemProps{n})));
  std::optional<Element> extra;
  // Leaving extra empty removes this Item, and with it its signal and its task.
  if (show()) extra = component(Item, ItemProps{"extra", &p.probe->guard_ran, &p.probe->step_after_sleep});
  return div(ul(std::move(items)), std::move(extra), span(test_id("tail"), "tail"));
}

TEST(Scope, SurvivesKeyedReordersAndDiesWithItsConditional) {
  TestHost host;
  ListProbe probe;
  host.mount(component(ItemList, ListProps{&probe}));
  host.find_by_test_id("btn-b").click();
  host.find_by_test_id("btn-b").click();
  host.find_by_test_id("btn-extra").click();
  // The id is kept to tell a moved node from one that was rebuilt with the same text.
  uint32_t b_node = host.find_by_test_id("item-b").id();
  EXPECT_EQ(host.find_by_test_id("btn-b").text(), "b:2");

  probe.names.set({"c", "b", "a", "d"});
  host.run_until_idle();
  EXPECT_EQ(host.find_by_test_id("btn-b").text(), "b:2");
  EXPECT_EQ(host.find_by_test_id("item-b").id(), b_node);  // same DOM node, moved
  EXPECT_EQ(host.find_by_test_id("btn-d").text(), "d:0");
  EXPECT_EQ(host.find_all_by_tag("li").size(), 5u);
  EXPECT_EQ(host.find_all_by_tag("li")[0].text(), "c:0");

  probe.names.set({"b"});
  host.run_until_idle();
  EXPECT_EQ(host.find_by_test_id("btn-b").text(), "b:2");
  EXPECT_FALSE(host.find_by_test_id("item-a"));

  // The conditional item: its task's guard runs on unmount and no later step does.
  EXPECT_EQ(host.find_by_test_id("btn-extra").text(), "extra:1");
  probe.show_extra.set(false);
  host.run_until_idle();
  EXPECT_FALSE(host.find_by_test_id("item-extra"));
  EXPECT_TRUE(probe.guard_ran);
  EXPECT_FALSE(probe.step_after_sleep);
  EXPECT_TRUE(host.find_by_test_id("tail"));
  probe.show_extra.set(true);
  host.run_until_idle();
  EXPECT_EQ(host.find_by_test_id("btn-extra").text(), "extra:0");  // a new instance
}

TEST(Task, CancelAbandonsAtTheNextAwaitAndRunsGuards) {
  TestHost host;
  bool guard = false;
  bool after = false;
  TaskHandle h = spawn_app([&] { return long_task(&guard, &after); });
  // Lets the task start and reach its sleep, so the cancel meets it at a wait with its guard
  // already built.
  host.advance(10ms);
  EXPECT_FALSE(h.finished());
  h.cancel();
  host.run_until_idle();
  EXPECT_TRUE(h.finished());
  EXPECT_TRUE(guard);
  EXPECT_FALSE(after);

  // Cancelled before its first step: never runs.
  bool guard2 = false;
  TaskHandle h2 = spawn_app([&] { return long_task(&guard2, nullptr); });
  h2.cancel();
  host.run_until_idle();
  EXPECT_TRUE(h2.finished());
}

Task<void> short_pool_task(std::atomic<bool>* job_done, bool* resumed) {
  // The flag is set inside the job, before its result goes back to the task, so seeing it true
  // does not mean that the task has resumed.
  auto job = [job_done](const std::atomic<bool>&) {
    job_done->store(true);
    return 1;
  };
  co_await offload(std::move(job));
  *resumed = true;
}

struct PoolTaskProbe {
  std::atomic<bool>* job_done;
  bool* resumed;
  bool operator==(const PoolTaskProbe&) const = default;
};

Element PoolTaskOwner(const PoolTaskProbe& p) {
  use_future([&p] { return short_pool_task(p.job_done, p.resumed); });
  return span(test_id("pool-task-owner"));
}

// Unmounting (a route change in the window, a test body) cancels the
// component's tasks outside the executor, sometimes just as a task's last
// completion is queued: the task ends and goes away, and the cancellation
// must not reach into it afterwards (ASan catches that).
TEST(Task, UnmountingMayMeetATasksLastStep) {
  // The meeting of unmount and completion depends on thread timing, so one round may miss it; each
  // round uses a fresh host and a fresh task.
  for (int round = 0; round < 20; ++round) {
    TestHost host;
    std::atomic<bool> job_done{false};
    bool resumed = false;
    PoolTaskProbe probe{&job_done, &resumed};
    host.mount(component(PoolTaskOwner, probe));
    while (!job_done.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // its completion is queued by now
    host.unmount();
    EXPECT_TRUE(host.run_until_settled());
  }
}

// ---- cells and spawners ----------------------------------------------------------------------

struct CellProbe {
  int renders = 0;
  Signal<bool> shown;
  Signal<int> tick;
  Ref<int> clicks;
  Spawner spawner;
};
struct CellProps {
  CellProbe* probe;
  bool operator==(const CellProps&) const = default;
};

// A click changes the ref, which the render does not read, while tick is read in the render. A
// test can thus change one without rendering and force a render through the other.
Element CellOwner(const CellProps& p) {
  ++p.probe->renders;
  auto tick = use_signal<int>(0);
  auto clicks = use_ref<int>(0);
  p.probe->tick = tick;
  p.probe->clicks = clicks;
  p.probe->spawner = use_spawner();
  return button(test_id("cell"), on_click([clicks] { ++*clicks; }), "tick " + std::to_string(tick()));
}

// Hiding and showing the owner unmounts it and mounts a new instance, which the tests use to end
// its cells and its tasks.
Element CellParent(const CellProps& p) {
  auto shown = use_signal<bool>(true);
  p.probe->shown = shown;
  if (!shown()) return span(test_id("cell-gone"));
  return component(CellOwner, CellProps{p.probe});
}

TEST(Ref, KeepsItsValueAcrossRendersAndAWriteRendersNothing) {
  TestHost host;
  CellProbe probe;
  host.mount(component(CellParent, CellProps{&probe}));
  // A copy of the handle. Comparing it later tells the same cell from a new one with an equal
  // value.
  const Ref<int> first = probe.clicks;
  host.find_by_test_id("cell").click();
  host.find_by_test_id("cell").click();
  EXPECT_EQ(*probe.clicks, 2);
  EXPECT_EQ(probe.renders, 1);

  probe.tick.set(1);
  host.run_until_idle();
  EXPECT_EQ(probe.renders, 2);
  EXPECT_EQ(probe.clicks, first);  // the same cell
  EXPECT_EQ(*probe.clicks, 2);

  // A new instance has a new cell.
  probe.shown.set(false);
  host.run_until_idle();
  probe.shown.set(true);
  host.run_until_idle();
  EXPECT_EQ(*probe.clicks, 0);
  EXPECT_FALSE(probe.clicks == first);
}

TEST(Spawner, ItsTasksBelongToItsComponentAndNoneStartOnceItUnmounted) {
  TestHost host;
  CellProbe probe;
  host.mount(component(CellParent, CellProps{&probe}));
  const Spawner spawner = probe.spawner;  // kept, as a page struct or a callback keeps it
  bool guard = false;
  bool after = false;
  // Started outside a render but through the component's spawner, so the task ends with that
  // component and not with the app.
  TaskHandle running = spawner.spawn([&] { return long_task(&guard, &after); });
  host.advance(5ms);
  EXPECT_FALSE(running.finished());

  probe.shown.set(false);
  host.run_until_idle();
  EXPECT_TRUE(running.finished());
  EXPECT_TRUE(guard);
  EXPECT_FALSE(after);

  bool late_ran = false;
  TaskHandle late = spawner.spawn([&late_ran]() -> Task<> {
    late_ran = true;
    co_return;
  });
  host.run_until_idle();
  // A spawner whose component has gone returns an invalid handle, and the task body is not
  // entered.
  EXPECT_FALSE(late.valid());
  EXPECT_FALSE(late_ran);
}

// ---- context -------------------------------------------------------------------------------

struct Theme {
  std::string name;
};

// The value is looked up by the type Theme, so provider and reader need no other name in common.
Element ThemedLeaf() { return span(test_id("leaf"), use_context<Theme>().name); }
Element ThemeProvider() {
  provide_context(Theme{"dark"});
  return div(component(ThemedLeaf));
}

TEST(Context, DescendantsReadTheProvidedValueAndAMissingProviderIsFatal) {
  TestHost host;
  host.mount(component(ThemeProvider));
  EXPECT_EQ(host.find_by_test_id("leaf").text(), "dark");

  // The statement runs in a child process, so its abort does not end this test. The pattern is
  // matched against the error output, with the parentheses escaped, and it spells out the full
  // type name: renaming Theme or moving it to another namespace means changing the pattern too.
  EXPECT_DEATH(
      {
        TestHost lonely;
        lonely.mount(component(ThemedLeaf));
      },
      "Could not find context kestrune::ui::\\(anonymous namespace\\)::Theme");
}

}  // namespace
}  // namespace kestrune::ui
