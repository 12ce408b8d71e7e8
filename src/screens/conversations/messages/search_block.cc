/*
 * Turns the JSON list of a search block into a grid of link cards. SearchBlock parses the list
 * through a memo keyed by its text, then builds one card per result. The link, the picture and the
 * site label go through small helpers that look at the URL string alone, so a result whose address
 * or picture is refused still gets its card.
 */
#include "screens/conversations/messages/search_block.h"

#include "tools/web/search_results.h"
#include "ui/hooks.h"
#include "ui/url_policy.h"

#include <utility>
#include <vector>

namespace kestrune::screens::conversations {

ui::AttrArg web_link(const std::string& url) {
  if (!ui::is_remote_url(url)) return ui::AttrArg{{}, true};
  return ui::href(url);
}

std::string search_site_label(std::string_view url) {
  size_t first = url.find('/');
  if (first == std::string_view::npos) return "Link";
  size_t second = url.find('/', first + 1);
  if (second == std::string_view::npos) return "Link";
  const size_t end = url.find('/', second + 1);
  return std::string(url.substr(second + 1, end == std::string_view::npos ? std::string_view::npos : end - second - 1));
}

// The second character must not be "/", because a browser reads "//host/x" as an address on
// another host. The size test comes first so that url[1] exists; a lone "/" is refused.
bool is_local_image_url(std::string_view url) {
  if (ui::starts_with_ignore_case(url, "data:image/")) return ui::is_safe_source_url(url);
  return url.size() > 1 && url[0] == '/' && url[1] != '/' && ui::is_safe_source_url(url);
}

ui::Element SearchBlock(const SearchBlockProps& props) {
  using namespace ui;
  // Runs before the hidden check, so the hook is called on every render, whether or not the block
  // is shown.
  const auto& results = use_memo_keyed(
      props.content, [](const std::string& content) { return tools::parse_search_results_list(content); });
  if (props.hidden) return Element();
  // A list that could not be read and one without entries end alike; a hidden block has already
  // returned and shows neither.
  if (!results || results->empty()) {
    return div(cls("rounded-xl border border-slate-200 bg-slate-50 px-4 py-3 text-xs italic text-slate-500"),
               test_id("search-empty"), "No structured results found.");
  }
  std::vector<Element> cards;
  for (const auto& r : *results) {
    Element picture;
    if (r.image_url && is_local_image_url(*r.image_url)) {
      picture = img(cls("h-full w-full object-cover transition-transform duration-300 group-hover:scale-105"),
                    src(*r.image_url), alt(r.title), test_id("search-image"));
    } else {
      picture = div(cls("flex h-full w-full items-center justify-center"), test_id("search-globe"),
                    material_icon("public", 48, "text-slate-200"));
    }
    // The card opens in a new tab; "noopener" keeps that page from reaching this one through
    // window.opener.
    cards.push_back(
        a(cls("group flex flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-sm "
              "transition-all hover:border-blue-300 hover:shadow-md"),
          test_id("search-card"), web_link(r.url), target("_blank"), rel("noopener noreferrer"),
          div(cls("relative h-32 overflow-hidden bg-slate-100"), std::move(picture),
              span(cls("absolute bottom-2 left-2 rounded-md bg-black/60 px-2 py-0.5 text-[10px] "
                       "font-semibold text-white"),
                   test_id("search-site"), search_site_label(r.url))),
          div(cls("flex flex-col gap-1 p-3"),
              span(cls("line-clamp-2 text-sm font-bold text-slate-800 group-hover:text-blue-600"),
                   test_id("search-title"), r.title),
              span(cls("line-clamp-3 text-xs leading-relaxed text-slate-500"), test_id("search-snippet"), r.snippet))));
  }
  return div(cls("flex w-full flex-col gap-3"), test_id("search-block"),
             div(cls("flex items-center gap-2"), material_icon("travel_explore", 16, "text-blue-600"),
                 span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Intelligence Report")),
             div(cls("grid grid-cols-1 gap-3 md:grid-cols-2"), std::move(cards)),
             div(cls("text-right text-[10px] text-slate-300"), "Aggregated via Stealth Research"));
}

}  // namespace kestrune::screens::conversations
