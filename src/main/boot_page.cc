// Build tool: writes the boot page from its template with the splash rendered
// into it, so the window shows the splash as soon as the page first paints,
// before the UI runtime's first patch (which draws the same splash over it).
// Usage: kestrune_boot_page <template> <out>
#include "app/app.h"
#include "ui/test_host.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <template> <out>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  std::string text = page.str();
  constexpr std::string_view kMarker = "<!--boot-splash-->";
  auto at = text.find(kMarker);
  if (!in || at == std::string::npos) {
    std::fprintf(stderr, "%s: no %s in the template\n", argv[1], std::string(kMarker).c_str());
    return 1;
  }
  kestrune::ui::TestHost host;
  host.mount(kestrune::ui::component(kestrune::app::DatabaseSplash));
  text.replace(at, kMarker.size(), host.html());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
