/*
 * Turns one reading of the stored supervision settings into a decision to run, wait or refuse.
 * posture() judges mode and session state, check_bounds() adds the limits and the allowlist, and
 * decide() joins them for the live action, the operator's approval and the outlook alike. A
 * waiting action and its approval meet only through the settings: the waiter writes the pending
 * keys and polls them, and the approval changes the state it reads. Counting comes last, in a
 * database job of its own, so an action already decided to run can still be refused there.
 */
#include "tools/desktop/computer_gate.h"

#include "backend/computer_session.h"
#include "backend/settings.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "db/connection.h"
#include "tools/desktop/desktop_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace kestrune::tools {

namespace {

using desktop_text::contains;
using desktop_text::ends_with;
using desktop_text::ulower;
using desktop_text::utrim;

using backend::kDefaultSessionTimeoutMs;
namespace setting = backend::setting;

// What the session bounds say about one acting action; empty when in bounds.
// `surfaces` is null where the allowlist is not asked (the outlook).
struct Bounds {
  // Doubles as the success flag: decide() looks only at whether it is empty, so each refusal must
  // carry some text.
  std::string refusal;
  GateCheck check = GateCheck::kBounds;
  int64_t deadline_ms = 0;  // when the session times out (0: no session started)
};

std::string budget_used_up(int64_t max) {
  return fmt::format("the action budget of {} action{} for this session is used up.", max, max == 1 ? "" : "s");
}

// The first failing check supplies the reason: unreadable numbers, then the time-out, the budget
// and the allowlist. All three numbers must parse even when no session has started.
Bounds check_bounds(const ComputerSupervision& s, const std::vector<GateSurface>* surfaces, int64_t now_ms) {
  Bounds b;
  auto max = s.max_actions_number();
  auto timeout = s.session_timeout_number();
  auto count = s.action_count_number();
  // A return that gives only the text keeps the default check, kBounds; the allowlist refusals
  // below name their own.
  if (!max) return {fmt::format("the action budget setting is not a number ('{}').", s.max_actions)};
  if (!timeout) return {fmt::format("the session time-out setting is not a number ('{}').", s.session_timeout_ms)};
  if (!count) return {fmt::format("the session's action count is not a number ('{}').", s.action_count)};
  // A blank start time skips the time-out and leaves deadline_ms at 0, but the budget and the
  // allowlist still apply.
  if (!trim(s.session_started_at).empty()) {
    auto started = parse_rfc3339_ms(trim(s.session_started_at));
    if (!started) return {fmt::format("the session start time is unreadable ('{}').", s.session_started_at)};
    b.deadline_ms = *started + *timeout;
    // The deadline itself is already too late: a start at 1,000,000 with a time-out of 60,000
    // refuses from 1,060,000 on.
    if (now_ms >= b.deadline_ms)
      return {fmt::format("the session time-out of {} ms has passed; start a new session.", *timeout)};
  }
  // The count is of actions already taken, so with a budget of 5 the fifth passes at count 4 and
  // the sixth is refused at count 5.
  if (*count >= *max) return {budget_used_up(*max)};
  if (surfaces && !allowlist_allows(s.allowlist, *surfaces)) {
    // Names the known parts of all surfaces, not just the unmatched one: app "gedit" with title
    // "notes" reads "'gedit', 'notes' is not on the allowlist."
    std::string what;
    for (const auto& surface : *surfaces) {
      for (const auto* part : {&surface.app, &surface.window_title, &surface.url_host}) {
        if (part->empty()) continue;
        if (!what.empty()) what += ", ";
        what += "'" + *part + "'";
      }
    }
    if (what.empty())
      return {"the action has no app, window or link to match against the allowlist.", GateCheck::kAllowlist};
    return {fmt::format("{} is not on the allowlist.", what), GateCheck::kAllowlist};
  }
  return b;
}

// Counts one acting action, re-checking the budget in the same worker job so
// that two actions cannot both take the last slot.
Result<std::string> count_action(db::Connection& c, bool consume_approval) {
  // Settings may have changed since the decision, so they are read afresh here. The result has
  // three forms: an error when the database fails, a non-empty text for a refusal, and an empty
  // text once the action is counted.
  auto s = backend::read_computer_supervision(c);
  if (!s) return s.error();
  auto max = s->max_actions_number();
  auto count = s->action_count_number();
  if (!max || !count) return std::string("the action budget settings are not numbers.");
  if (*count >= *max) return budget_used_up(*max);
  if (consume_approval) {
    // The one-shot approval is spent in the same job that counts its action. If the clearing
    // fails, nothing is counted and the caller refuses.
    if (auto st = backend::clear_computer_approval(c); !st) return st.error();
  }
  if (auto st = backend::set_setting(c, setting::kComputerSessionActionCount, std::to_string(*count + 1)); !st)
    return st.error();
  return std::string();
}

// Set by Approve when the gate refuses at that moment; the waiting action reads it as a refusal.
constexpr const char* kApprovalRefused = "refused";

// "pending" is written last, and a failed write returns before it, so this call never announces a
// request whose details are incomplete. There is a single slot: a newer request overwrites it, and
// the earlier waiter then fails is_ours() and stops.
Status record_pending(db::Connection& c, const DesktopActionRequest& req, int64_t deadline_ms) {
  if (auto st = backend::set_setting(c, setting::kComputerPendingTool, req.tool); !st) return st;
  if (auto st = backend::set_setting(c, setting::kComputerPendingAction, req.summary); !st) return st;
  if (auto st = backend::set_setting(c, setting::kComputerPendingDomain, req.domain); !st) return st;
  if (auto st = backend::set_setting(c, setting::kComputerPendingDeadlineMs, std::to_string(deadline_ms)); !st)
    return st;
  if (auto st = backend::set_setting(c, setting::kComputerPendingOutcome, ""); !st) return st;
  return backend::set_setting(c, setting::kComputerApprovalState, "pending");
}

// Identity is the tool and the summary text, with no separate id, so two requests that agree in
// both count as the same one.
bool is_ours(const ComputerSupervision& s, const DesktopActionRequest& req) {
  return s.pending_tool == req.tool && s.pending_action == req.summary;
}

// Takes our pending request off the screen when we stop waiting for it, and
// says why it did not run (a reject, a stop or a refused approval may have
// emptied the keys already). An action staged since is left alone.
void close_pending(db::Connection& c, const DesktopActionRequest& req, const std::string& reason) {
  auto s = backend::read_computer_supervision(c);
  if (!s) return;
  const bool nothing_staged = s->pending_tool.empty() && s->pending_action.empty();
  if (!is_ours(*s, req) && !nothing_staged) return;
  // Best effort: a failed clear leaves a stale request that the operator can reject.
  if (s->approval_state != "idle" && !backend::clear_computer_approval(c)) return;
  (void)backend::set_setting(c, setting::kComputerPendingOutcome, reason);
}

GateOutcome refused(GateCheck check, std::string reason) {
  return {GateOutcome::Verdict::kRefused, check, std::move(reason)};
}

// What the mode and the session state say, the session's bounds aside.
GateOutcome posture(const ComputerSupervision& s, bool observing, std::string_view action) {
  // Emergency stop and pause come before the observing exit because they bind observing actions
  // too; the mode and observation-session rules below concern acting actions only.
  if (s.session_state == "emergency_stopped")
    return refused(GateCheck::kEmergencyStop,
                   "emergency stop is engaged; reset the session before any desktop action.");
  if (s.session_state == "paused")
    return refused(GateCheck::kPaused, "the computer session is paused; resume or end it before any desktop action.");
  if (observing) return {};
  // Callers without an action name, such as the outlook, get the sentence without this tail;
  // "click" adds ", not 'click'".
  const std::string not_what = action.empty() ? std::string() : fmt::format(", not '{}'", action);
  if (s.mode == "observe_only")
    return refused(GateCheck::kObserveOnlyMode,
                   fmt::format("observe-only mode allows only observing actions{}.", not_what));
  if (s.session_state == "observing")
    return refused(GateCheck::kObservationSession,
                   fmt::format("an observation session allows only observing actions{}.", not_what));
  // What is not trusted here falls through to waiting, never to running.
  if (backend::mode_trusts(s.mode, s.session_state)) return {};
  return {GateOutcome::Verdict::kWaitForApproval, GateCheck::kNone, {}};
}

// The gate's checks short of the one-shot approval of a pending action.
GateOutcome decide(const ComputerSupervision& s, bool observing, std::string_view action,
                   const std::vector<GateSurface>* surfaces, int64_t now_ms, int64_t* deadline_ms) {
  const GateOutcome said = posture(s, observing, action);
  // Observing actions leave before the bounds, so a used-up budget or an expired session does not
  // stop them.
  if (observing || said.verdict == GateOutcome::Verdict::kRefused) return said;
  const Bounds bounds = check_bounds(s, surfaces, now_ms);
  // Bounds can turn a wait into a refusal, so the operator is not asked about an action that could
  // not run anyway. The deadline is handed out only when they pass.
  if (!bounds.refusal.empty()) return refused(bounds.check, bounds.refusal);
  if (deadline_ms) *deadline_ms = bounds.deadline_ms;
  return said;
}

// Serves one call: it keeps references, so the database, request, cancel flag and options must
// outlive run(). In its methods an empty optional means the action may go ahead.
class Gate {
 public:
  Gate(const db::Database& db, const DesktopActionRequest& req, const std::atomic<bool>& cancel, const GateOptions& opt)
      : db_(db), req_(req), cancel_(cancel), opt_(opt) {}

