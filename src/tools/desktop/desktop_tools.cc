/*
 * Carries out desktop actions by running platform scripts or simulating X input, with that
 * blocking work offloaded while the coroutine waits. run_os_tool normalises the arguments, infers
 * one action name and walks a chain of branches. Observing actions pass the gate once near the
 * top; an acting one first checks its own arguments, then describes itself in a
 * DesktopActionRequest and waits for the verdict before it acts. Results come back as JSON text or
 * script output, failures as a ToolRuntimeError. The calls keep no state between them: settings
 * arrive in a DesktopContext held by reference, which must outlive the awaited call.
 */
#include "tools/desktop/desktop_tools.h"

// g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "core/clock.h"
#include "core/offload.h"
#include "core/text.h"
#include "platform/desktop_scripts.h"
#include "platform/input.h"
#include "platform/processes.h"
#include "platform/python_env.h"
#include "platform/user_dirs.h"
#include "platform/x11.h"
#include "tools/common/tool_args.h"
#include "tools/desktop/desktop_args.h"
#include "tools/desktop/desktop_helpers.h"
#include "tools/desktop/desktop_intent.h"
#include "tools/desktop/desktop_text.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace kestrune::tools {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using desktop_args::arg_i64;
using desktop_args::arg_string;
using desktop_args::compact;
using desktop_args::Json;
using desktop_args::request_text;
using platform::ScriptOutput;
namespace err = os_tool_errors;

constexpr const char* kOsTool = "os_tool";

ToolResult failure(ToolRuntimeError e) { return e; }

// Runs a desktop script off the app executor and applies the runner's rule.
// g++ 12 destroys temporaries inside a co_await operand wrongly (offload's own
// included): callables handed to offload capture only pointers into the
// awaiting frame, and everything else awaited is a named local first.
template <class F>
asio::awaitable<ToolResult> run_script(F script, std::string tool) {
  // The job ignores the cancel flag, so nothing here stops a script once it has started. The
  // pointer stays valid because script is a parameter held in this frame until offload resumes it.
  auto job = [p = &script](const std::atomic<bool>&) { return (*p)(); };
  ScriptOutput out = co_await offload(std::move(job));
  co_return script_result(out.exit_code, out.out, out.err, tool);
}

// What an acting action touches: the active window (and the app a selector names).
GateSurface active_surface() {
  // Never reports an error: without a display or an active window the fields stay empty, and the
  // caller still has one surface to put before the gate. The app name needs a process id, which a
  // window may not give.
  GateSurface s;
  auto d = platform::XDisplay::open();
  if (!d) return s;
  if (auto w = platform::active_window(*d)) {
    s.window_title = w->title;
    if (w->pid > 0) s.app = platform::process_name(w->pid);
  }
  return s;
}

// The action and its exact arguments (the text typed, the keys, the window,
// the command line), as the operator reviews them.
std::string summary_of(const std::string& action, const Json& args) {
  return staged_action_text(action, compact(args));
}

// Builds the request for an acting call. An empty surfaces list has a meaning: pass_gate replaces
// it with the active window. Callers that only look set observing on the result.
DesktopActionRequest acting_request(const DesktopContext& ctx, const std::string& action, const Json& args,
                                    std::vector<GateSurface> surfaces) {
  return DesktopActionRequest{kOsTool, action, ctx.domain, summary_of(action, args), std::move(surfaces), false};
}

// A name listed here makes run_os_tool ask the gate before it looks at the action's own arguments,
// with observing set, so that pass_gate adds no active window.
bool is_observing(std::string_view action) {
  for (std::string_view a : {"get_state", "list_windows", "inspect_accessibility", "browser_state", "list_processes",
                             "find_files", "read_file", "screenshot", "wait"}) {
    if (a == action) return true;
  }
  return false;
}

