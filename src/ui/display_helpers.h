// Display helpers shared by the screens: status labels, copy buttons, code
// re-highlighting and the keep-valid rule for list selections.
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ui {

// The word step of the status-label formatter: yields the non-empty pieces of
// a text split at '_', each with its first character in its full Unicode
// upper-case form ("ß" gives "SS") and the rest unchanged.
class TitleCaseStatusChars {
 public:
  explicit TitleCaseStatusChars(std::string_view text) : rest_(text) {}
  std::optional<std::string> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

// "in_progress" -> "In Progress"; "" -> "".
std::string humanize_label(std::string_view value);

// Copies text to the system clipboard through a page script. The text goes to
// the page as a JSON literal, never spliced into the script text.
void copy_text_to_clipboard(std::string_view text);
// Click handler of copy buttons: copies the text captured when rendered.
std::function<void(Event&)> on_copy_text(std::string text);
// Asks the page to re-run syntax highlighting 10 ms from now (no wait, no result).
void rehighlight_code();
inline constexpr std::string_view kRehighlightScript =
    "setTimeout(() => { if (window.Prism) { Prism.highlightAll(); } }, 10);";

// A version as a chip shows it: "v1.2.0" for a numbered version, a tag that
// starts with a letter such as "snapshot-20260101120000" as it is (never
// "vsnapshot-...").
std::string version_label(std::string_view version);

// The options of a model select: one per installed name, in list order, the
// stored name selected. A stored name the list lacks leads as its own option
// marked "(not installed)", so the select shows what is stored rather than
// the first installed model; before the list has loaded (empty) the stored
// name stands alone, unmarked, since nothing is known yet.
std::vector<Element> model_options(const std::vector<std::string>& installed, const std::string& stored);

// The first `first` rows of a side panel's list and, when there are more, a
// "Show all" button that shows the rest ("Show fewer" takes them back), so a
// long list never pushes the panels under it out of reach.
Element first_rows(std::vector<Element> rows, std::size_t first, const Signal<bool>& show_all);

// The keep-valid rule for a selection over a list (display order): empty list
// clears a set selection; a selection found in the list stays; otherwise the
// first entry is selected. Returns the selection to write, or nothing when
// the current one holds (so an effect that applies it settles).
template <class List, class IdOf, class Id>
std::optional<std::optional<Id>> keep_valid_selection(const List& list, const std::optional<Id>& selected, IdOf id_of) {
  if (std::begin(list) == std::end(list)) {
    if (selected) return std::optional<Id>();
    return std::nullopt;
  }
  if (selected) {
    for (const auto& entry : list) {
      if (id_of(entry) == *selected) return std::nullopt;
    }
  }
  return std::optional<Id>(id_of(*std::begin(list)));
}

// Applies the rule to a selection signal (call it inside use_effect).
template <class List, class IdOf, class Id>
void apply_keep_valid_selection(const List& list, const Signal<std::optional<Id>>& selection, IdOf id_of) {
  if (auto next = keep_valid_selection(list, selection(), id_of)) selection.set(std::move(*next));
}

}  // namespace kestrune::ui
