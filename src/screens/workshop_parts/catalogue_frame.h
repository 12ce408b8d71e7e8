// The frame the supervisors and planners workshops share: the page header (icon tile, title,
// caption, filter box, the create button), the notice that shows a failed
// write, the card grid with its loading and empty states, and the card of one
// catalogue row (select on click; edit and delete buttons that never select).
#pragma once

#include "screens/workshop_parts/text_measures.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens {

struct WorkshopHeaderProps {
  std::string icon;
  std::string title;
  std::string caption;
  std::string filter_placeholder;
  std::string create_label;
  ui::Signal<std::string> search_query;
  ui::Callback<void()> on_create;
  std::string test_prefix;  // "planner": "planner-search", "planner-new"
  bool operator==(const WorkshopHeaderProps&) const = default;
};
ui::Element WorkshopHeader(const WorkshopHeaderProps& props);

// Shows the text while it is not empty, with a button that clears it.
struct NoticeBarProps {
  ui::Signal<std::string> notice;
  std::string test_id;
  bool operator==(const NoticeBarProps&) const = default;
};
ui::Element NoticeBar(const NoticeBarProps& props);

// Four pulsing placeholders while loading; the empty panel without cards.
struct CardGridProps {
  bool loading = true;
  ui::Children cards;  // a fragment of keyed cards; empty: the empty panel
  bool has_cards = false;
  std::string empty_heading;
  std::string empty_line;
  std::string test_prefix;  // "planner": "planner-grid", "planner-placeholder", "planner-empty"
  bool operator==(const CardGridProps&) const = default;
};
ui::Element CardGrid(const CardGridProps& props);

struct CatalogueCardProps {
  std::string icon;
  std::string domain;
  std::string version;  // shown after a "v"
  bool direct = false;  // the amber "Direct" badge
  std::string name;
  std::string description;
  std::string model;
  std::string edit_title;
  std::string delete_title;
  ui::Callback<void()> on_select;
  ui::Callback<void()> on_edit;
  ui::Callback<void()> on_delete;
  std::string test_prefix;  // "planner": "planner-card", "planner-edit", ...
  bool operator==(const CatalogueCardProps&) const = default;
};
ui::Element CatalogueCard(const CatalogueCardProps& props);

// The rows whose name, domain or description contains the query (see
// card_filter_matches), in the order given.
template <class Record>
std::vector<Record> filter_cards(const std::vector<Record>& rows, std::string_view query) {
  const std::string folded = fold_case(query);
  std::vector<Record> out;
  for (const auto& r : rows) {
    if (card_filter_matches(folded, r.name, r.domain, r.description)) out.push_back(r);
  }
  return out;
}

}  // namespace kestrune::screens