// The gate, run where it may block while the action waits for approval.
asio::awaitable<std::optional<ToolRuntimeError>> pass_gate(const DesktopContext& ctx, DesktopActionRequest req) {
  if (!ctx.db) {
    co_return ToolRuntimeError::execution_failed(
        req.tool, std::string(kGuardrailPrefix) + "no computer-control settings are available to check the action.");
  }
  // Only an acting request with no surfaces gets the active window. A caller that names a surface
  // of its own must add the active window itself if the gate is to judge both.
  if (!req.observing && req.surfaces.empty()) req.surfaces.push_back(active_surface());
  // ctx and req can be captured by reference because this coroutine stays suspended, with both
  // alive, until the job ends. Unlike the script jobs, this one passes the cancel flag on, since
  // waiting for approval can take long.
  auto job = [&ctx, &req](const std::atomic<bool>& cancel) {
    return check_desktop_action(*ctx.db, req, cancel, ctx.gate);
  };
  auto verdict = co_await offload(std::move(job));
  co_return verdict;
}

fs::path working_dir_of(const DesktopContext& ctx) {
  if (!ctx.working_dir.empty()) return ctx.working_dir;
  // With an error code, current_path gives an empty path on failure instead of throwing;
  // find_files then skips its workspace search.
  std::error_code ec;
  return fs::current_path(ec);
}

fs::path home_dir_of(const DesktopContext& ctx) {
  if (!ctx.home_dir.empty()) return ctx.home_dir;
  return platform::home_dir();
}

// Input simulation ------------------------------------------------------------

template <class F>
asio::awaitable<std::optional<ToolRuntimeError>> simulate(F f) {
  // Callers create the simulator inside f, so opening it, sending the events and destroying it all
  // happen within one offloaded job. The result is empty on success.
  auto job = [p = &f](const std::atomic<bool>&) -> std::optional<ToolRuntimeError> { return (*p)(); };
  auto outcome = co_await offload(std::move(job));
  co_return outcome;
}

// Tells whether the call gives a point as plain integers, which decides if a click with a selector
// goes to the pointer or to the element. Both halves are needed: x without y does not count, while
// "coords": [10, 20] does.
bool coordinates_given(const Json& args) {
  if (arg_i64(args, {"x", "left"}) && arg_i64(args, {"y", "top"})) return true;
  if (!args.is_object()) return false;
  auto it = args.find("coords");
  // The order matters: indexing a JSON value that is not an array throws, so the type and size are
  // tested first. [10.5, 20] is turned down because both entries must be integers; entries after
  // the second are ignored.
  return it != args.end() && it->is_array() && it->size() >= 2 && (*it)[0].is_number_integer() &&
         (*it)[1].is_number_integer();
}

// Takes the value by copy or move and adds "ok" to it. Keys keep their insertion order, so for the
// callers here "ok" comes last.
std::string ok_json(Json v) {
  v["ok"] = true;
  return compact(v);
}

asio::awaitable<ToolResult> pointer_click(const std::string& action, Point p) {
  // The job owns copies of action and p, so it depends on nothing in the caller's frame.
  auto sim_job = [action, p]() -> std::optional<ToolRuntimeError> {
    auto sim = platform::InputSimulator::create();
    if (!sim) return err::failed_move(sim.error().message());
    // The click lands wherever the pointer is, so the move must succeed first. A double_click at
    // (40, 60) is one move followed by two left clicks.
    if (auto r = sim->move_to(p.x, p.y); !r) return err::failed_move(r.error().message());
    const auto button = action == "right_click" ? platform::MouseButton::Right : platform::MouseButton::Left;
    if (auto r = sim->click(button); !r) return err::failed_click(r.error().message());
    if (action == "double_click") {
      // By now the first click has been sent, so a failure here has its own error, which tells the
      // caller that half of the action took place.
      if (auto r = sim->click(button); !r) return err::failed_double_click(r.error().message());
    }
    return std::nullopt;
  };
  auto e = co_await simulate(std::move(sim_job));
  if (e) co_return failure(*e);
  Json out = Json::object();
  out["action"] = action;
  out["x"] = p.x;
  out["y"] = p.y;
  // Repeats the choice of button made inside the job; the two conditions must stay in step or the
  // answer names the wrong button.
  out["button"] = action == "right_click" ? "right" : "left";
  co_return ok_json(std::move(out));
}