  std::optional<ToolRuntimeError> run() {
    auto settings = db_.call([](db::Connection& c) { return backend::read_computer_supervision(c); });
    if (!settings) return refuse("the computer-control settings could not be read: " + settings.error().to_string());
    const ComputerSupervision& s = *settings;
    int64_t deadline_ms = 0;
    const GateOutcome outcome =
        decide(s, req_.observing, req_.action, &req_.surfaces, opt_.clock.wall_ms(), &deadline_ms);
    if (outcome.verdict == GateOutcome::Verdict::kRefused) return refuse(outcome.reason);
    if (req_.observing) return std::nullopt;
    if (outcome.verdict == GateOutcome::Verdict::kRun) return counted(false);
    // An approval already given for the same tool and summary is used at once, without staging the
    // action again. It is reached only after decide() has passed the current settings.
    if (s.approval_state == "approved_once" && is_ours(s, req_)) return counted(true);
    return wait_for_approval(deadline_ms);
  }

 private:
  // The refusals of this class all end here, so on_refused hears of each one before the caller
  // gets the error.
  std::optional<ToolRuntimeError> refuse(const std::string& reason) {
    if (opt_.on_refused) opt_.on_refused(req_, reason);
    return ToolRuntimeError::execution_failed(req_.tool, std::string(kGuardrailPrefix) + reason);
  }

