// The settings screen: readiness derived from a health report, the shown
// values, the checked number fields, and the page against the fake server.
#include "screens/settings/settings_page.h"

#include "screens/settings/health_card.h"
#include "screens/settings/readiness.h"
#include "screens/status_parts/number_field.h"
#include "screens/status_parts/stored_screen_test.h"

#include <gtest/gtest.h>

namespace kestrune::screens::settings {
namespace {

using backend::RuntimeHealthReport;

// Checks the settings screen at two levels: plain functions fed with made-up values, and the whole
// page over a seeded database and a fake model server. The report tests start from this healthy
// report and spoil a few of its fields, so a changed result points at those fields. The page tests
// prepare the server and any stored values first, then mount, then wait with settle for a card,
// marker or text before reading on, because the probe and the writes finish after the mount.
// Changes are judged by what the page shows and by what the database holds.
RuntimeHealthReport healthy() {
  RuntimeHealthReport r;
  r.endpoint = "http://127.0.0.1:11434";
  r.installed_models = {"qwen2.5:7b-instruct"};
  r.default_model = r.utility_model = "qwen2.5:7b-instruct";
  r.runtime_dir = "/run/kestrune_runtime";
  r.python_command = "python3";
  r.protoc_path = "/usr/bin/protoc";
  r.ollama_reachable = r.default_model_installed = r.utility_model_installed = r.native_tools_active = true;
  return r;
}

// The rows show what the check count is made of: the server, the default model, the utility model,
// the native tools and protoc each cost one point when they fail. Offline clears two of these
// flags, so 5 becomes 3. Python costs nothing and only shortens the summary's list of what is
// ready.
TEST(Readiness, SummaryNextStepAndChecks) {
  struct Case {
    const char* name;
    std::function<void(RuntimeHealthReport&)> change;
    const char* summary_starts;
    const char* next_step;
    int checks;
  };
  const Case cases[] = {
      {"all well", [](auto&) {}, "Local runtime is ready for chat, native tools, and optional", "Runtime looks healthy",
       5},
      {"offline",
       [](auto& r) {
         r.ollama_reachable = false;
         r.default_model_installed = false;
       },
       "Ollama is offline.", "Start Ollama", 3},
      {"model missing", [](auto& r) { r.default_model_installed = false; }, "Your selected runtime model is not",
       "Choose installed model", 4},
      {"no python", [](auto& r) { r.python_command.reset(); }, "Local runtime is ready for chat and native tools.",
       "Runtime looks healthy", 5},
      {"utility missing", [](auto& r) { r.utility_model_installed = false; }, "Local runtime is ready for chat, native",
       "Pick utility model", 4},
      // protoc is reported, never decisive: nothing in Kestrune runs it.
      {"no protoc", [](auto& r) { r.protoc_path.reset(); }, "Local runtime is ready for chat, native",
       "Runtime looks healthy", 4},
      {"no protoc, tools down",
       [](auto& r) {
         r.protoc_path.reset();
         r.native_tools_active = false;
       },
       "The native tool runtime is not ready yet.", "Restart native runtime", 3},
  };
  for (const auto& c : cases) {
    // Each row changes a fresh healthy report, so no row sees the faults of the one before.
    auto r = healthy();
    c.change(r);
    const Readiness got = runtime_readiness(r);
    // A result of 0 from rfind with start 0 means the summary begins with the expected text. The
    // rest of the sentence is left open, so its wording can change without breaking the table.
    EXPECT_EQ(got.summary.rfind(c.summary_starts, 0), 0u) << c.name << ": " << got.summary;
    EXPECT_EQ(got.next_step, c.next_step) << c.name;
    EXPECT_EQ(got.checks, c.checks) << c.name;
  }
  // Having no report yet is a state of its own: it gives 0 checks and a waiting text, while a
  // report from an offline server still scores 3.
  const Readiness waiting = runtime_readiness(std::nullopt);
  EXPECT_EQ(waiting.summary, "Checking local runtime health...");
  EXPECT_EQ(waiting.next_step, "Checking runtime");
  EXPECT_EQ(waiting.checks, 0);
}

// A card that is ok is emerald whatever its status says. For the others the status is compared
// with case: "missing" gives amber, while "Missing" and "offline" give red.
TEST(HealthCards, TonesAndValues) {
  EXPECT_EQ(health_card_tone(true, "missing"), "bg-emerald-50 text-emerald-600");
  EXPECT_EQ(health_card_tone(false, "missing"), "bg-amber-50 text-amber-700");
  EXPECT_EQ(health_card_tone(false, "Missing"), "bg-red-50 text-red-600");
  EXPECT_EQ(health_card_tone(false, "offline"), "bg-red-50 text-red-600");

  auto r = healthy();
  r.python_command.reset();
  r.protoc_path.reset();
  r.ollama_reachable = false;
  const auto cards = health_cards(r);
  // The size must hold before the lines below index as far as cards[6].
  ASSERT_EQ(cards.size(), 7u);
  EXPECT_EQ(cards[0].detail, "Endpoint: http://127.0.0.1:11434. Start Ollama, then refresh this panel.");
  EXPECT_EQ(health_card_tone(cards[0].ok, cards[0].status), "bg-red-50 text-red-600");
  EXPECT_EQ(cards[3].status, "optional");
  EXPECT_TRUE(cards[3].ok);  // Python is optional: always emerald
  EXPECT_EQ(cards[3].value, "python (optional, not found)");
  EXPECT_EQ(health_card_tone(cards[4].ok, cards[4].status), "bg-amber-50 text-amber-700");
  EXPECT_EQ(cards[4].value, "protoc (not found)");
  EXPECT_EQ(cards[6].value, "/run/kestrune_runtime");

  ui::TestHost host;
  // A card without a value leaves the value element out instead of drawing an empty one.
  host.mount(ui::component(HealthCard, HealthCardProps{"hub", "Ollama", "offline", false, "d", std::nullopt}));
  EXPECT_FALSE(host.find_by_test_id("health-value"));
}

TEST(ShownSettings, DefaultsOnlyForAbsentKeys) {
  const auto fresh = shown_settings({}, {});
  EXPECT_EQ(fresh.default_model, "qwen2.5:7b-instruct");
  EXPECT_EQ(fresh.utility_model, "qwen2.5:7b-instruct");
  EXPECT_EQ(fresh.max_iterations, "10");
  EXPECT_EQ(fresh.tool_timeout_ms, "45000");
  EXPECT_EQ(fresh.model_timeout_ms, "90000");
  const auto listed = shown_settings({{"max_iterations", ""}, {"default_chat_model", ""}}, {"phi3", "llama3"});
  EXPECT_EQ(listed.max_iterations, "");  // stored empty stays empty
  EXPECT_EQ(listed.default_model, "");
  EXPECT_EQ(listed.utility_model, "phi3");  // the first listed model stands in
}

// The function answers with the default's text only when a stored value exists and cannot be used,
// and with nullopt otherwise. The upper bounds of the input fields play no part: 9999999999 is far
// past what the timeout field accepts, yet it counts as usable. Twenty nines do not fit in 64 bits
// and fall back to 45000.
TEST(LimitDefaultInForce, OnlyForStoredValuesTheEngineCannotUse) {
  struct Case {
    const char* stored;
    std::optional<std::string> in_force;
  };
  const Case cases[] = {{"45000", std::nullopt},
                        {"1", std::nullopt},
                        {"9999999999", std::nullopt},
                        {"0", "45000"},
                        {"-5", "45000"},
                        {"abc", "45000"},
                        {"", "45000"},
                        {"99999999999999999999", "45000"},
                        {"12.5", "45000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(limit_default_in_force({{"tool_timeout_ms", c.stored}}, "tool_timeout_ms"), c.in_force) << c.stored;
  }
  EXPECT_EQ(limit_default_in_force({}, "tool_timeout_ms"), std::nullopt);  // nothing stored: the default is shown
  EXPECT_EQ(limit_default_in_force({{"max_iterations", "-1"}}, "max_iterations"), "10");
  EXPECT_EQ(limit_default_in_force({{"model_timeout_ms", "text"}}, "model_timeout_ms"), "90000");
}

// The text has to be digits from end to end, so signs, spaces and exponents are refused even where
// a lenient parser would find a number: "1e3" and " 5" both fail. Both bounds are inclusive, so 1
// and 50 pass while 0 and 51 do not.
TEST(NumberField, StoresOnlyWholeNumbersWithinBounds) {
  const NumberBounds iterations{1, 50, std::nullopt};
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"0", false},   {"1", true},   {"50", true},   {"51", false},
                        {"abc", false}, {"", false},   {"1e3", false}, {" 5", false},
                        {"5 ", false},  {"-5", false}, {"+5", false},  {"99999999999999999999", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(!number_field_error(c.text, iterations).has_value(), c.ok) << "'" << c.text << "'";
  }
  EXPECT_EQ(number_field_error("51", iterations), "Enter a whole number from 1 to 50.");
  // Without an upper bound the message names the minimum alone, and a value too large for 32 bits,
  // such as 12345678901, is accepted.
  EXPECT_EQ(number_field_error("9000", {10000, std::nullopt, 10000}), "Enter a whole number of at least 10000.");
  EXPECT_FALSE(number_field_error("12345678901", {10000, std::nullopt, 10000}));
}

class SettingsScreen : public testing::StoredScreenTest {
 protected:
  // The health cards appear once a report has arrived, so finding one means the probe has
  // finished. The element is looked up anew on each call, which lets settle repeat the question.
  bool probed() { return static_cast<bool>(host.find_by_test_id("health-card")); }
};

TEST_F(SettingsScreen, ShowsTheProbeAndTheStoredValues) {
  server.set_default("/api/tags", testing::FakeReply::tags({"phi3", "qwen2.5:7b-instruct"}));
  store_setting("default_chat_model", "llama3");
  store_setting("title_generator_model", "phi3");
  store_setting("max_iterations", "");
  mount(&Settings);
  // This is read straight after the mount, before settle lets the probe's answer in. Moved below
  // the wait, it would see the real count.
  EXPECT_EQ(text_of("checks-passing"), "0/5");
  ASSERT_TRUE(settle([&] { return probed(); }));
  EXPECT_EQ(host.find_all_by_test_id("health-card").size(), 7u);
  EXPECT_EQ(text_of("runtime-summary"),
            "Your selected runtime model is not installed yet. Pick an installed model or pull the missing one.");
  EXPECT_NE(host.html().find(server.base_url()), std::string::npos);  // the Ollama card shows the client's server
  const auto tiles = host.find_all_by_test_id("metric-value");
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0].text(), "llama3");
  EXPECT_EQ(tiles[2].text(), "Choose installed model");
  EXPECT_EQ(host.find_by_test_id("limit-max-iterations").prop("value"), "");
  // The stored model is not installed: its list leads with it, marked; the utility list marks phi3.
  EXPECT_EQ(host.find_by_test_id("default-model-select").text(), "llama3 (not installed)phi3qwen2.5:7b-instruct");
  EXPECT_EQ(host.find_by_test_id("default-model-select").prop("value"), "llama3");
  // The options of both selects are gathered in page order, so the default model's choice comes
  // first and the utility model's second. One selected entry per list is expected.
  std::vector<std::string> marked;
  for (const auto& o : host.find_all_by_tag("option"))
    if (o.prop("selected") == "true") marked.push_back(o.text());
  EXPECT_EQ(marked, (std::vector<std::string>{"llama3 (not installed)", "phi3"}));
  EXPECT_EQ(host.find_by_test_id("strict-offline-toggle").prop("checked"), "");
  EXPECT_TRUE(host.find_by_test_id("strict-offline-toggle").disabled());
  // The empty stored limit runs with its default, and the row says so.
  EXPECT_EQ(text_of("limit-max-iterations-default"),
            "The stored value cannot be used; the default (10 Turns) applies.");
  // Nothing was stored for this limit, so its default is simply the shown value and needs no
  // marker.
  EXPECT_FALSE(host.find_by_test_id("limit-tool-timeout-default"));
}