asio::awaitable<std::optional<ToolRuntimeError>> type_on_keyboard(std::string text, bool after_focus) {
  auto sim_job = [text = std::move(text), after_focus]() -> std::optional<ToolRuntimeError> {
    auto sim = platform::InputSimulator::create();
    // One failure has two wordings: after_focus says that an element action came before the
    // typing, so the caller can tell which stage was reached.
    auto fail = [&](const std::string& m) {
      return after_focus ? err::failed_type_after_focus(m) : err::failed_type_text(m);
    };
    if (!sim) return fail(sim.error().message());
    if (auto r = sim->type_text(text); !r) return fail(r.error().message());
    return std::nullopt;
  };
  co_return co_await simulate(std::move(sim_job));
}

// Element actions ---------------------------------------------------------------

asio::awaitable<ToolResult> run_element_action(const Json& selector, const std::string& action, std::string text) {
  // The script text is built when run_script calls this lambda, inside the offloaded job, so the
  // lambda holds its own copies of the selector, action and text.
  auto script = [selector, action, text = std::move(text)] {
    return platform::element_action_script(selector, action, text);
  };
  const std::string tool = kOsTool;
  co_return co_await run_script(std::move(script), tool);
}

// Types in one of two ways. Without a named element the keys go to whatever has the focus. With
// one, the element script runs first, and the keyboard follows only if the script did not set the
// value itself.
asio::awaitable<ToolResult> type_text(const Json& args, const Json& selector, const DesktopContext& ctx) {
  auto text = text_to_type(args);
  if (!text) co_return failure(err::type_text_requires_text());
  const bool into_element = type_text_names_element(args);
  std::string typed = *text;
  if (into_element) {
    // The request's text may also carry the words that name the element. Only the part before that
    // marker is typed, and a request with no such part is refused before the gate is asked.
    auto before = text_before_element_marker(args, *text);
    if (!before) co_return failure(err::type_text_requires_text());
    typed = *before;
  }
  std::vector<GateSurface> surfaces;
  if (into_element) {
    // A list that is not empty keeps pass_gate from adding the active window, so it is put in
    // here, next to the app named by the selector. On the keyboard route the list stays empty and
    // pass_gate fills it.
    surfaces.push_back(active_surface());
    if (auto hint = arg_string(selector, {"app_hint"})) surfaces.push_back({*hint, "", ""});
  }
  const DesktopActionRequest req = acting_request(ctx, "type_text", args, surfaces);
  if (auto refused = co_await pass_gate(ctx, req)) co_return failure(*refused);
  // Counts code points, not bytes, in the text really typed: "né" is three bytes but reports 2.
  const auto chars = static_cast<int64_t>(desktop_text::code_points(typed));
  if (!into_element) {
    if (auto e = co_await type_on_keyboard(typed, false)) co_return failure(*e);
    Json out = Json::object();
    out["action"] = "type_text";
    out["typed_chars"] = chars;
    out["method"] = "keyboard_text";
    co_return ok_json(std::move(out));
  }
  const std::string element_action = "type_text";
  auto answer = co_await run_element_action(selector, element_action, typed);
  if (!answer) co_return failure(answer.error());
  Json parsed = parse_uia_answer(*answer);
  const auto method = parsed.is_object() ? parsed.find("method") : parsed.end();
  // Only an object whose method is "value_pattern" shows that the text is already in the element.
  // An answer that is not JSON, or has no method, counts as not set and leads to typing.
  const bool set_by_value = parsed.is_object() && method != parsed.end() && *method == "value_pattern";
  // Typing after the value was set would enter the text a second time. When the keyboard is used,
  // the method is overwritten so that the answer names the route taken.
  if (!set_by_value) {
    if (auto e = co_await type_on_keyboard(typed, true)) co_return failure(*e);
    if (parsed.is_object()) parsed["method"] = "uia_focus_then_type";
  }
  // Fields can be added only to an object; another kind of answer is returned without them.
  if (parsed.is_object()) {
    parsed["typed_chars"] = chars;
    parsed["ok"] = true;
  }
  co_return compact(parsed);
}