  std::optional<ToolRuntimeError> counted(bool consume_approval) {
    auto outcome = db_.call([&](db::Connection& c) { return count_action(c, consume_approval); });
    if (!outcome) return refuse("the action could not be counted: " + outcome.error().to_string());
    if (!outcome->empty()) return refuse(*outcome);
    return std::nullopt;
  }

  // The gate's full decision on the settings as they are now.
  GateOutcome decide_now(const ComputerSupervision& s) const {
    // Passes observing as false and includes the surfaces, so the allowlist is checked here, which
    // approve_pending_action cannot do.
    return decide(s, false, req_.action, &req_.surfaces, opt_.clock.wall_ms(), nullptr);
  }

  std::optional<ToolRuntimeError> wait_for_approval(int64_t session_deadline_ms) {
    const int64_t started = opt_.clock.wall_ms();
    // The session time-out from the start of the wait, never past the session's end.
    int64_t deadline = started + timeout_ms();
    // With a wait starting at 0, a time-out of 60,000 and a session ending at 45,000, the wait
    // ends at 45,000. Zero means no session clock and must not take part in the minimum.
    if (session_deadline_ms > 0) deadline = std::min(deadline, session_deadline_ms);
    auto recorded = db_.call([&](db::Connection& c) { return record_pending(c, req_, deadline); });
    if (!recorded) return refuse("the pending action could not be recorded: " + recorded.error().to_string());
    if (opt_.operator_wait) opt_.operator_wait->begin();
    // Adding 999 rounds the reported seconds up: a wait of 44,001 ms is named as 45 s.
    auto verdict = await_operator(deadline, (deadline - started + 999) / 1000);
    if (opt_.operator_wait) opt_.operator_wait->end();
    return verdict;
  }

