// The settings keys every layer reads and writes, and the defaults that
// start-up writes for them. Code names a key through these constants, never
// by its text, so that a key is spelled once; the stored texts are fixed (a
// user's database holds them).
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrune::backend {

// The model a model setting falls back to when neither the setting nor the
// installed list gives one; vision calls have a model of their own.
inline constexpr std::string_view kFallbackModel = "qwen2.5:7b-instruct";
inline constexpr std::string_view kFallbackVisionModel = "qwen2-vl:7b-instruct";

namespace setting {
inline constexpr std::string_view kTitleGeneratorModel = "title_generator_model";
inline constexpr std::string_view kDefaultChatModel = "default_chat_model";
inline constexpr std::string_view kPlannerModel = "planner_model";
inline constexpr std::string_view kVisionModel = "vision_model";
inline constexpr std::string_view kMaxIterations = "max_iterations";
inline constexpr std::string_view kToolTimeoutMs = "tool_timeout_ms";
inline constexpr std::string_view kModelTimeoutMs = "model_timeout_ms";
inline constexpr std::string_view kComputerSupervisionMode = "computer_supervision_mode";
inline constexpr std::string_view kComputerSupervisionMaxActions = "computer_supervision_max_actions";
inline constexpr std::string_view kComputerSupervisionSessionTimeoutMs = "computer_supervision_session_timeout_ms";
inline constexpr std::string_view kComputerSupervisionAllowlist = "computer_supervision_allowlist";
inline constexpr std::string_view kComputerSessionState = "computer_session_state";
inline constexpr std::string_view kComputerSessionNote = "computer_session_note";
inline constexpr std::string_view kComputerApprovalState = "computer_approval_state";
inline constexpr std::string_view kComputerPendingTool = "computer_pending_tool";
inline constexpr std::string_view kComputerPendingAction = "computer_pending_action";
inline constexpr std::string_view kComputerPendingDomain = "computer_pending_domain";
inline constexpr std::string_view kComputerSessionActionCount = "computer_session_action_count";
inline constexpr std::string_view kComputerSessionStartedAt = "computer_session_started_at";
// Written by the gate while an action waits (no start-up default).
inline constexpr std::string_view kComputerPendingDeadlineMs = "computer_pending_deadline_ms";
inline constexpr std::string_view kComputerPendingOutcome = "computer_pending_outcome";
inline constexpr std::string_view kArtifactRoutingHint = "artifact_routing_hint";
inline constexpr std::string_view kArtifactContextHeader = "artifact_context_header";
inline constexpr std::string_view kArtifactDefaultDomain = "artifact_default_domain";
inline constexpr std::string_view kArtifactMediaDomain = "artifact_media_domain";
inline constexpr std::string_view kRuntimeRegistryStatus = "runtime_registry_status";
inline constexpr std::string_view kRuntimeRegistryRefreshedAt = "runtime_registry_refreshed_at";
inline constexpr std::string_view kRuntimeRegistryError = "runtime_registry_error";
inline constexpr std::string_view kMasterPlannerInstructions = "master_planner_instructions";
inline constexpr std::string_view kSystemMemoryContext = "system_memory_context";
}  // namespace setting

// Stands for the model default in the table: the first installed model at
// start-up, or kFallbackModel when none is.
inline constexpr std::string_view kModelDefault = "\x01model-default";

struct SettingDefault {
  std::string_view key;
  std::string_view value;
};

// The default settings, in the order start-up writes them (insert-if-absent).
// Keys without a row here ("planner_model", ...) take their readers' fallbacks.
// clang-format off
inline constexpr SettingDefault kSettingDefaults[] = {
    {setting::kTitleGeneratorModel,                  kModelDefault},
    {setting::kDefaultChatModel,                     kModelDefault},
    {setting::kMaxIterations,                        "10"},
    {setting::kToolTimeoutMs,                        "45000"},
    {setting::kModelTimeoutMs,                       "90000"},
    {setting::kComputerSupervisionMode,              "approval_required"},
    {setting::kComputerSupervisionMaxActions,        "25"},
    {setting::kComputerSupervisionSessionTimeoutMs,  "600000"},
    {setting::kComputerSupervisionAllowlist,         ""},
    {setting::kComputerSessionState,                 "idle"},
    {setting::kComputerSessionNote,                  "No supervised computer session is active."},
    {setting::kComputerApprovalState,                "idle"},
    {setting::kComputerPendingTool,                  ""},
    {setting::kComputerPendingAction,                ""},
    {setting::kComputerPendingDomain,                ""},
    {setting::kComputerSessionActionCount,           "0"},
    {setting::kComputerSessionStartedAt,             ""},
    {setting::kArtifactRoutingHint,
     "[ARTIFACTS ATTACHED] The user has selected local file artifacts as context for this request. Route to "
     "'chat' or 'vision' domain so the agent can answer from the attached content. Do NOT route to 'stealth' "
     "(search) unless the user explicitly asks to search the web. The attached artifacts contain the "
     "information needed to answer."},
    {setting::kArtifactContextHeader,
     "ATTACHED ARTIFACTS (the user explicitly selected these as context \xE2\x80\x94 use them to answer):"},
    {setting::kArtifactDefaultDomain,                "chat"},
    {setting::kArtifactMediaDomain,                  "computer"},
    {setting::kRuntimeRegistryStatus,                "unknown"},
    {setting::kRuntimeRegistryRefreshedAt,           ""},
    {setting::kRuntimeRegistryError,                 ""},
};
// clang-format on

// The table's default of a key; the empty text for a key without a row.
constexpr std::string_view setting_default(std::string_view key) {
  for (const auto& d : kSettingDefaults) {
    if (d.key == key) return d.value;
  }
  return {};
}

// The table's default of a numeric key, for readers that need a number; the
// table's numbers are plain decimal digits (0 for a key without one).
constexpr int64_t setting_default_i64(std::string_view key) {
  int64_t n = 0;
  for (const char c : setting_default(key)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace kestrune::backend
