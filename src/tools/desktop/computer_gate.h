// The computer-control gate: every desktop action of the tool runtime passes
// here first (os_tool, vision_analysis, app_launcher, the clipboard tools and
// desktop Python tools). It enforces the guardrails that the computer-control
// screen stores in settings: session state, supervision mode, one-shot
// approval of a pending action, allowlist, action budget and session time-out.
// Anything it cannot read or does not know fails closed.
//
// check_desktop_action blocks while an action waits for approval; run it off
// the app executor (kestrune::offload passes the run's cancel flag).
#pragma once

#include "core/clock.h"
#include "db/database.h"
#include "tools/common/tool_error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

// One thing an action touches, as the allowlist sees it. Empty fields are unknown.
struct GateSurface {
  std::string app;           // program or process name ("gedit", "chrome.exe")
  std::string window_title;  // title of the window acted in
  std::string url_host;      // host of a link that is opened
};

struct DesktopActionRequest {
  std::string tool;     // "os_tool", "app_launcher" ...
  std::string action;   // "click", "launch" ...
  std::string domain;   // the plan step's domain, recorded with a pending approval
  std::string summary;  // what the operator reviews before approving
  // Every surface must be allowed when the allowlist is not empty.
  std::vector<GateSurface> surfaces;
  // Observing actions (snapshot, screenshot, window and process lists, reads)
  // pass in observe-only mode and use no budget.
  bool observing = false;
};

struct GateOptions {
  Clock clock = Clock::system();
  int64_t poll_ms = 200;  // how often a waiting action re-reads the approval state
  // Told of every refusal (the caller records it with the step's events).
  std::function<void(const DesktopActionRequest&, const std::string& reason)> on_refused;
};

// Nothing when the action may run (an acting action has then been counted
// against the budget); otherwise ExecutionFailed {tool, "blocked by
// computer-control guardrails: <why>"}.
std::optional<ToolRuntimeError> check_desktop_action(const db::Database& db, const DesktopActionRequest& request,
                                                     const std::atomic<bool>& cancel,
                                                     const GateOptions& options = {});

inline constexpr std::string_view kGuardrailPrefix = "blocked by computer-control guardrails: ";

// Whether every surface is matched by an allowlist entry (one per line;
// blank lines ignored). An empty allowlist allows everything.
bool allowlist_allows(std::string_view allowlist, const std::vector<GateSurface>& surfaces);

// The host of an http(s) link, lower-cased; empty when there is none.
std::string url_host_of(std::string_view url);

// Milliseconds since the epoch of an RFC 3339 time text.
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace kestrune::tools
