// A 20-page PDF report through the document writer, as the tool writes it.
#include "fixtures/temp_dir.h"
#include "tools/documents/document_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <regex>

namespace kestrune::tools {
namespace {

// Runs pdfinfo and reads the count from its output: a line "Pages:   20" gives 20. Returns -1 when
// the pipe can't be opened or no such line appears.
int pdf_pages(const std::string& path) {
  std::string out;
  std::fflush(nullptr);
  if (std::FILE* p = ::popen(("pdfinfo '" + path + "'").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  // The match holds iterators into out, so out must stay unchanged until stoi has read the group.
  std::smatch m;
  return std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

void BM_PdfReport20Pages(benchmark::State& state) {
  std::string content = "# Operations review\n\n";
  for (int i = 0; i < 286; ++i) {
    content += "## Finding " + std::to_string(i) + "\n";
    // The citation number cycles from 1 to 9: finding 0 cites E1, finding 8 cites E9 and finding 9
    // cites E1 again.
    content +=
        "The site inspection found that throughput rose while the error rate of the packing line fell; "
        "the team recommends keeping the new shift plan and reviewing it again next quarter [E" +
        std::to_string(i % 9 + 1) + "].\n\n";
  }
  const nlohmann::ordered_json request = {{"format", "pdf"}, {"content", content}};
  testing::TempDir dir;
  // Declared after dir, so it is destroyed before the directory object.
  testing::ScopedCwd cwd(dir.path());
  std::string last;
  for (auto _ : state) {
    auto answer = native_document_writer(request);
    if (!answer) {
      state.SkipWithError(answer.error().message().c_str());
      break;
    }
    last = *answer;
  }
  // Pages are counted once, after the loop, which keeps pdfinfo out of the timing.
  if (!last.empty()) {
    const std::string path = nlohmann::ordered_json::parse(last)["artifacts"][0]["path"];
    state.counters["pages"] = pdf_pages((dir / path).string());
  }
}
BENCHMARK(BM_PdfReport20Pages)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace kestrune::tools

BENCHMARK_MAIN();