// Keys and scrolling -------------------------------------------------------------

asio::awaitable<ToolResult> press_key(const Json& args, const DesktopContext& ctx) {
  const auto tokens = key_tokens(args);
  if (tokens.empty()) co_return failure(err::press_key_requires_key());
  // The key is resolved before the gate, so an unknown name fails without asking for approval.
  // Only the first token is pressed, and it is also the one reported back.
  auto key = check_key_token(tokens.front());
  if (auto* e = std::get_if<ToolRuntimeError>(&key)) co_return failure(*e);
  const DesktopActionRequest req = acting_request(ctx, "press_key", args, {});
  if (auto refused = co_await pass_gate(ctx, req)) co_return failure(*refused);
  const platform::Key k = std::get<platform::Key>(key);
  auto sim_job = [k]() -> std::optional<ToolRuntimeError> {
    auto sim = platform::InputSimulator::create();
    if (!sim) return err::failed_press_key(sim.error().message());
    if (auto r = sim->click_key(k); !r) return err::failed_press_key(r.error().message());
    return std::nullopt;
  };
  auto e = co_await simulate(std::move(sim_job));
  if (e) co_return failure(*e);
  Json out = Json::object();
  out["action"] = "press_key";
  out["key"] = tokens.front();
  co_return ok_json(std::move(out));
}

asio::awaitable<ToolResult> hotkey(const Json& args, const DesktopContext& ctx) {
  const auto tokens = key_tokens(args);
  // The last token is the key that is struck and those before it are held, so at least two are
  // needed.
  if (tokens.size() < 2) co_return failure(err::hotkey_requires_two_tokens());
  std::vector<platform::Key> keys;
  // Every token is resolved before the first key goes down, so a bad name late in the list cannot
  // leave a combination half pressed.
  for (const auto& t : tokens) {
    auto key = check_key_token(t);
    if (auto* e = std::get_if<ToolRuntimeError>(&key)) co_return failure(*e);
    keys.push_back(std::get<platform::Key>(key));
  }
  const DesktopActionRequest req = acting_request(ctx, "hotkey", args, {});
  if (auto refused = co_await pass_gate(ctx, req)) co_return failure(*refused);
  auto sim_job = [keys]() -> std::optional<ToolRuntimeError> {
    auto sim = platform::InputSimulator::create();
    if (!sim) return err::failed_hotkey_modifier_press(sim.error().message());
    // Held keys that a failure leaves down are released when the simulator goes.
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      if (auto r = sim->press(keys[i]); !r) return err::failed_hotkey_modifier_press(r.error().message());
    }
    // Struck while the other keys are still down; click_key covers both press and release, so the
    // loop below leaves this key out.
    if (auto r = sim->click_key(keys.back()); !r) return err::failed_hotkey_trigger(r.error().message());
    // Releases the held keys in reverse order. With three keys i starts at 2 and the body sees 1,
    // then 0. Testing before the decrement matters because i is unsigned: a condition of i >= 0
    // would hold for ever.
    for (size_t i = keys.size() - 1; i-- > 0;) {
      if (auto r = sim->release(keys[i]); !r) return err::failed_hotkey_modifier_release(r.error().message());
    }
    return std::nullopt;
  };
  auto e = co_await simulate(std::move(sim_job));
  if (e) co_return failure(*e);
  Json out = Json::object();
  out["action"] = "hotkey";
  out["keys"] = tokens;
  co_return ok_json(std::move(out));
}