// The two stored values fail for different reasons: -5 is a number but not a positive one, and
// twenty nines overflow. Only the first is then repaired, which shows that each row is judged by
// its own key.
TEST_F(SettingsScreen, UnusableStoredLimitsAreMarkedUntilAGoodValueIsStored) {
  server.set_default("/api/tags", testing::FakeReply::tags({"qwen2.5:7b-instruct"}));
  store_setting("tool_timeout_ms", "-5");
  store_setting("model_timeout_ms", "99999999999999999999");
  mount(&Settings);
  // The markers depend on the stored values and not on the model server, so the test waits for a
  // marker here and leaves the probe until the end.
  ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("limit-tool-timeout-default")); }));
  EXPECT_EQ(text_of("limit-tool-timeout-default"), "The stored value cannot be used; the default (45000 ms) applies.");
  EXPECT_EQ(text_of("limit-model-timeout-default"), "The stored value cannot be used; the default (90000 ms) applies.");
  EXPECT_EQ(host.find_by_test_id("limit-tool-timeout").prop("value"), "-5");  // what is stored is still shown

  host.find_by_test_id("limit-tool-timeout").change("60000");
  ASSERT_TRUE(settle([&] { return !host.find_by_test_id("limit-tool-timeout-default"); }));
  EXPECT_EQ(stored("tool_timeout_ms"), "60000");
  // Repairing the tool timeout must not clear the mark on the model timeout, which is still
  // unusable.
  EXPECT_TRUE(host.find_by_test_id("limit-model-timeout-default"));
  ASSERT_TRUE(settle([&] { return probed(); }));  // the health probe's pool job must not outlive the host
}

