// Markup shared by the work item and artifact views: the action button with
// its icon, the small pills and captions, and the image preview block. All
// texts go in as text.
#pragma once

#include "ui/element.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens::work_items {

// Tones of the action buttons, inside the common button classes.
inline constexpr std::string_view kSlateButton =
    "border-slate-200 bg-white text-slate-700 hover:border-blue-200 hover:text-blue-700";
inline constexpr std::string_view kBlueButton = "border-blue-200 bg-blue-50 text-blue-700 hover:bg-blue-100";
inline constexpr std::string_view kBusyButton = "border-slate-200 bg-slate-100 text-slate-400 cursor-not-allowed";

// `tone` and `test_id` are static texts (the tree keeps pointers to them);
// the icon name is copied.
struct ButtonLook {
  std::string_view tone;
  std::string_view icon;
  ui::Str label;
  std::string_view test_id;
  bool disabled = false;
  // The artifact cards' buttons are spaced a little wider.
  bool wide_tracking = false;
};

// A button whose click does not reach the card around it.
ui::Element action_button(ButtonLook look, std::function<void(ui::Event&)> handler);

// The base classes joined with a tone, shared for the program's life.
ui::Str joined_classes(std::string_view base, std::string_view tone);

// A rounded pill with a border, e.g. a humanized surface kind.
ui::Element pill(ui::Str text, std::string_view tone, std::string_view test_id = {});
// A small upper-case caption.
ui::Element caption(ui::Str text, std::string_view tone = "text-slate-400");

// The preview of an image artifact: the image when `preview` holds a data URL
// of an image, else (loading, none) the dashed note.
ui::Element image_preview_block(const std::optional<std::optional<std::string>>& preview, const std::string& label);

// The text is blank after trimming white space.
bool blank(const std::optional<std::string>& text);

}  // namespace kestrune::screens::work_items