asio::awaitable<ToolResult> scroll(const Json& args, const DesktopContext& ctx) {
  const int64_t amount = default_scroll_amount(arg_i64(args, {"amount", "delta", "lines"}), args);
  // Checked in 64 bits before the cast below. Without this, 3000000000 would become -1294967296
  // and scroll the other way.
  if (amount < std::numeric_limits<int32_t>::min() || amount > std::numeric_limits<int32_t>::max())
    co_return failure(err::failed_scroll(fmt::format("the scroll amount {} does not fit in 32 bits", amount)));
  const bool horizontal = is_horizontal_axis(default_scroll_axis(arg_string(args, {"axis"})));
  const DesktopActionRequest req = acting_request(ctx, "scroll", args, {});
  if (auto refused = co_await pass_gate(ctx, req)) co_return failure(*refused);
  const auto steps = static_cast<int32_t>(amount);
  auto sim_job = [steps, horizontal]() -> std::optional<ToolRuntimeError> {
    auto sim = platform::InputSimulator::create();
    if (!sim) return err::failed_scroll(sim.error().message());
    if (auto r = sim->scroll(steps, horizontal); !r) return err::failed_scroll(r.error().message());
    return std::nullopt;
  };
  auto e = co_await simulate(std::move(sim_job));
  if (e) co_return failure(*e);
  Json out = Json::object();
  out["action"] = "scroll";
  out["amount"] = amount;
  out["axis"] = horizontal ? "horizontal" : "vertical";
  co_return ok_json(std::move(out));
}

asio::awaitable<ToolResult> wait(const Json& args) {
  int64_t ms = arg_i64(args, {"milliseconds", "ms", "duration_ms", "duration"}).value_or(1000);
  // Keeps the pause between 0 and 30 seconds: 45000 becomes 30000 and -5 becomes 0. The answer
  // reports the clamped value, not the one asked for.
  ms = std::clamp<int64_t>(ms, 0, 30000);
  // A timer suspends only this coroutine; a sleep would hold up everything else on the executor's
  // thread.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
  co_await timer.async_wait(asio::use_awaitable);
  Json out = Json::object();
  out["action"] = "wait";
  out["duration_ms"] = ms;
  co_return ok_json(std::move(out));
}

// Files ----------------------------------------------------------------------------

asio::awaitable<ToolResult> find_files(const Json& args, const DesktopContext& ctx) {
  // Searches the working folder's listing first and runs the wider search script when that gives
  // nothing: no root, a failed listing or no match. The query falls back to the whole request text
  // when no target can be picked out of it.
  const std::string query = action_target(args, "find_files").value_or(request_text(args));
  const fs::path root = working_dir_of(ctx);
  const fs::path home = home_dir_of(ctx);
  if (!root.empty()) {
    const std::string q = desktop_text::ulower(desktop_text::utrim(query));
    auto tokens = find_files_query_tokens(q);
    // If no token is left after the query is split, the whole trimmed, lower-cased query serves as
    // the single token, so scoring still has something to match.
    if (tokens.empty() && !q.empty()) tokens.push_back(q);
    auto list_job = [p = &root](const std::atomic<bool>&) { return platform::list_workspace_files(*p); };
    auto listing = co_await offload(std::move(list_job));
    if (listing) {
      std::vector<FileCandidate> candidates;
      for (const auto& line : split(*listing, '\n')) {
        // A line that does not match gives no candidate and is dropped here, so the ranking sees
        // matches only.
        if (auto c = score_file_line(root, line, q, tokens)) candidates.push_back(std::move(*c));
      }
      auto ranked = rank_file_candidates(std::move(candidates), 20);
      // An empty ranking does not end the search: control falls through to the script below.
      if (!ranked.empty()) {
        Json results = Json::array();
        for (const auto& c : ranked) {
          results.push_back(Json{{"name", c.path.filename().string()},
                                 {"path", c.path.string()},
                                 {"directory", c.path.parent_path().string()},
                                 {"extension", c.path.extension().string()}});
        }
        Json out = Json::object();
        out["action"] = "find_files";
        out["query"] = query;
        out["roots"] = Json::array({root.string()});
        out["source"] = "workspace_fast_path";
        out["results"] = std::move(results);
        co_return compact(out);
      }
    }
  }
  {
    // The script gets the query as it was given, not the lower-cased form used for scoring, and
    // the home folder as a further place to look.
    auto script = [query, root, home] { return platform::file_search_script(query, root, home); };
    const std::string tool = kOsTool;
    co_return co_await run_script(std::move(script), tool);
  }
}

}  // namespace

