/*
 * Table-driven checks of how loose JSON arguments or free text become a desktop action, a target,
 * an app hint and an element selector. The tables hold arguments beside the exact answer, and
 * their loops print the dumped arguments when a row fails, so a row needs no name. The functions
 * under test get nothing but JSON or text, so these tests set up no desktop, database or files and
 * share no state.
 */
#include "tools/desktop/desktop_intent.h"

#include <gtest/gtest.h>

namespace kestrune::tools {
namespace {

using Json = nlohmann::ordered_json;

// The rows pin precedence as much as vocabulary. A known `action` is matched whatever its case, an
// unknown one gives get_state, and a blank one falls through to `input`. Overlapping phrases show
// which rule comes first: "press button send" is invoke_element although "press ctrl+l" is
// press_key, and "list processes" stays get_state while "show running processes" is
// list_processes.
TEST(InferOsAction, FollowsTheRuleOrder) {
  struct Case {
    Json args;
    const char* want;
  };
  const Case cases[] = {
      {Json::object(), "get_state"},
      {{{"action", "Focus"}}, "focus"},
      {{{"action", "frobnicate"}}, "get_state"},
      {{{"x", 3}, {"y", 4}}, "get_state"},
      {{{"input", "screenshot"}}, "screenshot"},
      {{{"input", "screenshot please"}}, "get_state"},
      {{{"input", "take a screenshot"}}, "screenshot"},
      {{{"input", "press ctrl+l"}}, "press_key"},
      {{{"input", "hotkey ctrl+l"}}, "hotkey"},
      {{{"input", "shortcut ctrl+l"}}, "hotkey"},
      {{{"input", "press button send"}}, "invoke_element"},
      {{{"input", "open notepad"}}, "launch"},
      {{{"input", "open my documents folder"}}, "open_file"},
      {{{"input", "list processes"}}, "get_state"},
      {{{"input", "list all windows"}}, "list_windows"},
      {{{"input", "what's running on this box"}}, "list_processes"},
      {{{"input", "show running processes"}}, "list_processes"},
      {{{"input", "find the budget file"}}, "find_files"},
      {{{"input", "read notes.txt"}}, "read_file"},
      {{{"input", "which browser tabs are open"}}, "browser_state"},
      {{{"input", "focus element Send"}}, "focus_element"},
      {{{"input", "activate gedit"}}, "focus"},
      {{{"input", "double click the icon"}}, "double_click"},
      {{{"input", "right click here"}}, "right_click"},
      {{{"input", "click the Send button in discord"}}, "click"},
      {{{"input", "move cursor away"}}, "move_mouse"},
      {{{"input", "type hello"}}, "type_text"},
      {{{"input", "scroll down"}}, "scroll"},
      {{{"input", "https://example.com"}}, "open_url"},
      {{{"input", "visit example.com"}}, "open_url"},
      {{{"input", "wait 5 seconds"}}, "wait"},
      {{{"input", "inspect ui of this app"}}, "inspect_accessibility"},
      {{{"query", "status"}, {"input", "type x"}}, "get_state"},
      {{{"action", "   "}, {"input", "type x"}}, "type_text"},
  };
  for (const auto& c : cases) EXPECT_EQ(infer_os_action(c.args), c.want) << c.args.dump();
}

// The action passed in selects which phrases are tried, so the same kind of text can yield a
// target for one action and none for another. A target key is trimmed and beats the text: "
// report.pdf " wins over the URL in `input` even for open_url. Letter case counts for the focus
// phrase but not for launch or invoke_element.
TEST(ActionTarget, TargetKeysWinThenPerActionPhrases) {
  struct Case {
    Json args;
    const char* action;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{{"target", " report.pdf "}, {"input", "open https://x.y"}}, "open_url", "report.pdf"},
      {{{"input", "Focus Notepad"}}, "focus", std::nullopt},
      {{{"input", "focus Notepad"}}, "focus", "Notepad"},
      {{{"input", "Open Visual Studio Code app"}}, "launch", "Visual Studio Code"},
      {{{"input", "open my documents folder"}}, "open_file", "my documents"},
      {{{"input", "launch"}}, "launch", std::nullopt},
      {{{"input", "open https://example.com/a"}}, "open_url", "https://example.com/a"},
      {{{"input", "visit example.com"}}, "open_url", "example.com"},
      {{{"input", "read notes.txt"}}, "read_file", "notes.txt"},
      {{{"input", "search for budget"}}, "find_files", "budget"},
      {{{"input", "Press button Send"}}, "invoke_element", "Send"},
      {{{"input", "type hello"}}, "type_text", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(action_target(c.args, c.action), c.want) << c.args.dump();
}

TEST(AppHint, FirstEntryWithAContainedAlias) {
  EXPECT_EQ(app_hint_from_text("Open Microsoft Edge now")->hint, "msedge");
  // The answer is the entry's hint, not the words that matched: "VS Code" comes back as "visual
  // studio code".
  EXPECT_EQ(app_hint_from_text("in VS Code")->hint, "visual studio code");
  EXPECT_FALSE(app_hint_from_text("gedit").has_value());
}

// Comparing the dumped text also pins the key order, because ordered_json keeps insertion order.
// When the text holds a control word but no name, as in "click the button", the remaining words go
// to `selector` instead of `name`. If both spellings of the automation id are given, the value of
// `automationid` is the one kept.
TEST(BuildElementSelector, CleansFreeTextIntoNameAndControlType) {
  struct Case {
    Json args;
    const char* want;
  };
  const Case cases[] = {
      {{{"input", "click the Send button in discord"}},
       R"({"app_hint":"discord","name":"Send","control_type":"Button"})"},
      {{{"input", "click the button"}}, R"({"selector":"the button","control_type":"Button"})"},
      {{{"automation_id", "a"}, {"automationid", "b"}, {"name", "Go"}}, R"({"name":"Go","automation_id":"b"})"},
      {{{"app", "gedit"}, {"control_type", "Edit"}, {"input", "focus the search box"}},
       R"({"control_type":"Edit","app_hint":"gedit","selector":"gedit"})"},
      {{{"input", "type hello into the Message field"}}, R"({"name":"Message","control_type":"Edit"})"},
      {{{"input", "toggle the dark mode switch"}}, R"({"name":"dark mode","control_type":"CheckBox"})"},
      {Json::object(), R"({})"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_element_selector(c.args).dump(), c.want) << c.args.dump();
}

}  // namespace
}  // namespace kestrune::tools
