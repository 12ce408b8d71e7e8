// The results of a web search that a reply carried as a search block: link
// cards with a picture (only a data: or app image; remote pictures are never
// fetched) or a globe, the site, the title and the snippet. A list that does
// not read strictly shows one sentence instead.
#pragma once

#include "ui/element.h"

#include <string>
#include <string_view>

namespace kestrune::screens::conversations {

struct SearchBlockProps {
  std::string content;  // the JSON list after the marker
  bool hidden = false;  // the message hides its evidence
  bool operator==(const SearchBlockProps&) const = default;
};
ui::Element SearchBlock(const SearchBlockProps& props);

// The third "/"-separated piece of the URL (the host of "scheme://host/..."),
// or "Link" when there are fewer than three.
std::string search_site_label(std::string_view url);
// An href for http(s) addresses only (the page hands those to the browser).
ui::AttrArg web_link(const std::string& url);
// Whether a result's picture may be shown: a data: image or an app path.
bool is_local_image_url(std::string_view url);

}  // namespace kestrune::screens::conversations