TEST_F(SettingsScreen, ChangesAreStoredAtOnceAndBadNumbersAreNot) {
  server.set_default("/api/tags", testing::FakeReply::tags({"phi3", "qwen2.5:7b-instruct"}));
  mount(&Settings);
  ASSERT_TRUE(settle([&] { return probed(); }));

  host.find_by_test_id("default-model-select").change("phi3");
  // Once the tile shows the new model, the change has gone through the screen, and the database
  // can be read on the next line.
  ASSERT_TRUE(settle([&] { return host.find_all_by_test_id("metric-value")[0].text() == "phi3"; }));
  EXPECT_EQ(stored("default_chat_model"), "phi3");

  auto field = host.find_by_test_id("limit-max-iterations");
  for (const char* bad : {"0", "51", "abc", "", "1e3", " 5"}) {
    field.change(bad);
    ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id("limit-max-iterations-error")); })) << bad;
    // A refused text must leave the earlier value in place. That includes the empty text, which
    // would otherwise turn into a stored value that cannot be used.
    EXPECT_EQ(stored("max_iterations"), "10") << bad;
    EXPECT_EQ(host.find_by_test_id("limit-max-iterations").attr("aria-invalid"), "true") << bad;  // the red border
  }
  field.change("50");
  // The wait is on the field's own value. The error and the aria-invalid mark are then expected to
  // be gone together, the attribute being removed and not set to "false".
  ASSERT_TRUE(settle([&] { return host.find_by_test_id("limit-max-iterations").prop("value") == "50"; }));
  EXPECT_EQ(stored("max_iterations"), "50");
  EXPECT_FALSE(host.find_by_test_id("limit-max-iterations-error"));
  EXPECT_EQ(host.find_by_test_id("limit-max-iterations").attr("aria-invalid"), std::nullopt);

  host.find_by_test_id("limit-model-timeout").change("600000");
  ASSERT_TRUE(settle([&] { return stored("model_timeout_ms") == "600000"; }));
}