ToolResult script_result(int exit_code, std::string_view out_raw, std::string_view err_raw, const std::string& tool) {
  const std::string out = trim(utf8_lossy(out_raw));
  const std::string errs = trim(utf8_lossy(err_raw));
  if (exit_code == 0) return out;
  // With out "a" and errs "b" the details are "a", a line feed, then "b". If one is empty the
  // other stands alone, and if both are, the details are empty. On success stderr is dropped.
  std::string details = out.empty() ? errs : errs.empty() ? out : out + "\n" + errs;
  return ToolRuntimeError::execution_failed(tool, std::move(details));
}

// Does not ask the gate itself: run_os_tool and run_vision_analysis have passed it before they
// call this, and a new caller must do the same.
asio::awaitable<ToolResult> prepare_artifacts_dir(const std::string& tool_name, const DesktopContext& ctx) {
  // Read once, so that the seconds and the milliseconds in the stamp belong to the same instant:
  // 5250 gives second 5 and the suffix 250.
  const int64_t now_ms = Clock::system().wall_ms();
  const std::string stamp =
      fmt::format("{:%Y%m%d-%H%M%S}-{:03d}", fmt::gmtime(static_cast<std::time_t>(now_ms / 1000)), now_ms % 1000);
  const fs::path runtime = ctx.runtime_dir.empty() ? platform::runtime_dir_path() : ctx.runtime_dir;
  const fs::path folder = runtime / "artifacts";
  std::error_code ec;
  // A folder that already exists is not an error, so later captures pass through here too.
  fs::create_directories(folder, ec);
  // The mode is set on the runtime folder, not on "artifacts": without access to the parent, other
  // users cannot reach what lies below it.
  if (!ec) ::chmod(runtime.c_str(), 0700);  // screenshots are the user's screen: private to them
  if (ec)
    co_return ToolRuntimeError::execution_failed(
        tool_name, fmt::format("Failed to prepare runtime artifacts directory: {}", ec.message()));
  const fs::path file = folder / fmt::format("desktop-{}.png", stamp);
  {
    auto script = [file] { return platform::screenshot_script(file); };
    const std::string tool = tool_name;
    co_return co_await run_script(std::move(script), tool);
  }
}

