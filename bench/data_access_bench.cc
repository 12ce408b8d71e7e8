// Data-access costs the screens and the engine pay on every load: a long
// conversation with attachments, and the agent list of the fresh catalogue.
#include "backend/agents_tools.h"
#include "backend/conversations.h"
#include "fixtures/test_store.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using kestrune::testing::TestStore;

// 1,000 messages, every fifth an assistant reply naming one exported chart:
// 200 attachment rows, recorded by add_message itself.
struct LongConversation {
  // The body already uses the store, which is constructed before it runs. The directory must exist
  // before the stream opens, since an ofstream does not create missing parents.
  LongConversation() {
    fs::create_directories(store.dir() / "assets/exports");
    std::ofstream(store.dir() / "assets/exports/chart.png") << "png";
    roots = {store.dir().path(), store.dir() / "runtime"};
    id = *kestrune::backend::create_conversation(store.conn(), "Long");
    for (int i = 0; i < 1000; ++i) {
      // Replies fall on i = 4, 9, ... 999, which makes 200 of the 1000, and they all name the same
      // file.
      const bool reply = i % 5 == 4;
      const std::string text = reply ? "Here is the chart: [[ATTACH_IMAGE: assets/exports/chart.png]]\nDone."
                                     : "Question number " + std::to_string(i) + " with some words in it.";
      (void)kestrune::backend::add_message(store.conn(), id, reply ? "assistant" : "user", text, false, roots);
    }
  }
  // Declared first, so it is destroyed last, after the roots that were built from its directory.
  TestStore store;
  kestrune::platform::ProducedFileRoots roots;
  int64_t id = 0;
};

// The conversation is built once before the loop, so its inserts are not timed.
void BM_LoadMessagesOf1000With200Attachments(benchmark::State& state) {
  LongConversation c;
  size_t attachments = 0;
  for (auto _ : state) {
    auto messages = kestrune::backend::load_messages(c.store.conn(), c.id);
    if (!messages) state.SkipWithError(messages.error().to_string().c_str());
    // Reset on each pass, so the counter reports the attachments of one load rather than a sum
    // over iterations.
    attachments = 0;
    for (const auto& m : *messages) attachments += m.attachments.size();
    benchmark::DoNotOptimize(messages);
  }
  state.counters["attachments"] = static_cast<double>(attachments);
}
BENCHMARK(BM_LoadMessagesOf1000With200Attachments)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->DisplayAggregatesOnly(true);

// Each iteration adds another row to the same conversation, so it grows during the timing and
// later calls run against a longer history than the first.
void BM_AddMessage(benchmark::State& state) {
  TestStore store;
  kestrune::platform::ProducedFileRoots roots{store.dir().path(), store.dir() / "runtime"};
  const int64_t id = *kestrune::backend::create_conversation(store.conn(), "Adds");
  const bool assistant = state.range(0) != 0;
  // Only the attachment case needs the file on disk; it is written once, outside the timed loop.
  if (assistant) {
    fs::create_directories(store.dir() / "assets/exports");
    std::ofstream(store.dir() / "assets/exports/chart.png") << "png";
  }
  const std::string text = assistant ? "[[ATTACH_IMAGE: assets/exports/chart.png]]" : "A user question.";
  for (auto _ : state) {
    auto m = kestrune::backend::add_message(store.conn(), id, assistant ? "assistant" : "user", text, false, roots);
    if (!m) state.SkipWithError(m.error().to_string().c_str());
  }
}
// Argument 0 times a plain user message, 1 an assistant reply with an attachment marker.
BENCHMARK(BM_AddMessage)->Arg(0)->Arg(1)->ArgNames({"with_attachment"})->Unit(benchmark::kMicrosecond);

void BM_ListAgentsFreshCatalogue(benchmark::State& state) {
  TestStore store;
  size_t agents = 0;
  for (auto _ : state) {
    auto list = kestrune::backend::list_agents(store.conn());
    if (!list) state.SkipWithError(list.error().to_string().c_str());
    agents = list->size();
    benchmark::DoNotOptimize(list);
  }
  // Holds the size of the last list read, to show how many agents the time covers.
  state.counters["agents"] = static_cast<double>(agents);
}
BENCHMARK(BM_ListAgentsFreshCatalogue)->Unit(benchmark::kMicrosecond)->Repetitions(7)->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
