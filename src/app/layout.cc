/*
 * Draws the frame around the routed screen and turns mouse events in the title bar into calls on
 * the host's window. Layout fetches that window through use_main_window on each render and hands
 * it to the bar's drag handler and to the buttons built from a static table. A press that reaches
 * the bar begins a drag, so the window buttons keep their own presses from bubbling up to it.
 * Sidebar builds its links from the rail table and marks the one whose route matches the current
 * one.
 */
#include "app/layout.h"

#include "ui/error_boundary.h"
#include "ui/hooks.h"
#include "ui/router.h"

#include <string>
#include <utility>
#include <vector>

namespace kestrune::app {
namespace {

// Lets the handlers call a window without a null check when the host provides none.
class NoWindow final : public platform::WindowControls {
 public:
  void begin_drag(int) override {}
  void minimize() override {}
  void toggle_maximize() override {}
  void close() override {}
};

// An index outside the table falls back to the first label: 7 gives "Settings", while 8 and -1
// both give "Kestrune". The range check has to come before the cast, because a negative index
// would turn into a huge unsigned one.
std::string_view title_label(int index) {
  if (index < 0 || index >= static_cast<int>(kTitleLabels.size())) return kTitleLabels[0];
  return kTitleLabels[static_cast<std::size_t>(index)];
}

using Handler = void (*)(platform::WindowControls&, ui::Event&);

struct WindowButton {
  std::string_view test_id;
  std::string_view look;        // fill and border
  std::string_view glyph_look;  // glyph colour
  std::string_view glyph;
  Handler on_click;
};
// Array order is the order on screen, from left to right.
constexpr WindowButton kWindowButtons[] = {
    {"window-close", "bg-[#ff5f56] border-[#e0443e]", "text-[#4c0000]", "x", close_main_window},
    {"window-minimize", "bg-[#ffbd2e] border-[#dea123]", "text-[#9a6a00]", "-", minimize_main_window},
    {"window-maximize", "bg-[#27c93f] border-[#1aab29]", "text-[#006400]", "+", toggle_maximize_main_window},
};

ui::Element window_button(const WindowButton& b, platform::WindowControls& window) {
  using namespace ui;
  // The click handler runs after this function has returned, so it captures a copy of this pointer
  // and of the function pointer, not the reference parameters.
  auto* w = &window;
  // Stopping the click alone would not be enough: the bar starts its drag on mousedown, which
  // comes before the click.
  return button(cls(Str("w-3.5 h-3.5 rounded-full border flex items-center justify-center cursor-pointer p-0 " +
                        std::string(b.look))),
                test_id(b.test_id), on_mousedown([](Event& e) { stop_event_propagation(e); }),
                on_click([w, fn = b.on_click](Event& e) { fn(*w, e); }),
                span(cls(Str("window-glyph text-[9px] font-bold leading-none " + std::string(b.glyph_look))), b.glyph));
}

}  // namespace

// Returns a plain reference that shares no ownership. The fallback is static so that its reference
// outlives the call; a provided window must be kept alive by its provider for as long as rendered
// handlers may fire.
platform::WindowControls& use_main_window() {
  static NoWindow none;
  auto window = ui::try_use_context<MainWindow>();
  if (!window || !window->controls) return none;
  return *window->controls;
}

// Passes the button number on unfiltered, so the window implementation decides which buttons may
// drag.
void drag_main_window(platform::WindowControls& window, ui::Event& event) { window.begin_drag(event.button); }

void close_main_window(platform::WindowControls& window, ui::Event& event) {
  event.stop_propagation();
  window.close();
}

void minimize_main_window(platform::WindowControls& window, ui::Event& event) {
  event.stop_propagation();
  window.minimize();
}

void toggle_maximize_main_window(platform::WindowControls& window, ui::Event& event) {
  event.stop_propagation();
  window.toggle_maximize();
}

void stop_event_propagation(ui::Event& event) { event.stop_propagation(); }

ui::Element Layout() {
  using namespace ui;
  const state::Route route = use_route<state::Route>();
  // A pointer, since the mousedown handler below keeps it beyond this render.
  auto* window = &use_main_window();
  std::vector<Element> buttons;
  for (const auto& b : kWindowButtons) buttons.push_back(window_button(b, *window));
  return div(
      cls("window-frame flex flex-col h-screen bg-white border border-slate-300 overflow-hidden"),
      test_id("window-frame"),
      div(cls("h-10 shrink-0 flex items-center justify-between px-4 bg-[#f1f5f9] border-b border-slate-200 "
              "select-none"),
          test_id("title-bar"), on_mousedown([window](Event& e) { drag_main_window(*window, e); }),
          div(cls("flex items-center gap-4"), div(cls("window-controls flex items-center gap-2"), std::move(buttons)),
              div(cls("flex items-center gap-2"), img(cls("w-4 h-4"), src(kLogoAsset), alt("Kestrune logo")),
                  span(cls("text-xs font-semibold tracking-widest uppercase text-slate-500"), test_id("title-label"),
                       title_label(route.index())))),
          div(cls("flex items-center gap-1"), div(cls("w-px h-5 bg-slate-300 mx-2")),
              button(cls("p-1 rounded-md hover:bg-slate-200 text-slate-500 flex items-center"), test_id("title-search"),
                     material_icon("search", 18)),
              button(cls("p-1 rounded-md hover:bg-slate-200 text-slate-500 flex items-center"), test_id("title-more"),
                     material_icon("more_vert", 18)))),
      div(cls("flex flex-1 min-h-0"), component(Sidebar),
          div(cls("content-bg flex-1 min-w-0 flex flex-col overflow-hidden"), test_id("content-pane"),
              // A fault in a screen leaves the frame and the rail working.
              error_boundary(component(Outlet)))));
}

ui::Element Sidebar() {
  using namespace ui;
  const state::Route route = use_route<state::Route>();
  std::vector<Element> items;
  for (const auto& item : kRailItems) {
    // Compares the enum's numeric value with the route index, so RouteKind values must stay equal
    // to the indices of the route table.
    const bool active = static_cast<int>(item.route) == route.index();
    items.push_back(link_to(
        state::Route{item.route}.path(), cls(active ? Str("nav-link active") : Str("nav-link")), title(item.label),
        test_id(Str("rail-" + std::string(state::Route{item.route}.variant_name()))), material_icon(item.icon, 22)));
  }
  return aside(cls("w-16 shrink-0 flex flex-col items-center justify-between py-4 bg-white border-r "
                   "border-slate-200 shadow-sm"),
               test_id("nav-rail"),
               div(cls("p-1 rounded-xl transition-transform hover:scale-110"), test_id("rail-logo"),
                   img(cls("w-8 h-8"), src(kLogoAsset), alt("Kestrune logo"))),
               nav(cls("flex flex-col items-center gap-2"), std::move(items)),
               img(cls("w-8 h-8 rounded-full ring-2 ring-transparent hover:ring-blue-300 transition"),
                   test_id("user-picture"), src(kAvatarAsset), alt("User profile")));
}

}  // namespace kestrune::app
