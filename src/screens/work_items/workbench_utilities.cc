/*
 * Builds the row of utility buttons for one artifact, choosing them by its kind, its path or
 * content, and whether others are selected. The toggle button changes the shared artifact
 * selection, and the quick prompts write a fixed text into the composer signal. Open hands the
 * path to the caller's callback, while the copy buttons work on the path or content taken at
 * render time.
 */
#include "screens/work_items/artifact_workbench.h"

#include "screens/work_items/view_parts.h"
#include "ui/display_helpers.h"

#include <vector>

namespace kestrune::screens::work_items {
namespace {

constexpr std::string_view kPlainButton = "border-slate-200 bg-white text-slate-700 hover:border-slate-300";

// The views point at string literals, so these constants can be used at any time without owning
// their text.
struct QuickPrompt {
  std::string_view label;
  std::string_view icon;
  std::string_view prompt;
  std::string_view test_id;
};
constexpr QuickPrompt kSummarize = {
    "Summarize", "summarize", "Summarize the selected artifact and tell me what matters most.", "utility-summarize"};
constexpr QuickPrompt kScreenshot = {
    "Analyze Screenshot", "image_search",
    "Analyze the selected screenshot and describe what is visible, important, or unusual.", "utility-screenshot"};
constexpr QuickPrompt kReadFile = {"Read File", "description", "Read the selected file and summarize its contents.",
                                   "utility-read-file"};
constexpr QuickPrompt kCompare = {"Compare Selected", "compare",
                                  "Compare the selected artifacts and explain the important differences.",
                                  "utility-compare"};

// The prompt is copied into a std::string owned by the handler, and a click replaces the
// composer's value with it. The prompt constants differ only in data, so a new one needs no
// handler of its own.
ui::Element quick_prompt_button(const QuickPrompt& q, const ui::Signal<std::optional<std::string>>& composer) {
  return action_button({kPlainButton, q.icon, ui::Str::literal(q.label), q.test_id},
                       [composer, prompt = std::string(q.prompt)](ui::Event&) { composer.set(prompt); });
}

}  // namespace

ui::Element WorkbenchUtilities(const WorkbenchUtilitiesProps& props) {
  using namespace ui;
  const auto& a = props.artifact;
  const auto& ws = props.ws;
  std::vector<Element> buttons;
  // Label, icon and colours follow is_selected from the props, while the click acts on the
  // selection signal itself.
  buttons.push_back(action_button(
      {props.is_selected ? "border-blue-200 bg-blue-50 text-blue-700"
                         : "border-slate-200 bg-white text-slate-700 hover:border-blue-200 hover:text-blue-700",
       props.is_selected ? "task_alt" : "add_circle", props.is_selected ? "Selected for Prompt" : "Use in Next Prompt",
       "utility-toggle"},
      [selected = ws.selected_artifacts, a](Event&) { toggle_artifact_selection(selected, a); }));
  buttons.push_back(quick_prompt_button(kSummarize, ws.composer_prefill));
  // The kind checks are exact, and the compare prompt is independent of them: an "image" with
  // others selected gets Summarize, Analyze Screenshot and Compare Selected, in that order.
  if (a.kind == "image") buttons.push_back(quick_prompt_button(kScreenshot, ws.composer_prefill));
  if (a.kind == "file") buttons.push_back(quick_prompt_button(kReadFile, ws.composer_prefill));
  if (props.others_selected) buttons.push_back(quick_prompt_button(kCompare, ws.composer_prefill));
  // A path takes precedence over content: an artifact with both offers Open and Copy Path but no
  // Copy Content. The blank check also guards the dereference of the optional.
  if (!blank(a.file_path)) {
    const std::string path = *a.file_path;
    buttons.push_back(
        action_button({kPlainButton, "open_in_new", "Open", "utility-open"}, [open = props.open_path, path](Event&) {
          // The callback may be unset; the button is still shown, and a click then does nothing.
          if (open) open(path);
        }));
    buttons.push_back(
        action_button({kPlainButton, "content_copy", "Copy Path", "utility-copy-path"}, on_copy_text(path)));
  } else if (!blank(a.content)) {
    buttons.push_back(action_button({kPlainButton, "content_copy", "Copy Content", "utility-copy-content"},
                                    on_copy_text(*a.content)));
  }
  return div(cls("space-y-2"), test_id("workbench-utilities"), caption("Utilities"),
             div(cls("flex flex-wrap gap-2"), std::move(buttons)));
}

}  // namespace kestrune::screens::work_items