asio::awaitable<ToolResult> run_os_tool(const Json& raw_args, const DesktopContext& ctx) {
  // Everything below reads the normalised args; raw_args is not used again.
  const Json args = normalize_tool_args(raw_args);
  const std::string action = infer_os_action(args);
  const Json selector = build_element_selector(args);
  const bool has_selector = selector.is_object() && !selector.empty();

  // This one pass covers every branch down to "wait", which is why those branches run without
  // asking again.
  if (is_observing(action)) {
    DesktopActionRequest req = acting_request(ctx, action, args, {});
    req.observing = true;
    if (auto refused = co_await pass_gate(ctx, req)) co_return failure(*refused);
  }
  if (action == "get_state" || action == "list_windows") {
    auto script = [] { return platform::desktop_snapshot_script(); };
    const std::string tool = kOsTool;
    co_return co_await run_script(std::move(script), tool);
  }
  if (action == "inspect_accessibility") {
    auto script = [selector] { return platform::element_inspection_script(selector); };
    const std::string tool = kOsTool;
    co_return co_await run_script(std::move(script), tool);
  }
  if (action == "browser_state") {
    auto script = [] { return platform::browser_windows_script(); };
    const std::string tool = kOsTool;
    co_return co_await run_script(std::move(script), tool);
  }
  if (action == "list_processes") {
    auto script = [] { return platform::process_list_script(); };
    const std::string tool = kOsTool;
    co_return co_await run_script(std::move(script), tool);
  }
  if (action == "find_files") co_return co_await find_files(args, ctx);
  if (action == "read_file") {
    auto target = action_target(args, "read_file");
    if (!target) co_return failure(err::read_file_requires_path());
    {
      auto script = [t = *target] { return platform::read_file_script(t); };
      const std::string tool = kOsTool;
      co_return co_await run_script(std::move(script), tool);
    }
  }
  if (action == "screenshot") co_return co_await prepare_artifacts_dir(kOsTool, ctx);
  if (action == "wait") co_return co_await wait(args);

  // Acting actions: arguments are checked before the gate, so a call that
  // cannot run never asks for approval or uses budget.
  auto gate = [&](const std::vector<GateSurface>& surfaces) {
    // The request is built at once and moved into pass_gate's frame with its own copy of the
    // surfaces, so only ctx has to stay alive while the verdict is awaited.
    return pass_gate(ctx, acting_request(ctx, action, args, surfaces));
  };
  // Left empty on purpose: pass_gate puts the active window in its place.
  const std::vector<GateSurface> active_only;
  auto element_surfaces = [&] {
    std::vector<GateSurface> s{active_surface()};
    if (auto hint = arg_string(selector, {"app_hint"})) s.push_back({*hint, "", ""});
    return s;
  };

  // A click goes to the element only if a selector is given and no explicit point is. With both,
  // the point wins and the pointer branch below handles it, so this test must come first.
  if (action == "focus" || action == "focus_element" || action == "invoke_element" ||
      (action == "click" && has_selector && !coordinates_given(args))) {
    if (action == "focus" && !has_selector) co_return failure(err::focus_requires_title());
    const auto surfaces = element_surfaces();
    if (auto refused = co_await gate(surfaces)) co_return failure(*refused);
    // Translates the short names into those the element script is called with: "focus" becomes
    // "focus_element" and "click" becomes "invoke_element". The other two pass unchanged.
    const std::string element_action = action == "focus"   ? "focus_element"
                                       : action == "click" ? "invoke_element"
                                                           : action;
    co_return co_await run_element_action(selector, element_action, "");
  }
  if (action == "click" || action == "double_click" || action == "right_click") {
    auto p = pointer_coordinates(args);
    // A click with neither selector nor point also arrives here, and the error names the action
    // that lacked its coordinates.
    if (!p) co_return failure(err::click_requires_coordinates(action));
    if (auto refused = co_await gate(active_only)) co_return failure(*refused);
    co_return co_await pointer_click(action, *p);
  }
  if (action == "move_mouse") {
    auto p = pointer_coordinates(args);
    if (!p) co_return failure(err::move_requires_coordinates());
    if (auto refused = co_await gate(active_only)) co_return failure(*refused);
    const Point at = *p;
    auto sim_job = [at]() -> std::optional<ToolRuntimeError> {
      auto sim = platform::InputSimulator::create();
      if (!sim) return err::failed_move(sim.error().message());
      if (auto r = sim->move_to(at.x, at.y); !r) return err::failed_move(r.error().message());
      return std::nullopt;
    };
    auto e = co_await simulate(std::move(sim_job));
    if (e) co_return failure(*e);
    Json out = Json::object();
    out["action"] = "move_mouse";
    out["x"] = at.x;
    out["y"] = at.y;
    co_return ok_json(std::move(out));
  }
  // This action and the three after it ask the gate inside their own functions, once their
  // arguments have been checked.
  if (action == "type_text") co_return co_await type_text(args, selector, ctx);
  if (action == "press_key") co_return co_await press_key(args, ctx);
  if (action == "hotkey") co_return co_await hotkey(args, ctx);
  if (action == "scroll") co_return co_await scroll(args, ctx);
  if (action == "launch") {
    auto target = action_target(args, "launch");
    if (!target) co_return failure(err::launch_requires_app());
    // The gate judges the app about to start, not the active window: the list has an entry, so
    // pass_gate adds nothing.
    const std::vector<GateSurface> app{{*target, "", ""}};
    if (auto refused = co_await gate(app)) co_return failure(*refused);
    {
      auto script = [t = *target] { return platform::launch_script(t); };
      const std::string tool = kOsTool;
      co_return co_await run_script(std::move(script), tool);
    }
  }
  if (action == "open_url") {
    auto target = action_target(args, "open_url");
    if (!target) co_return failure(err::open_url_requires_url());
    // Tested before the gate, so another scheme or a bare host name is refused without asking for
    // approval.
    if (!desktop_text::starts_with(*target, "http://") && !desktop_text::starts_with(*target, "https://"))
      co_return failure(
          ToolRuntimeError::execution_failed(kOsTool, "Open URL only supports full http:// or https:// links."));
    // The host is given as a surface of its own; the full link still reaches the gate through the
    // summary, which holds the call's arguments.
    const std::vector<GateSurface> host{{"", "", url_host_of(*target)}};
    if (auto refused = co_await gate(host)) co_return failure(*refused);
    {
      auto script = [t = *target] { return platform::open_link_script(t); };
      const std::string tool = kOsTool;
      co_return co_await run_script(std::move(script), tool);
    }
  }
  if (action == "open_file") {
    auto target = action_target(args, "open_file");
    if (!target) co_return failure(err::open_file_requires_path());
    // The path takes the second place of the surface, unlike an app name, which goes first, or a
    // host, which goes third.
    const std::vector<GateSurface> file{{"", *target, ""}};
    if (auto refused = co_await gate(file)) co_return failure(*refused);
    {
      auto script = [t = *target] { return platform::open_file_script(t); };
      const std::string tool = kOsTool;
      co_return co_await run_script(std::move(script), tool);
    }
  }
  {
    auto script = [] { return platform::desktop_snapshot_script(); };
    const std::string tool = kOsTool;
    co_return co_await run_script(std::move(script), tool);
  }
}