  // The order within a pass matters: cancellation and the deadline are tested before the approval
  // state, so an approval seen too late does not run the action.
  std::optional<ToolRuntimeError> await_operator(int64_t deadline, int64_t wait_s) {
    while (true) {
      if (cancel_.load()) return closed("the run was cancelled while the action waited for approval.");
      if (opt_.clock.wall_ms() >= deadline)
        return closed(fmt::format("nobody approved the pending action within {} s.", wait_s));
      auto s = db_.call([](db::Connection& c) { return backend::read_computer_supervision(c); });
      if (!s) return closed("the computer-control settings could not be read: " + s.error().to_string());
      // Asking as an observing action narrows the check to emergency stop and pause. Changes to
      // mode, budget or allowlist are weighed only once the operator has answered.
      if (auto stop = decide(*s, true, {}, nullptr, 0, nullptr); stop.verdict == GateOutcome::Verdict::kRefused)
        return closed(stop.reason);
      // Must precede the is_ours() test: a refused approval clears the pending request, which
      // would otherwise be reported as a rejection by the operator.
      if (s->approval_state == kApprovalRefused) {
        // Approve met a refusal; the gate words it with what it knows of the action.
        const GateOutcome now = decide_now(*s);
        // The approval's stored reason lacks the action's name, so the fresh wording is preferred.
        // The stored one serves when the settings have changed again and no longer refuse.
        return closed(now.verdict == GateOutcome::Verdict::kRefused ? now.reason : s->pending_outcome);
      }
      if (!is_ours(*s, req_) || s->approval_state == "idle") return closed("the operator rejected the pending action.");
      if (s->approval_state == "approved_once") {
        // The approval obeys the gate at the moment it is given.
        const GateOutcome now = decide_now(*s);
        if (now.verdict == GateOutcome::Verdict::kRefused) return closed(now.reason);
        // Counting reads the budget once more, so an approved action is still refused if another
        // took the last slot meanwhile.
        return counted(true);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(opt_.poll_ms));
    }
  }

  // The refusal is returned whether or not the pending request could be cleaned up.
  std::optional<ToolRuntimeError> closed(const std::string& reason) {
    db_.call([&](db::Connection& c) { close_pending(c, req_, reason); });
    return refuse(reason);
  }

  int64_t timeout_ms() {
    auto s = db_.call([](db::Connection& c) { return backend::read_computer_supervision(c); });
    if (!s) return kDefaultSessionTimeoutMs;
    return s->session_timeout_number().value_or(kDefaultSessionTimeoutMs);
  }

  const db::Database& db_;
  const DesktopActionRequest& req_;
  const std::atomic<bool>& cancel_;
  const GateOptions& opt_;
};

// Compares in lower case only, so callers lower the text first; "chrome.exe" becomes "chrome".
std::string strip_exe(std::string s) {
  if (ends_with(s, ".exe")) s.resize(s.size() - 4);
  return s;
}

// Expects an entry already in lower case, as allowlist_allows passes it. One match by host, app or
// title is enough.
bool entry_matches(const std::string& entry, const GateSurface& surface) {
  // An entry may be a full link or a bare host; a bare one has no "://", yields no host and is
  // used as typed.
  const std::string host_entry = url_host_of(entry).empty() ? entry : url_host_of(entry);
  const std::string host = ulower(surface.url_host);
  // The added dot keeps the match on whole labels: "example.com" admits "docs.example.com" but not
  // "myexample.com".
  if (!host.empty() && (host == host_entry || ends_with(host, "." + host_entry))) return true;
  const std::string app_entry = strip_exe(entry);
  // The entry may sit anywhere in the program name, so "gedit" matches a full path to it. An entry
  // of just ".exe" strips to nothing and must be excluded, since empty text is contained in every
  // name.
  if (!surface.app.empty() && !app_entry.empty() && contains(strip_exe(ulower(surface.app)), app_entry)) return true;
  return !surface.window_title.empty() && contains(ulower(surface.window_title), entry);
}

}  // namespace

Result<ApprovalAnswer> approve_pending_action(db::Connection& c, std::string_view tool, std::string_view action,
                                              int64_t now_ms) {
  auto tx = db::Transaction::begin(c);
  if (!tx) return tx.error();
  auto s = backend::read_computer_supervision(c);
  if (!s) return s.error();
  // The default answer is kChanged. Tool and action are compared with what the operator was shown,
  // so a request staged in the meantime is not approved by mistake.
  if (s->approval_state != "pending" || s->pending_tool != tool || s->pending_action != action) return ApprovalAnswer{};
  // The surfaces are not stored with the request, so the allowlist is left out here; the waiting
  // action checks it before it runs. An armed answer can therefore still end in a refusal.
  const GateOutcome now = decide(*s, false, {}, nullptr, now_ms, nullptr);
  if (now.verdict == GateOutcome::Verdict::kRefused) {
    // Clearing comes first so that the "refused" state and its reason are what the commit leaves
    // for the waiting action to find.
    if (auto st = backend::clear_computer_approval(c); !st) return st.error();
    if (auto st = backend::set_setting(c, setting::kComputerApprovalState, kApprovalRefused); !st) return st.error();
    if (auto st = backend::set_setting(c, setting::kComputerPendingOutcome, now.reason); !st) return st.error();
    if (auto st = tx->commit(); !st) return st.error();
    return ApprovalAnswer{ApprovalAnswer::Kind::kRefused, now.reason};
  }
  if (auto st = backend::approve_pending_once(c); !st) return st.error();
  if (auto st = tx->commit(); !st) return st.error();
  return ApprovalAnswer{ApprovalAnswer::Kind::kArmed, {}};
}

