// Small pieces the workshop screens share: the on/off switch, the status pill
// and the modal shell (backdrop, panel, focus kept inside, Escape closes).
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens {

// The options of a select. A current value that is none of the choices (a
// model that is not installed, a report style written elsewhere) is offered
// too, so the select shows what is stored instead of another choice.
struct Choice {
  std::string value;
  std::string label;
  bool disabled = false;
};
std::vector<ui::Element> choice_options(const std::vector<Choice>& choices, const std::string& current);
// What a model list shows until the server answers (use_model_names).
inline constexpr std::string_view kLoadingModels = "loading...";
// Model names as choices; kLoadingModels (the list not in yet) cannot be picked.
// `default_label` non-empty: a first choice with the empty value.
std::vector<Choice> model_choices(const std::vector<std::string>& names, const std::string& default_label);

// A rounded track with a knob that slides right when on.
struct ToggleSwitchProps {
  bool on = false;
  std::string on_track;  // track classes while on, e.g. "bg-brand-blue"
  ui::Callback<void()> on_toggle;
  std::string test_id;
  bool operator==(const ToggleSwitchProps&) const = default;
};
ui::Element ToggleSwitch(const ToggleSwitchProps& props);

// A tile with an icon square, a title and a hint, ending in a switch.
struct SwitchTileProps {
  std::string icon;
  std::string icon_tile;  // colour classes of the icon square
  std::string title;
  std::string hint;
  ToggleSwitchProps toggle;
  bool operator==(const SwitchTileProps&) const = default;
};
ui::Element SwitchTile(const SwitchTileProps& props);

// A small rounded pill in bold capitals; `tone` holds its colour classes.
struct StatusPillProps {
  std::string text;
  std::string tone;
  std::string test_id;
  bool operator==(const StatusPillProps&) const = default;
};
ui::Element StatusPill(const StatusPillProps& props);

// A dimmed full-window backdrop (click: on_close) holding a centred panel
// whose clicks never reach the backdrop. The panel keeps the focus inside
// while it is open, Escape closes it, and the focus returns to the opener.
struct ModalShellProps {
  ui::Children body;
  ui::Callback<void()> on_close;
  std::string panel_class;  // width and shape of the panel
  std::string test_id;
  bool operator==(const ModalShellProps&) const = default;
};
ui::Element ModalShell(const ModalShellProps& props);

}  // namespace kestrune::screens
