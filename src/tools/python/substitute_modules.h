// The two small Python modules written next to staged tools so that their
// "import requests" and "from bs4 import BeautifulSoup" work without
// third-party packages: an HTTP client over urllib and an HTML tree over
// html.parser.
#pragma once

#include <string_view>

namespace kestrune::tools {

std::string_view requests_module_source();
std::string_view bs4_module_source();

}  // namespace kestrune::tools
