// Reading a large agent reply and rendering it for display: the cost paid once
// per agent turn and once per stored message shown.
#include "engine/agent_output.h"
#include "engine/display_format.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kestrune::engine;

// Prose with a fenced final report holding evidence, artifacts and a chart.
std::string mixed_reply(size_t target_bytes) {
  std::string reply = "I looked at the sources below.\n\n";
  std::string evidence;
  // Prose and evidence grow together until their sum reaches 60 percent of the target; for 50 *
  // 1024 = 51200 bytes that is 30720. The rest is left for the report's other fields and the
  // closing remarks.
  for (int i = 0; reply.size() + evidence.size() < target_bytes * 6 / 10; ++i) {
    // The citation number cycles through 1 to 9, so i = 8 gives [E9] and i = 9 gives [E1] again.
    reply += "Paragraph " + std::to_string(i) + ": the market grew by 3.5 percent, see https://example.test/p" +
             std::to_string(i) + " for details [E" + std::to_string(i % 9 + 1) + "].\n";
    if (!evidence.empty()) evidence += ",";
    // In the raw literal the backslashes before the quotes reach the reply, which keeps the JSON
    // valid. The brace pair sits inside a string value, where it must not count as structure.
    evidence += R"({"title":"Source )" + std::to_string(i) + R"(","url":"https://example.test/s)" + std::to_string(i) +
                R"(","snippet":"A finding with a {brace} and a \"quote\" inside, number )" + std::to_string(i) +
                R"("})";
  }
  reply += "\n```json\n{\"final\":{\"status\":\"completed\",\"summary\":\"## Result\\nThe market grew.\",";
  reply += "\"evidence\":[" + evidence + "],";
  reply += R"("artifacts":["assets/exports/report_1.pdf",{"path":"assets/exports/data.csv"}],)";
  // The last two braces close the "final" object and the outer one opened with the fence.
  reply += R"("charts":[{"chart_type":"bar","title":"Growth","labels":["a","b","c"],"data":[1,2.5,3]}]}})";
  reply += "\n```\n";
  while (reply.size() < target_bytes) reply += "Closing remark with more words to read. ";
  return reply;
}

// Mostly prose, as a chatty model writes.
std::string prose_reply(size_t target_bytes) {
  std::string reply;
  // Whole sentence pairs are appended, so the reply may run slightly past the target.
  while (reply.size() < target_bytes) {
    reply += "The committee reviewed the proposal and found that it meets the stated goals; ";
    reply += "a few open questions remain (see https://example.test/notes) but none block the release.\n";
  }
  return reply;
}

void run(benchmark::State& state, const std::string& reply) {
  for (auto _ : state) {
    auto result = parse_agent_output(reply, false, std::string("detailed"));
    auto response = render_response_markdown(result);
    benchmark::DoNotOptimize(response);
  }
  // Throughput counts input bytes, not rendered ones.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

void BM_ParseAndRender_Mixed50KB(benchmark::State& state) { run(state, mixed_reply(50 * 1024)); }
void BM_ParseAndRender_Prose50KB(benchmark::State& state) { run(state, prose_reply(50 * 1024)); }

}  // namespace

BENCHMARK(BM_ParseAndRender_Mixed50KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndRender_Prose50KB)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
