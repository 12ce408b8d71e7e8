// Replays every fuzz corpus file through its target's body: the seeds from the
// tests and every input that once crashed or hung a parser stay fixed.
#include "fixtures/temp_dir.h"
#include "targets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrune::fuzz {
namespace {

class FuzzCorpus : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzCorpus, EveryFileRunsCleanlyAndQuickly) {
  const auto dir = testing::source_dir() / "fuzz" / "corpus" / std::string(GetParam().name);
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const auto start = std::chrono::steady_clock::now();
    GetParam().run(bytes.str());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A corpus file is small; seconds on one would be a hang in the making.
    EXPECT_LT(ms, 5000) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0u) << "empty corpus " << dir;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(fuzz_targets().begin(), fuzz_targets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::fuzz