std::string staged_action_text(std::string_view head, std::string_view detail) {
  // Length is measured in characters, not bytes. Exactly 2000 are shown whole; 2001 are cut and
  // marked "cut at 2000 of 2001 characters".
  const size_t total = char_count(detail);
  if (total <= kStagedDetailLimit) return fmt::format("{}:\n{}", head, detail);
  return fmt::format("{}:\n{}… (cut at {} of {} characters)", head, first_chars(detail, kStagedDetailLimit),
                     kStagedDetailLimit, total);
}

std::optional<int64_t> approval_seconds_left(const ComputerSupervision& s, int64_t now_ms) {
  auto deadline = backend::parse_i64_strict(trim(s.pending_deadline_ms));
  if (!deadline) return std::nullopt;
  // 1,500 ms left gives 2 and 1 ms gives 1, so 0 appears only once the deadline is reached.
  return std::max<int64_t>(0, (*deadline - now_ms + 999) / 1000);
}

DesktopGateOutlook desktop_gate_outlook(const ComputerSupervision& settings, int64_t now_ms) {
  return {decide(settings, true, {}, nullptr, now_ms, nullptr), decide(settings, false, {}, nullptr, now_ms, nullptr),
          posture(settings, false, {})};
}

std::optional<ToolRuntimeError> check_desktop_action(const db::Database& db, const DesktopActionRequest& request,
                                                     const std::atomic<bool>& cancel, const GateOptions& options) {
  return Gate(db, request, cancel, options).run();
}

bool allowlist_allows(const std::vector<std::string>& typed, const std::vector<GateSurface>& surfaces) {
  if (typed.empty()) return true;
  // With a list in force, an action that names no surface is refused, because there is nothing to
  // match.
  if (surfaces.empty()) return false;
  std::vector<std::string> entries;
  for (const auto& e : typed) entries.push_back(ulower(e));
  for (const auto& surface : surfaces) {
    // A surface with no known part refuses the whole action, even when the others match.
    if (surface.app.empty() && surface.window_title.empty() && surface.url_host.empty()) return false;
    bool matched = false;
    for (const auto& e : entries) matched = matched || entry_matches(e, surface);
    if (!matched) return false;
  }
  return true;
}

std::string url_host_of(std::string_view url) {
  const std::string l = ulower(utrim(url));
  const auto scheme = l.find("://");
  if (scheme == std::string::npos) return {};
  std::string rest = l.substr(scheme + 3);
  // The path, query and fragment go first, so an '@' or ':' inside them cannot be taken for part
  // of the host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 host contains colons itself, so it is cut at the bracket: "[::1]:80" gives
  // "[::1]". Without a closing bracket the result is empty.
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

std::optional<int64_t> parse_rfc3339_ms(std::string_view t) {
  int y, mo, d, h, mi, s;
  char sep;
  int consumed = 0;
  const std::string text(t);
  // %n is not counted among the 7 conversions; it stores where the seconds ended, and parsing goes
  // on from there.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &consumed) != 7 ||
      (sep != 'T' && sep != 't' && sep != ' '))
    return std::nullopt;
  size_t i = static_cast<size_t>(consumed);
  int64_t frac_ms = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Digits past the third are read but dropped, so ".1239" gives 123 ms, truncated rather than
      // rounded.
      if (digits < 3) frac_ms = frac_ms * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    // Short fractions are scaled up to milliseconds: ".5" goes from 5 to 50 to 500.
    for (int k = digits; k < 3; ++k) frac_ms *= 10;
  }
  int64_t offset_s = 0;
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && text[i + 3] == ':') {
    const int oh = std::atoi(text.substr(i + 1, 2).c_str());
    const int om = std::atoi(text.substr(i + 4, 2).c_str());
    // "+02:30" becomes 9000 s and "-02:30" becomes -9000 s. A time with neither an offset nor Z is
    // rejected below.
    offset_s = (oh * 3600 + om * 60) * (text[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm takes the fields as UTC, whatever the machine's time zone; the offset is then
  // subtracted, so 12:00 at +02:00 is 10:00 UTC.
  const int64_t epoch = static_cast<int64_t>(timegm(&tm));
  return (epoch - offset_s) * 1000 + frac_ms;
}

}  // namespace kestrune::tools
