/*
 * Turns the stored settings and an optional health report into the texts, counts and rows that the
 * settings page shows, without keeping state between calls. Stored values pass through as they
 * are, and a separate check tells when a limit's stored text is not the value in force. From a
 * report, the count adds up independent checks, while the summary comes from the first condition
 * that matches in a fixed order. The row and card builders also keep a fixed order, and the page
 * relies on it when it splits the cards into two grids.
 */
#include "screens/settings/readiness.h"

#include "backend/setting_keys.h"
#include "core/text.h"
#include "screens/status_parts/settings_io.h"

#include <fmt/format.h>

namespace kestrune::screens::settings {

namespace {

namespace setting = backend::setting;

std::string limit_default(std::string_view key) { return std::string(backend::setting_default(key)); }

}  // namespace

// Both model fields share one fallback: with models {"a", "b"} and nothing stored, both show "a".
// A stored limit such as "abc" is shown unchanged, so the user sees what is really saved.
ShownSettings shown_settings(const std::map<std::string, std::string>& stored, const std::vector<std::string>& models) {
  // front() on an empty vector is undefined, so the empty case must be tested first; it uses the
  // built-in model name.
  const std::string fallback = models.empty() ? std::string(backend::kFallbackModel) : models.front();
  return {
      stored_or(stored, setting::kDefaultChatModel, fallback),
      stored_or(stored, setting::kTitleGeneratorModel, fallback),
      stored_or(stored, setting::kMaxIterations, limit_default(setting::kMaxIterations)),
      stored_or(stored, setting::kToolTimeoutMs, limit_default(setting::kToolTimeoutMs)),
      stored_or(stored, setting::kModelTimeoutMs, limit_default(setting::kModelTimeoutMs)),
  };
}

std::optional<std::string> limit_default_in_force(const std::map<std::string, std::string>& stored,
                                                  std::string_view key) {
  const auto it = stored.find(std::string(key));
  // Nothing stored needs no notice, because shown_settings already displays the default for an
  // absent key.
  if (it == stored.end()) return std::nullopt;
  const auto value = parse_i64_strict(it->second);
  // "25" parses and is above 0, so there is nothing to report. "0" parses but fails the second
  // test, and "abc" fails the first; both go on to return the default. No upper limit is tested
  // here.
  if (value && *value > 0) return std::nullopt;
  return limit_default(key);
}

// The branches run from the most basic need to the least, and the first match wins: with Ollama
// offline and the model missing, the next step is "Start Ollama". Without a report the count is 0.
Readiness runtime_readiness(const std::optional<backend::RuntimeHealthReport>& report) {
  if (!report) return {"Checking local runtime health...", "Checking runtime", 0};
  const auto& r = *report;
  // Counted before the branches, so an early return still carries the full count. With Ollama, the
  // default model and native tools in order but no protoc and no utility model, the result is 3.
  // The terms match the rows of checklist_rows, and the page prints the count out of 5, so a new
  // check has to be added in all three places.
  const int checks = int{r.ollama_reachable} + int{r.default_model_installed} + int{r.protoc_path.has_value()} +
                     int{r.utility_model_installed} + int{r.native_tools_active};
  if (!r.ollama_reachable)
    return {"Ollama is offline. Start it before expecting chat or orchestration to run.", "Start Ollama", checks};
  if (!r.default_model_installed)
    return {"Your selected runtime model is not installed yet. Pick an installed model or pull the missing one.",
            "Choose installed model", checks};
  // A missing utility model changes the next step but not the summary, since chat can run without
  // it.
  const std::string ready_step = r.utility_model_installed ? "Runtime looks healthy" : "Pick utility model";
  // Python only selects the wording between two ready states and is not part of the count. When
  // native tools are inactive, both tests fail and the restart advice at the end applies.
  if (r.native_tools_active && r.python_command)
    return {"Local runtime is ready for chat, native tools, and optional Python extensions.", ready_step, checks};
  if (r.native_tools_active)
    return {"Local runtime is ready for chat and native tools. Python is optional for advanced extensions.", ready_step,
            checks};
  return {"The native tool runtime is not ready yet. Restart Kestrune and refresh this panel.",
          "Restart native runtime", checks};
}

std::vector<ChecklistItemProps> checklist_rows(const backend::RuntimeHealthReport& r) {
  return {
      build_checklist_props("Ollama reachable", r.ollama_reachable,
                            "The local model endpoint must answer before chat can work."),
      build_checklist_props("Runtime model installed", r.default_model_installed,
                            "Your selected default model should exist in Ollama."),
      build_checklist_props("Native tools active", r.native_tools_active,
                            "Core web, HTTP, and monitoring tools run natively now."),
      build_checklist_props("protoc detected", r.protoc_path.has_value(),
                            "Build and generation flows use this binary."),
      build_checklist_props("Utility model ready", r.utility_model_installed,
                            "Use a lighter model for titles and summaries."),
  };
}

// The order is part of the contract: the page puts the first five cards in one grid and the rest
// in another. The status words matter too, because health_card_tone compares with "missing" to
// choose amber; another word on a failed card, such as "offline", gives red. Python and the
// runtime directory pass ok as true, so they stay emerald even when Python is absent.
std::vector<HealthCardProps> health_cards(const backend::RuntimeHealthReport& r) {
  // The model count is given only for a reachable server; otherwise the line would report the
  // length of a list that no server had supplied.
  const std::string ollama_detail =
      r.ollama_reachable ? fmt::format("Endpoint: {}. {} model(s) discovered.", r.endpoint, r.installed_models.size())
                         : fmt::format("Endpoint: {}. Start Ollama, then refresh this panel.", r.endpoint);
  return {
      {"hub", "Ollama", r.ollama_reachable ? "reachable" : "offline", r.ollama_reachable, ollama_detail, r.endpoint},
      {"smart_toy", "Selected Runtime Model", r.default_model_installed ? "ready" : "missing",
       r.default_model_installed,
       r.default_model_installed ? "This is the default model used when Kestrune routes chat and orchestration work."
                                 : "Pick one of the installed Ollama models above or pull this model first.",
       r.default_model},
      {"terminal", "Native Tool Runtime", r.native_tools_active ? "active" : "offline", r.native_tools_active,
       "Core Kestrune tools now execute in the native runtime instead of depending on Python.",
       std::string("native C++ tool core")},
      {"integration_instructions", "Python Extensions", r.python_command ? "available" : "optional", true,
       r.python_command ? "Advanced and legacy extension tools can still run through Python when needed."
                        : "Python is not required for core use, but some advanced extension tools will stay "
                          "unavailable until it is installed.",
       r.python_command.value_or("python (optional, not found)")},
      {"deployed_code", "protoc", r.protoc_path ? "found" : "missing", r.protoc_path.has_value(),
       "Build generation and protobuf-dependent flows look here first.", r.protoc_path.value_or("protoc (not found)")},
      {"auto_awesome", "Utility Model", r.utility_model_installed ? "ready" : "missing", r.utility_model_installed,
       "This lighter model handles conversation titles and small summary tasks.", r.utility_model},
      {"folder_managed", "Runtime Directory", "active", true,
       "Kestrune stages helper scripts and runtime files in this local directory.", r.runtime_dir},
  };
}

}  // namespace kestrune::screens::settings
