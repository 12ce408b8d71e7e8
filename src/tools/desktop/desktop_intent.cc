/*
 * Reads a desktop request by matching fixed English phrases, with no grammar behind it. The action
 * is settled first by an ordered chain of tests, and the target is then cut from the text
 * according to that action. The selector builder prefers explicit fields; without a name or
 * selector it runs both of those steps itself, then strips the app suffix, leading articles and
 * trailing control words from what remains. The phrase tables are searched in order and the first
 * hit wins, so the position of an entry can matter as much as its wording.
 */
#include "tools/desktop/desktop_intent.h"

#include "core/text.h"
#include "tools/desktop/desktop_args.h"
#include "tools/desktop/desktop_text.h"

#include <initializer_list>

namespace kestrune::tools {

namespace {

using desktop_args::arg_string;
using desktop_args::Json;
using desktop_text::contains;
using desktop_text::ends_with;
using desktop_text::starts_with;
using desktop_text::utrim;
using Words = std::initializer_list<std::string_view>;

bool equals_any(std::string_view t, Words words) {
  for (auto w : words) {
    if (t == w) return true;
  }
  return false;
}
// Matches substrings, not whole words, so a short entry also hits inside longer words. A trailing
// blank in a phrase, as in "open ", is what demands a word end.
bool contains_any(std::string_view t, Words words) {
  for (auto w : words) {
    if (contains(t, w)) return true;
  }
  return false;
}
// Phrases usually end in a blank so that "type " does not match "typewriter".
bool begins_any(std::string_view t, Words words) {
  for (auto w : words) {
    if (starts_with(t, w)) return true;
  }
  return false;
}

// Phrases are ASCII, so ASCII lower-casing keeps byte offsets of the original.
std::string lower(std::string_view s) { return ascii_lower(s); }

// The rest of s after the first phrase that its lower-cased form begins with.
std::optional<std::string> rest_after(std::string_view s, Words phrases) {
  const std::string l = lower(s);
  for (auto p : phrases) {
    if (starts_with(l, p)) return utrim(s.substr(p.size()));
  }
  return std::nullopt;
}
// Case-sensitive form: the phrase must stand in s as written.
std::optional<std::string> rest_after_exact(std::string_view s, std::string_view phrase) {
  if (starts_with(s, phrase)) return utrim(s.substr(phrase.size()));
  return std::nullopt;
}

// The aliases are compared with lower-cased text, so they must be lower case themselves. The hint
// is the one name reported for all of them: "vs code" gives "visual studio code".
struct AppEntry {
  std::string_view hint;
  Words aliases;
};
const AppEntry kApps[] = {
    {"discord", {"discord"}},
    {"chrome", {"google chrome", "chrome"}},
    {"msedge", {"microsoft edge", "edge", "msedge"}},
    {"visual studio code", {"visual studio code", "vs code", "vscode"}},
    {"explorer", {"file explorer", "windows explorer", "explorer"}},
    {"spotify", {"spotify"}},
};

// Each entry needs its leading blank: it keeps "button" from being cut out of a longer word, and
// substr(1) relies on it to get the bare word. The first match wins, and " text box" stands before
// " box" so that "message text box" becomes "message", not "message text".
constexpr std::string_view kControlEndings[] = {
    " button",
    " field",
    " input",
    " textbox",
    " text box",
    " edit",
    " box",
    " checkbox",
    " check box",
    " toggle",
    " switch",
    " radio button",
    " radio",
    " tab",
    " link",
    " menu item",
    " menu",
    " dropdown",
    " drop-down",
    " combo box",
    " search box",
    " search field",
    " address bar",
    " address field",
    " command palette",
    " palette",
    " sidebar section",
    " sidebar item",
    " tree item",
    " list item",
    " section",
    " item",
    " control",
    " element",
};

struct ControlGroup {
  Words words;
  std::string_view control_type;
};
// The first group with a word anywhere in the text decides. "radio button" must therefore stand
// before "button", or radio buttons would be typed as Button.
const ControlGroup kControlGroups[] = {
    {{"checkbox", "check box", "toggle", "switch"}, "CheckBox"},
    {{"radio button", "radio"}, "RadioButton"},
    {{"button"}, "Button"},
    {{"textbox", "text box", "input", "field", "edit", "search box", "search field", "address bar", "address field",
      "command palette", "palette"},
     "Edit"},
    {{"tree item", "sidebar section", "sidebar item", "section"}, "TreeItem"},
    {{"list item", "list row"}, "ListItem"},
    {{"tab"}, "TabItem"},
    {{"link"}, "Hyperlink"},
    {{"menu item", "menu"}, "MenuItem"},
    {{"combo box", "dropdown", "drop-down"}, "ComboBox"},
};

// An explicit action field wins over "input", and the general request text is used only when both
// are absent.
std::string action_source(const Json& args) {
  if (auto s = arg_string(args, {"action", "command", "mode", "query"})) return *s;
  if (auto s = arg_string(args, {"input"})) return *s;
  return desktop_args::request_text(args);
}

}  // namespace

// The tests run from top to bottom and the first hit returns, so moving a line can change the
// result for existing requests. Structured names and free text share the chain, and each action
// name returned here also maps to itself.
std::string infer_os_action(const Json& args) {
  const std::string t = lower(utrim(action_source(args)));
  if (t.empty()) return "get_state";
  if (equals_any(t, {"state", "status", "observe", "inspect", "snapshot", "get_state"})) return "get_state";
  if (contains_any(t, {"current state", "observe desktop", "screen state"})) return "get_state";
  // Exact names are matched whole, while free text needs both words, in either order: "list my
  // open windows" qualifies.
  if (equals_any(t, {"list", "windows", "list_windows"}) || (contains(t, "list") && contains(t, "window")))
    return "list_windows";
  if (equals_any(t,
                 {"uia", "ui_tree", "accessibility", "focused_element", "accessibility_tree", "inspect_accessibility"}))
    return "inspect_accessibility";
  if (contains_any(t, {"accessibility tree", "ui automation", "automation tree", "focused element", "focused control",
                       "inspect accessibility", "inspect ui"}))
    return "inspect_accessibility";
  if (equals_any(t, {"tasks", "processes", "list_processes", "background_tasks", "background processes"}))
    return "list_processes";
  // Neither word is enough alone; "background" or "running" must occur together with "task" or
  // "process".
  if (contains_any(t, {"background", "running"}) && contains_any(t, {"task", "process"})) return "list_processes";
  if (contains_any(t, {"what's running", "whats running"})) return "list_processes";
  if (contains_any(t, {"currently running", "what is running", "what is currently running"}) &&
      contains_any(t, {"computer", "pc", "machine", "system"}))
    return "list_processes";
  if (equals_any(t, {"search_files", "locate_file", "find_files"})) return "find_files";
  // Has to precede the read_file tests: "find the readme file" also contains "read" and "file" and
  // would otherwise be taken as a request to read.
  if ((contains(t, "find") && (contains(t, "file") || contains(t, "path"))) ||
      (contains(t, "locate") && contains(t, "file")) || (contains(t, "search") && contains(t, "file")))
    return "find_files";
  if (equals_any(t, {"read", "read_file", "show_file"})) return "read_file";
  if (contains_any(t, {"read", "show"}) && contains_any(t, {"file", ".txt", ".md", ".json"})) return "read_file";
  if (equals_any(t, {"open document", "open_file", "open path"})) return "open_file";
  // Comes before the launch tests, so "open" together with a file or folder word means a document,
  // even if an application word is present too.
  if (contains(t, "open") &&
      contains_any(t, {"file", "document", "path", "downloads", "documents", "pictures", "videos", "music", "desktop"}))
    return "open_file";
  if (equals_any(t, {"browser", "tab_state", "browser_state"})) return "browser_state";
  if ((contains(t, "browser") && contains_any(t, {"state", "open", "which"})) ||
      contains_any(t, {"current tab", "current page"}))
    return "browser_state";
  // Must be tested before plain focus, because "focus element " also begins with "focus ".
  if (equals_any(t, {"focus_element", "focus control"}) || begins_any(t, {"focus element ", "focus control "}))
    return "focus_element";
  if (equals_any(t, {"focus", "activate", "activate_window"}) || begins_any(t, {"focus ", "activate "})) return "focus";
  if (equals_any(t, {"capture", "capture_screen", "screen_capture", "screenshot"})) return "screenshot";
  if (contains_any(t, {"take screenshot", "take a screenshot", "screeshot", "screen shot", "capture screen"}))
    return "screenshot";
  if (t == "double_click" || starts_with(t, "double click")) return "double_click";
  if (t == "right_click" || starts_with(t, "right click")) return "right_click";
  // Must precede click and press_key: "click element " also begins with "click ", and "press
  // button " with "press ".
  if (equals_any(t, {"invoke", "invoke_element", "invoke control"}) ||
      begins_any(t, {"invoke ", "click element ", "press button ", "toggle ", "expand ", "collapse "}))
    return "invoke_element";
  if (equals_any(t, {"tap", "click", "left_click"}) || begins_any(t, {"click ", "tap "})) return "click";
  if (equals_any(t, {"move pointer", "move_mouse", "move mouse"}) || begins_any(t, {"move mouse", "move cursor"}))
    return "move_mouse";
  if (equals_any(t, {"type", "type_text", "enter_text", "input_text"}) ||
      begins_any(t, {"type ", "enter text ", "input text "}))
    return "type_text";
  if (equals_any(t, {"keypress", "press_key", "key_press"}) || starts_with(t, "press ")) return "press_key";
  if (equals_any(t, {"combo", "hotkey", "shortcut", "key_combo"}) || begins_any(t, {"hotkey ", "shortcut ", "combo "}))
    return "hotkey";
  if (equals_any(t, {"scroll", "scroll_up", "scroll_down"}) || starts_with(t, "scroll ")) return "scroll";
  if (equals_any(t, {"launch", "open_app", "start_app"}) ||
      begins_any(t, {"launch ", "open app ", "open application ", "open program ", "start app ", "start application ",
                     "start program "}))
    return "launch";
  // Catches requests that do not start with the verb, such as "please open calculator". An
  // application word is required as well, since "open " or "start " alone says too little.
  if (contains_any(t, {"open ", "start ", "launch "}) &&
      contains_any(t, {"pc", "computer", "app", "application", "program", "calculator", "terminal", "console", "shell",
                       "notepad", "discord", "chrome", "spotify", "vscode", "visual studio code", "explorer"}))
    return "launch";
  if (equals_any(t, {"browse", "open_url", "navigate"}) ||
      contains_any(t, {"open website", "open url", "open link", "visit "}) ||
      begins_any(t, {"open http://", "open https://", "browse ", "navigate ", "http://", "https://"}))
    return "open_url";
  if (equals_any(t, {"wait", "sleep", "pause"}) || begins_any(t, {"wait ", "sleep ", "pause "})) return "wait";
  // Unrecognised text falls back to reading the state, the same answer as for an empty request.
  return "get_state";
}

std::optional<std::string> action_target(const Json& args, std::string_view action) {
  // An explicit field is returned whatever the action is; the phrases below are tried only without
  // one.
  if (auto v = arg_string(args, {"target", "title", "window", "app", "application", "url", "filename", "name", "path"}))
    return v;
  auto s_opt = arg_string(args, {"query", "input"});
  if (!s_opt) return std::nullopt;
  const std::string& s = *s_opt;
  if (action == "focus") {
    // The exact form wants the phrase in lower case, as do the URL, read and find branches.
    // Launch, open_file, focus_element and invoke_element ignore case.
    if (auto r = rest_after_exact(s, "focus ")) return r;
    return rest_after_exact(s, "activate ");
  }
  if (action == "launch" || action == "open_file") {
    auto r = rest_after(s, {"open ", "launch ", "start "});
    if (!r) return std::nullopt;
    const std::string l = lower(*r);
    // Removes at most one ending: "open downloads folder" gives "downloads". The length is taken
    // from the lower-cased copy's match but cut from the original, which keeps its case.
    for (std::string_view ending : {" file", " folder", " app", " application", " directory", " program", " windows"}) {
      if (ends_with(l, ending)) return utrim(std::string_view(*r).substr(0, r->size() - ending.size()));
    }
    return r;
  }
  if (action == "open_url") {
    if (starts_with(s, "http://") || starts_with(s, "https://")) return s;
    // After a bare "open " the rest must be a web address; otherwise the search goes on to the
    // longer phrases, where "open url " takes whatever follows.
    if (auto r = rest_after_exact(s, "open ")) {
      if (starts_with(*r, "http://") || starts_with(*r, "https://")) return r;
    }
    for (std::string_view p : {"open url ", "open website ", "open link ", "browse ", "navigate ", "visit "}) {
      if (auto r = rest_after_exact(s, p)) return r;
    }
    return std::nullopt;
  }
  if (action == "read_file") {
    for (std::string_view p : {"read ", "open ", "show "}) {
      if (auto r = rest_after_exact(s, p)) return r;
    }
    return std::nullopt;
  }
  if (action == "find_files") {
    for (std::string_view p : {"find ", "search for ", "locate "}) {
      if (auto r = rest_after_exact(s, p)) return r;
    }
    return std::nullopt;
  }
  if (action == "focus_element") return rest_after(s, {"focus element ", "focus control "});
  if (action == "invoke_element") return rest_after(s, {"invoke ", "click element ", "press button "});
  return std::nullopt;
}

// Table order decides when a text mentions several apps, not their position in the text. The views
// in the result refer to string literals, so it may outlive the call and the text.
std::optional<AppHint> app_hint_from_text(std::string_view text) {
  const std::string l = desktop_text::ulower(text);
  for (const auto& app : kApps) {
    for (auto alias : app.aliases) {
      if (contains(l, alias)) return AppHint{app.hint, std::vector<std::string_view>(app.aliases)};
    }
  }
  return std::nullopt;
}

namespace {

// Tries the action's own target first, then phrases in "input", and finally returns the whole
// input, so a result is missing only when there is neither a target nor an input.
std::optional<std::string> inferred_element_text(const Json& args) {
  const std::string action = infer_os_action(args);
  if (auto t = action_target(args, action)) return t;
  auto s_opt = arg_string(args, {"input"});
  if (!s_opt) return std::nullopt;
  const std::string& s = *s_opt;
  const std::string l = lower(s);
  if (action == "type_text") {
    // The forms with "the" come first so that the article is dropped: "type hi into the Search
    // box" gives "Search box". Here " in " needs no control word after it.
    for (std::string_view marker : {" into the ", " into ", " in the ", " in "}) {
      const auto at = l.find(marker);
      if (at == std::string::npos) continue;
      std::string rest = utrim(std::string_view(s).substr(at + marker.size()));
      if (!rest.empty()) return rest;
    }
  } else if (action == "click") {
    if (auto r = rest_after(s, {"click ", "tap "})) return r;
  } else if (action == "focus") {
    // Reached when action_target found nothing, for example for "Focus Settings", whose capital
    // letter the exact match there refuses.
    if (auto r = rest_after(s, {"focus "})) return r;
  } else if (action == "invoke_element") {
    if (auto r = rest_after(s, {"invoke ", "click ", "press ", "toggle ", "expand ", "collapse ", "select "})) return r;
  }
  return s;
}

// Cuts a trailing " in discord" (and its kin) that names the app the element lives in.
std::string without_app_suffix(std::string t) {
  auto hint = app_hint_from_text(t);
  if (!hint) return t;
  const std::string l = lower(t);
  for (auto alias : hint->aliases) {
    for (std::string_view connector : {" in the ", " in ", " on the ", " on ", " inside ", " within "}) {
      // The app name must end the text and follow a connector. "Send button in discord" loses its
      // suffix, while "discord settings" is kept whole.
      const std::string ending = std::string(connector) + std::string(alias);
      if (ends_with(l, ending)) return utrim(std::string_view(t).substr(0, t.size() - ending.size()));
    }
  }
  return t;
}

}  // namespace

Json build_element_selector(const Json& args) {
  Json sel = Json::object();
  // Spelling variants write to the same field, and the later row wins: with both present,
  // "automationid" replaces the value of "automation_id".
  const std::pair<std::string_view, const char*> explicit_fields[] = {
      {"selector", "selector"},           {"name", "name"},
      {"automation_id", "automation_id"}, {"automationid", "automation_id"},
      {"class_name", "class_name"},       {"classname", "class_name"},
      {"control_type", "control_type"},   {"controltype", "control_type"},
  };
  for (const auto& [key, field] : explicit_fields) {
    if (auto v = arg_string(args, {key})) sel[field] = *v;
  }
  // A given app is passed on as written; only an app found in the text is replaced by its table
  // hint.
  if (auto v = arg_string(args, {"app_hint", "app", "application"})) {
    sel["app_hint"] = *v;
  } else if (auto text = arg_string(args, {"input", "selector", "name"})) {
    if (auto hint = app_hint_from_text(*text)) sel["app_hint"] = std::string(hint->hint);
  }
  // A caller who names the element gets exactly the given fields; nothing further is guessed from
  // the text.
  if (sel.contains("name") || sel.contains("selector")) return sel;

  auto found = inferred_element_text(args);
  if (!found) return sel;
  // The app suffix has to go first, because the control endings are matched at the very end. For
  // "click the Send button in discord" this leaves "the Send button".
  const std::string t = without_app_suffix(utrim(*found));

  std::string n = t;
  // Each lead is tried once, in this order, so "the current page" loses both "the " and "current
  // ".
  for (std::string_view lead : {"the ", "a ", "an ", "this ", "that ", "my ", "current "}) {
    if (starts_with(lower(n), lead)) n = utrim(std::string_view(n).substr(lead.size()));
  }
  const std::string ln = lower(n);
  for (auto ending : kControlEndings) {
    // A name that is only the control word ("the button") cleans to nothing.
    if (ln == ending.substr(1)) {
      n.clear();
      break;
    }
    if (ends_with(ln, ending)) {
      n = utrim(std::string_view(n).substr(0, n.size() - ending.size()));
      break;
    }
  }
  // A shorter text means that a lead or an ending was removed, so the remainder serves as a name:
  // "the Send button" gives "Send". "Send" alone stays a selector, as does "the button", whose
  // cleaned name is empty.
  if (!n.empty() && n.size() < t.size()) {
    sel["name"] = n;
  } else {
    sel["selector"] = t;
  }
  // Looks at the text before cleaning, because the word that reveals the type has already been cut
  // from the name. "the Send button" still yields "Button" here.
  const std::string lt = lower(t);
  for (const auto& group : kControlGroups) {
    if (contains_any(lt, group.words)) {
      sel["control_type"] = std::string(group.control_type);
      break;
    }
  }
  return sel;
}

}  // namespace kestrune::tools
