// Hostile text where it enters: file names with "..", separators, NUL, line
// breaks and leading dashes; huge queries and tool outputs; deeply nested
// JSON; invalid UTF-8. Each gives a clear error or a bounded result.
#include "backend/attachment_recorder.h"
#include "backend/conversations.h"
#include "core/text.h"
#include "engine/agent_output.h"
#include "engine/query_context.h"
#include "engine/routing.h"
#include "engine/structured_result.h"
#include "fixtures/test_store.h"
#include "platform/file_services.h"
#include "targets.h"
#include "tools/charts/chart_request.h"
#include "tools/common/tool_args.h"
#include "tools/runtime/export_asset.h"
#include "ui/sanitize.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Json = nlohmann::ordered_json;

const std::string kHostileNames[] = {
    "../../escape",
    "..",
    "a/b/../../c",
    "/etc/passwd",
    "a\\..\\..\\b",
    std::string("nul\0byte", 8),
    "line\nbreak",
    "-rf",
    "--help",
    "",
    " ",
    "\xff\xfe bad utf8",
    "CON",
    std::string(5000, 'n'),
};

// Every file directly under dir, recursively.
std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(e.path());
  }
  return out;
}

TEST(HostileNames, ChartExportsStayInTheirFolder) {
  TempDir root;
  const fs::path charts = root / "charts";
  platform::SaveExportOptions options;
  options.charts_dir = charts;
  options.show_folder = [](const fs::path&) {};
  size_t written = 0;
  for (const auto& name : kHostileNames) {
    for (const auto& ext : {std::string("svg"), name}) {
      auto r = platform::save_export(name, "<svg/>", ext, options);
      if (!r) continue;  // a clear error (a name too long for the file system)
      ++written;
      EXPECT_EQ(r->find('/'), std::string::npos) << *r;
      EXPECT_EQ(r->find('\0'), std::string::npos);
      EXPECT_EQ(r->find('\n'), std::string::npos);
      EXPECT_TRUE(fs::exists(charts / *r)) << *r;
    }
  }
  EXPECT_GT(written, 0u);
  // Nothing landed anywhere but in the charts folder itself.
  for (const auto& f : files_under(root.path())) EXPECT_EQ(f.parent_path(), charts) << f;
}

TEST(HostileNames, ExportsAndAttachmentsNeverReachOutsideTheProducedFiles) {
  testing::TestStore store;
  TempDir downloads;
  const fs::path work = store.dir() / "work";
  fs::create_directories(work / "assets/exports");
  store.dir().write("secret.txt", "top secret");
  store.dir().write("work/assets/exports/ok.png", "PNG");
  platform::ProducedFileRoots roots{work, work / "runtime"};
  for (const auto& name : kHostileNames) {
    for (const std::string& path : {name, "assets/exports/" + name, std::string("../secret.txt"),
                                    std::string("assets/exports/../../secret.txt")}) {
      auto r = tools::export_asset(Json{{"path", path}}, roots, downloads.path());
      EXPECT_FALSE(r) << path;
    }
  }
  EXPECT_TRUE(files_under(downloads.path()).empty());

  auto conv = backend::create_conversation(store.conn(), "names");
  ASSERT_TRUE(conv);
  std::string content = "[[ATTACH_IMAGE:assets/exports/ok.png]]\n";
  for (const auto& name : kHostileNames) {
    content += "[[ATTACH_FILE:" + name + "]]\n" + name + ".pdf\n![x](../" + name + ".png)\n";
  }
  content += "[[ATTACH_FILE:../secret.txt]]\n../../secret.txt\n";
  auto msg = backend::add_message(store.conn(), *conv, "assistant", content, false, roots);
  ASSERT_TRUE(msg) << msg.error().to_string();
  auto loaded = backend::load_messages(store.conn(), *conv);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  ASSERT_EQ((*loaded)[0].attachments.size(), 1u);  // only the file the program produced
  EXPECT_EQ((*loaded)[0].attachments[0].filename, "ok.png");
}

