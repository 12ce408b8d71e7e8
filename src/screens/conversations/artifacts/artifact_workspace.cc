/*
 * Renders the chosen artifacts as a grid of cards, with prompt buttons picked to suit them. The
 * selection lives in one signal shared by the surface and its cards: the surface reads it, while a
 * card's remove button and the clear button write to it, so the handlers need no link back to the
 * surface. Prompt buttons write to a different signal, the composer's prefill, which the composer
 * empties once it has taken the text. Suggestions are worked out afresh from the selection at each
 * render and are not stored.
 */
#include "screens/conversations/artifacts/artifact_workspace.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "screens/work_items/artifact_cards.h"
#include "ui/hooks.h"

#include <algorithm>
#include <utility>

namespace kestrune::screens::conversations {
namespace {

constexpr ArtifactSuggestion kSummarize{"Summarize It", "summarize",
                                        "Summarize the selected artifact and tell me what matters most."};
constexpr ArtifactSuggestion kExtractFacts{"Extract Facts", "fact_check",
                                           "Extract the key facts from the selected artifact in a concise list."};
constexpr ArtifactSuggestion kAnalyzeScreenshot{
    "Analyze Screenshot", "image_search",
    "Analyze the selected screenshot and describe what is visible, important, or unusual."};
constexpr ArtifactSuggestion kReadFile{"Read File", "description",
                                       "Read the selected file and summarize its contents."};
constexpr ArtifactSuggestion kTurnIntoTask{
    "Turn Into Task", "conversion_path",
    "Use the selected artifact as context and help me decide the best next action."};
// Offered for two or more artifacts of whatever kinds; the kinds are not looked at in that case.
constexpr ArtifactSuggestion kMany[] = {
    {"Compare Selected", "compare", "Compare the selected artifacts and explain the important differences."},
    {"Synthesize Report", "auto_awesome",
     "Synthesize the selected artifacts into one clear report with the key takeaways."},
    {"Plan Next Step", "account_tree", "Use the selected artifacts as context and propose the best next step."},
};

// Null, empty and whitespace-only text all count as missing, so a blank path or content falls
// through to the next choice instead of drawing an empty line.
bool has_text(const std::optional<std::string>& s) { return s && !trim_unicode_view(*s).empty(); }

}  // namespace

// The order is the display order: the general summary first, at most one prompt fitted to the
// kind, and the task prompt last. One "image" gives Summarize It, Analyze Screenshot, Turn Into
// Task; one artifact of a kind not tested here gives just the first and last.
std::vector<ArtifactSuggestion> artifact_suggestions(const std::vector<backend::ArtifactRecord>& selected) {
  if (selected.empty()) return {};
  // From here on exactly one artifact is selected, which is what lets front() stand for the whole
  // selection.
  if (selected.size() > 1) return {std::begin(kMany), std::end(kMany)};
  std::vector<ArtifactSuggestion> out{kSummarize};
  const std::string& kind = selected.front().kind;
  if (kind == "record") out.push_back(kExtractFacts);
  if (kind == "image") out.push_back(kAnalyzeScreenshot);
  if (kind == "file") out.push_back(kReadFile);
  out.push_back(kTurnIntoTask);
  return out;
}

// A domain "home_office" reads "home office"; a null or blank one reads "general".
std::string artifact_domain_label(const std::optional<std::string>& domain) {
  std::string label = has_text(domain) ? *domain : std::string("general");
  std::replace(label.begin(), label.end(), '_', ' ');
  return label;
}

// Matches by id and not by position, so a click that arrives after the list has changed cannot
// remove a neighbour; an id that is already gone leaves the list as it was.
void on_remove_workspace_artifact(const SelectedArtifacts& selected, int64_t artifact_id) {
  selected.with_mut([&](std::vector<backend::ArtifactRecord>& list) {
    std::erase_if(list, [&](const backend::ArtifactRecord& a) { return a.id == artifact_id; });
  });
}

void on_clear_workspace_artifacts(const SelectedArtifacts& selected) { selected.set({}); }

// Only stores the prompt. The composer's effect copies it over whatever text is in the box, and
// the user still has to send it.
void on_artifact_quick_prompt(const ui::Signal<std::optional<std::string>>& composer_prefill, std::string prompt) {
  composer_prefill.set(std::move(prompt));
}

ui::Element ArtifactWorkspaceCard(const ArtifactWorkspaceCardProps& props) {
  using namespace ui;
  const auto& a = props.artifact;
  // Called ahead of the branches for every kind, not just images, because hooks must run in the
  // same order on each render.
  auto preview = work_items::use_artifact_preview(a);  // read once, when the card is first shown

  Element body;
  // The kind decides before the path does: an image without a preview shows the dashed notice even
  // when it has a file path.
  if (a.kind == "image") {
    // Both levels must hold a value before the double dereference below; if either is empty the
    // notice is shown instead.
    if (preview.value() && *preview.value()) {
      body = div(cls("rounded-xl border border-slate-200 bg-slate-50 p-1"),
                 img(cls("max-h-48 w-full object-contain"), src(**preview.value()), alt(a.label),
                     test_id("artifact-card-image")));
    } else {
      body = div(cls("rounded-xl border border-dashed border-slate-300 px-3 py-4 text-center text-xs text-slate-400"),
                 test_id("artifact-card-no-preview"), "Image preview unavailable.");
    }
  } else if (has_text(a.file_path)) {
    // A path wins over content, so an artifact that has both shows only its path.
    body = p(cls("break-all font-mono text-[11px] text-slate-500"), test_id("artifact-card-path"), *a.file_path);
  } else if (has_text(a.content)) {
    body =
        p(cls("line-clamp-4 whitespace-pre-wrap text-xs text-slate-500"), test_id("artifact-card-content"), *a.content);
  } else {
    body = p(cls("text-xs text-slate-400"), test_id("artifact-card-fallback"),
             "This artifact is selected as context for the next task.");
  }

  // Works on a copy, since the artifact belongs to the props. The lambda takes unsigned char
  // because std::toupper is undefined for negative values, which plain char can hold for bytes
  // outside ASCII.
  std::string kind_upper = a.kind;
  std::transform(kind_upper.begin(), kind_upper.end(), kind_upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The remove handler captures copies of the signal and the id, because it runs after this call
  // has returned and must not hold the reference a.
  return div(
      cls("flex flex-col gap-3 rounded-2xl border border-slate-200 bg-white p-3 shadow-sm"), test_id("artifact-card"),
      div(cls("flex items-start justify-between gap-2"),
          div(cls("min-w-0"),
              div(cls("flex items-center gap-2"),
                  span(cls("rounded-full bg-emerald-100 px-2 py-0.5 text-[10px] font-bold text-emerald-700"),
                       test_id("artifact-card-domain"), artifact_domain_label(a.domain)),
                  span(cls("text-[10px] font-bold uppercase text-slate-400"), test_id("artifact-card-kind"),
                       kind_upper)),
              div(cls("mt-1 break-words text-sm font-bold text-slate-800"), test_id("artifact-card-label"), a.label),
              has_text(a.step_text) ? p(cls("text-[11px] text-slate-500"), *a.step_text) : Element()),
          button(cls("flex size-6 shrink-0 items-center justify-center rounded-lg text-slate-400 "
                     "hover:bg-red-50 hover:text-red-600"),
                 test_id("artifact-card-remove"), title("Remove"),
                 on_click([sel = props.selected_artifacts, id = a.id] { on_remove_workspace_artifact(sel, id); }),
                 material_icon("close", 16))),
      std::move(body));
}

ui::Element ArtifactWorkspaceSurface(const ArtifactWorkspaceSurfaceProps& props) {
  using namespace ui;
  const auto& selected = props.ws.selected_artifacts();
  // Leaves before any heading or button is built, so clearing the selection takes the whole strip
  // away.
  if (selected.empty()) return Element();
  std::vector<Element> cards;
  for (const auto& a : selected) {
    // Keyed by artifact id, so that when one card is removed the others keep their own state,
    // including the preview already read, instead of inheriting that of the card before them. The
    // ids in the selection must therefore be distinct.
    cards.push_back(
        keyed(Str(std::to_string(a.id)),
              component(ArtifactWorkspaceCard, ArtifactWorkspaceCardProps{a, props.ws.selected_artifacts})));
  }
  std::vector<Element> moves;
  // The returned vector lives only as long as this loop, so each handler takes its own string copy
  // of the prompt for the later click.
  for (const auto& s : artifact_suggestions(selected)) {
    moves.push_back(button(cls("flex items-center gap-1.5 rounded-full border border-emerald-200 bg-white px-3 py-1 "
                               "text-[11px] font-semibold text-emerald-700 hover:bg-emerald-50"),
                           test_id("artifact-suggestion"),
                           on_click([prefill = props.ws.composer_prefill, prompt = std::string(s.prompt)] {
                             on_artifact_quick_prompt(prefill, prompt);
                           }),
                           material_icon(Str(std::string(s.icon)), 14), Str(std::string(s.label))));
  }
  return div(
      cls("mt-3 overflow-hidden rounded-2xl border border-emerald-200 bg-gradient-to-br from-emerald-50 via-white "
          "to-blue-50 shadow-sm"),
      test_id("artifact-surface"),
      div(cls("flex items-start justify-between gap-3 px-4 pt-4"),
          div(div(cls("text-[10px] font-bold uppercase tracking-widest text-emerald-700"), "Artifact Workspace"),
              h3(cls("text-sm font-bold text-slate-800"), "Selected artifacts will guide the next task."),
              p(cls("text-xs text-slate-500"),
                "Use these as explicit working context instead of relying on chat memory alone.")),
          button(cls("flex items-center gap-1 rounded-lg border border-slate-200 bg-white px-2.5 py-1 text-[11px] "
                     "font-semibold text-slate-600 hover:bg-slate-50"),
                 test_id("artifact-clear"),
                 on_click([sel = props.ws.selected_artifacts] { on_clear_workspace_artifacts(sel); }),
                 material_icon("layers_clear", 14), "Clear Selection")),
      div(cls("grid grid-cols-1 gap-3 p-4 md:grid-cols-2"), std::move(cards)),
      moves.empty()
          ? Element()
          : div(cls("px-4 pb-4"),
                div(cls("mb-2 text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Suggested Next Moves"),
                div(cls("flex flex-wrap gap-2"), std::move(moves))));
}

}  // namespace kestrune::screens::conversations