asio::awaitable<ToolResult> run_vision_analysis(const Json& raw_args, const DesktopContext& ctx) {
  const Json a = normalize_tool_args(raw_args);
  // acting_request fills in os_tool as the tool, so the name is replaced before the gate sees the
  // request.
  DesktopActionRequest req = acting_request(ctx, "desktop_snapshot", a, {});
  req.tool = "vision_analysis";
  req.observing = true;
  // One pass covers both the snapshot and the screenshot that follow.
  if (auto refused = co_await pass_gate(ctx, req)) co_return failure(*refused);
  auto snapshot = [] { return platform::desktop_snapshot_script(); };
  const std::string tool = "vision_analysis";
  auto state = co_await run_script(std::move(snapshot), tool);
  // A failed snapshot ends the call before any screenshot file is made.
  if (!state) co_return failure(state.error());
  auto shot = co_await prepare_artifacts_dir(tool, ctx);
  if (!shot) co_return failure(shot.error());
  auto as_json = [](const std::string& text) {
    // With exceptions turned off, text that is not JSON gives a discarded value instead of
    // throwing. It is then kept under "raw": the bare word hello becomes {"raw":"hello"}.
    Json v = Json::parse(text, nullptr, false);
    if (v.is_discarded()) return Json{{"raw", text}};
    return v;
  };
  Json out = Json::object();
  out["mode"] = "desktop_snapshot";
  // Only a label for the answer: the state and the screenshot come from the live desktop whatever
  // the call names here.
  out["source"] = arg_string(a, {"image", "path", "url", "input"}).value_or("live desktop session");
  out["note"] =
      "Native vision analysis reports desktop state, visible windows, and a screenshot artifact. OCR and full UI "
      "semantic understanding are still limited.";
  out["state"] = as_json(*state);
  out["screenshot"] = as_json(*shot);
  co_return compact(out);
}

}  // namespace kestrune::tools