TEST(HostileNames, OpeningAPathNeverPassesAnOption) {
  TempDir dir;
  dir.write("open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir / "log").string() + "'\n");
  fs::permissions(dir / "open", fs::perms::owner_all);
  for (const char* name : {"-rf", "--help", "-"}) ASSERT_TRUE(platform::open_path(name, {(dir / "open").string()}));
  const std::string log = dir.read("log");
  EXPECT_EQ(log.find("\n-"), std::string::npos) << log;
  EXPECT_EQ(log.front(), '/') << log;
}

double seconds_of(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(HugeInput, TenMegabyteQueriesAndRepliesAreHandledInBoundedTime) {
  std::string words;
  while (words.size() < (10u << 20)) words += "please research the quarterly revenue report and compare it. ";
  const std::string pieces[] = {
      words,
      "ARTIFACT_CONTEXT:\n" + std::string(10u << 20, 'x') + "\n[[ARTIFACT_REF:{\"id\":1}]]",
      std::string(10u << 20, '{'),
      std::string(5u << 20, '[') + std::string(5u << 20, ']'),
      std::string(10u << 20, '"'),
      "{\"summary\":\"" + std::string(10u << 20, 'a') + "\"}",
  };
  for (const auto& text : pieces) {
    const double secs = seconds_of([&] {
      auto r = engine::parse_agent_output(text, false, std::nullopt);
      EXPECT_EQ(r.raw_response.size(), text.size());
      (void)engine::split_query_context(text);
      (void)engine::read_router_reply(text);
      (void)engine::complex_intent_override(text);
      (void)engine::decide_fast_route(std::vector<engine::FastPathSupervisor>{{"web", "search, web", "", false, 1}},
                                      text, false);
      (void)engine::deserialize_structured_response(text);
      // Every parser of outside text, the web page readers and the sanitizer
      // included, on prose and on one pathological piece (a few seconds each).
      if (&text == &pieces[0] || &text == &pieces[4]) {
        for (const auto& target : fuzz::fuzz_targets()) target.run(text);
      }
    });
    EXPECT_LT(secs, 60.0) << text.substr(0, 20);
  }
}

TEST(HugeInput, DeeplyNestedJsonIsRefusedOrReadWithoutOverflowingTheStack) {
  const size_t depth = 2'000'000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  const std::string objects = [&] {
    std::string s;
    for (size_t i = 0; i < depth / 4; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(depth / 4, '}');
    return s;
  }();
  for (const auto* text : {&nested, &objects}) {
    (void)engine::parse_agent_output(*text, false, std::nullopt);
    (void)engine::deserialize_structured_response(*text);
    (void)engine::read_orchestration_decision(*text);
    (void)tools::normalize_tool_args(Json{{"input", *text}});
    for (const auto& target : fuzz::fuzz_targets()) target.run(*text);
  }
}

TEST(HugeInput, NestingPastTheLimitReadsAsInvalidJson) {
  auto nested = [](size_t depth) {
    std::string inner = std::string(depth - 1, '[') + "\"[not a level\"" + std::string(depth - 1, ']');
    return "{\"tool\":\"web_search\",\"input\":" + inner + "}";
  };
  const auto at_limit = engine::parse_agent_output(nested(kMaxJsonNesting), false, std::nullopt);
  EXPECT_EQ(at_limit.extra.value("tool", ""), "web_search");
  const auto past = engine::parse_agent_output(nested(kMaxJsonNesting + 1), false, std::nullopt);
  EXPECT_FALSE(past.extra.contains("tool"));
  EXPECT_EQ(engine::deserialize_structured_response(nested(kMaxJsonNesting + 1)).error().message(),
            "recursion limit exceeded");
  EXPECT_EQ(tools::deserialize_chart_request(nested(kMaxJsonNesting + 1)).error().message(),
            "recursion limit exceeded");
  const Json args{{"input", nested(kMaxJsonNesting + 1)}};
  EXPECT_EQ(tools::normalize_tool_args(args), args);  // kept as text, not read
}

TEST(HugeInput, AHundredThousandLineToolOutputStoresAndRenders) {
  testing::TestStore store;
  std::string output;
  for (int i = 0; i < 100'000; ++i)
    output += "line " + std::to_string(i) + " of the tool's output: report_" + std::to_string(i) + ".pdf\n";
  auto conv = backend::create_conversation(store.conn(), "big");
  ASSERT_TRUE(conv);
  platform::ProducedFileRoots roots{store.dir() / "work", store.dir() / "runtime"};
  const double secs = seconds_of([&] {
    auto id = backend::add_message(store.conn(), *conv, "assistant", output, false, roots);
    ASSERT_TRUE(id) << id.error().to_string();
    auto loaded = backend::load_messages(store.conn(), *conv);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->back().content, output);
    EXPECT_FALSE(ui::render_markdown(output).html().empty());
    EXPECT_FALSE(ui::sanitize_html(output).html().empty());
  });
  EXPECT_LT(secs, 60.0);
}

TEST(InvalidUtf8, IsStoredAsGivenAndWrittenAsReplacementCharacters) {
  const std::string bad = "ok \xC3\x28 \xA0\xA1 \xF0\x28\x8C\xBC \xED\xA0\x80 end";
  testing::TestStore store;
  auto conv = backend::create_conversation(store.conn(), bad);
  ASSERT_TRUE(conv);
  auto id = backend::add_message(store.conn(), *conv, "user", bad, false);
  ASSERT_TRUE(id);
  auto loaded = backend::load_messages(store.conn(), *conv);
  ASSERT_TRUE(loaded && loaded->size() == 1u);
  EXPECT_EQ((*loaded)[0].content, bad);  // the user's bytes, unchanged

  engine::StructuredResponse response;
  response.messages.push_back({bad, "assistant"});
  auto json = engine::serialize_structured_response(response);
  ASSERT_TRUE(json);
  auto back = engine::deserialize_structured_response(*json);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_NE(back->messages[0].message.find("\xEF\xBF\xBD"), std::string::npos);

  auto parsed = engine::parse_agent_output("{\"summary\":\"" + bad + "\"} " + bad, false, std::nullopt);
  EXPECT_EQ(parsed.raw_response.substr(parsed.raw_response.size() - bad.size()), bad);
  (void)parsed.extra.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (const auto& target : fuzz::fuzz_targets()) target.run(bad);
  EXPECT_NE(ui::sanitize_html(bad).html().find("end"), std::string::npos);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// Found by fuzzing: a number past the double range made the strict reader throw
// out of the parser (std::terminate) instead of failing the read.
TEST(HostileNumbers, NumbersPastTheDoubleRangeAreReadErrors) {
  for (const char* text : {R"({"route":1e400,"personality_mode":"a","reason":"r"})", "2e022222", "[-1e999]"}) {
    auto decision = engine::read_orchestration_decision(text);
    ASSERT_FALSE(decision) << text;
    EXPECT_NE(decision.error().message().find("number overflow"), std::string::npos) << decision.error().message();
    EXPECT_FALSE(engine::deserialize_structured_response(text)) << text;
    EXPECT_FALSE(engine::read_router_reply(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace kestrune
