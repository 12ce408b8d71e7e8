/*
 * Turns the screen's lists of events, runs and conversations into the header's words and colours.
 * decision_summary reads the decision event into a DecisionSummary, whose reason
 * header_description then prefers over its fixed texts. header_run picks one run, and run_chip,
 * failed_run_notice and failed_run_heading all take that same pointer, so it must stay valid until
 * they have returned. Nothing is kept between calls.
 */
#include "screens/conversations/header_summary.h"

#include "core/text.h"
#include "ui/display_helpers.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace kestrune::screens::conversations {
namespace {

struct RouteName {
  std::string_view route;
  std::string_view label;
};
constexpr RouteName kRouteNames[] = {
    {"multi_step", "Multi-Step"},
    {"single_domain", "Single Domain"},
    {"direct_chat", "Direct Chat"},
};

struct StatusTone {
  std::string_view status;
  std::string_view tone;
};
// Statuses are matched exactly, case included. One that is not listed keeps the slate tone in
// run_chip but still shows its own humanized label.
constexpr StatusTone kRunTones[] = {
    {"error", "red"},       {"failed", "red"},   {"success", "green"},
    {"completed", "green"}, {"running", "blue"}, {"in_progress", "blue"},
};

std::string route_label_for(const std::string& route) {
  for (const auto& r : kRouteNames) {
    if (r.route == route) return std::string(r.label);
  }
  return ui::humanize_label(route);
}

std::optional<std::string> string_member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

DecisionSummary decision_summary(const std::vector<backend::ExecutionEventRecord>& events) {
  const backend::ExecutionEventRecord* decision = nullptr;
  for (const auto& e : events) {
    // The first decision in the order given wins; later ones are not looked at.
    if (e.event_type == "orchestration_decision") {
      decision = &e;
      break;
    }
  }
  DecisionSummary out;
  if (!decision) return out;

  nlohmann::json details;
  // Absent, too deeply nested and malformed details all end the same way: with exceptions off a
  // bad text parses to a discarded value, which is_object() refuses, so only the event's message
  // is used.
  if (decision->details && !json_nesting_exceeds(*decision->details)) {
    details = nlohmann::json::parse(*decision->details, nullptr, /*allow_exceptions=*/false);
  }
  if (!details.is_object()) {
    out.reason = decision->message;
    return out;
  }
  if (auto route = string_member(details, "route")) out.route_label = route_label_for(*route);
  std::optional<std::string> domain_label;
  // A domain holding the text "null" counts as no domain, just like a blank one.
  if (auto domain = string_member(details, "domain"); domain && !is_blank(*domain) && *domain != "null") {
    domain_label = ui::humanize_label(*domain);
  }
  if (auto mode = string_member(details, "personality_mode")) out.personality_label = ui::humanize_label(*mode);
  out.reason = string_member(details, "reason");
  if (!out.reason) out.reason = decision->message;
  // With the labels "Single Domain" and "Finance" the result is "Single Domain: Finance". A route
  // label that already contains the domain is left as it is, and a domain without a route is
  // dropped.
  if (out.route_label && domain_label && out.route_label->find(*domain_label) == std::string::npos) {
    *out.route_label += ": " + *domain_label;
  }
  return out;
}

std::string header_label(const std::optional<int64_t>& selected) {
  return selected ? "Conversation Workspace" : "Ready to Start";
}

std::string header_title(const std::optional<int64_t>& selected,
                         const std::vector<backend::ConversationSummary>& conversations) {
  // A selected id that is not in the list, for instance before the list has loaded, falls through
  // to the title for a new conversation.
  if (selected) {
    for (const auto& c : conversations) {
      if (c.id == *selected) return c.title;
    }
  }
  return "New Conversation";
}

std::string header_description(const DecisionSummary& summary, const std::optional<int64_t>& selected) {
  if (summary.reason) return *summary.reason;
  if (selected) return "Send a message to route work through the orchestrator and capture the execution trace.";
  return "Type anything below and Kestrune will create a conversation automatically, route the request, and keep "
         "the run trace attached.";
}

// The result points into the caller's vector, so it dies when that vector changes. A selected id
// that is not found falls back to the first run; null means there are no runs.
const backend::ExecutionRunRecord* header_run(const std::vector<backend::ExecutionRunRecord>& runs,
                                              const std::optional<int64_t>& selected_run_id) {
  if (selected_run_id) {
    for (const auto& r : runs) {
      if (r.id == *selected_run_id) return &r;
    }
  }
  return runs.empty() ? nullptr : &runs.front();
}

ChipLook run_chip(const backend::ExecutionRunRecord* run) {
  if (!run) return {"slate", "Trace idle"};
  std::string tone = "slate";
  for (const auto& t : kRunTones) {
    if (t.status == run->status) tone = std::string(t.tone);
  }
  return {tone, "Run " + ui::humanize_label(run->status)};
}

std::optional<std::string> failed_run_notice(const backend::ExecutionRunRecord* run) {
  if (!run || (run->status != "failed" && run->status != "error")) return std::nullopt;
  if (!run->error_message || is_blank(*run->error_message)) return std::nullopt;
  return run->error_message;
}

std::string failed_run_heading(const std::vector<backend::ExecutionRunRecord>& runs,
                               const backend::ExecutionRunRecord* run) {
  // Compares addresses, not ids: run must point into this very vector, since a copy of the newest
  // run would be called the selected one.
  return !runs.empty() && run == &runs.front() ? "Latest Run Failed" : "Selected Run Failed";
}

}  // namespace kestrune::screens::conversations