// Each row tries the value just past the limit and then the limit itself. For the model timeout,
// 600001 is refused with the range in the message and the stored value stays, then 600000 is
// stored.
TEST_F(SettingsScreen, ALimitPastItsUpperBoundIsRefusedWithItsRange) {
  server.set_default("/api/tags", testing::FakeReply::tags({"qwen2.5:7b-instruct"}));
  mount(&Settings);
  ASSERT_TRUE(settle([&] { return probed(); }));
  struct Case {
    const char* field;
    const char* key;
    const char* past;
    const char* bound;
    const char* message;
  };
  const Case cases[] = {
      {"limit-model-timeout", "model_timeout_ms", "600001", "600000", "Enter a whole number from 1000 to 600000."},
      {"limit-tool-timeout", "tool_timeout_ms", "300001", "300000", "Enter a whole number from 1000 to 300000."},
      {"limit-max-iterations", "max_iterations", "51", "50", "Enter a whole number from 1 to 50."},
  };
  for (const auto& c : cases) {
    const std::string error_id = std::string(c.field) + "-error";
    // Reading the old value first lets the row compare against whatever was there, without relying
    // on a particular default.
    const std::string before = stored(c.key);
    host.find_by_test_id(c.field).change(c.past);
    ASSERT_TRUE(settle([&] { return static_cast<bool>(host.find_by_test_id(error_id)); })) << c.field;
    EXPECT_EQ(text_of(error_id), c.message) << c.field;
    EXPECT_EQ(stored(c.key), before) << c.field;
    host.find_by_test_id(c.field).change(c.bound);  // the bound itself is a good value
    ASSERT_TRUE(settle([&] { return stored(c.key) == c.bound; })) << c.field;
    EXPECT_FALSE(host.find_by_test_id(error_id)) << c.field;
  }
}

TEST_F(SettingsScreen, RefreshHealthProbesAgain) {
  // The flag is atomic so that the reply handler may read it from another thread while the test
  // sets it.
  std::atomic<bool> up{false};
  server.on([&](const testing::FakeRequest&) -> std::optional<testing::FakeReply> {
    if (up) return testing::FakeReply::tags({"qwen2.5:7b-instruct"});
    // An answer with status 500 counts as offline, although the server did respond.
    return testing::FakeReply::json("down", 500);
  });
  mount(&Settings);
  ASSERT_TRUE(settle([&] { return probed(); }));
  EXPECT_EQ(text_of("runtime-summary"), "Ollama is offline. Start it before expecting chat or orchestration to run.");
  up = true;
  host.find_by_test_id("refresh-health").click();
  // The cards of the first probe already satisfy probed(), so the wait has to be on the summary
  // changing its text.
  ASSERT_TRUE(settle([&] { return text_of("runtime-summary").rfind("Local runtime is ready", 0) == 0; }))
      << text_of("runtime-summary");
}

}  // namespace
}  // namespace kestrune::screens::settings
