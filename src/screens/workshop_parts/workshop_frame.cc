#include "screens/workshop_parts/workshop_frame.h"

namespace kestrune::screens {

ui::Element workshop_frame(WorkshopFrame f) {
  using namespace ui;
  Element pill;
  if (f.status_pill) {
    pill = span(cls("px-2 py-0.5 rounded-full bg-emerald-50 text-emerald-700 font-semibold"), " Status: Optimal ");
  }
  return div(
      cls("flex-1 overflow-y-auto bg-slate-50"), test_id(Str(f.test_id)),
      div(cls("max-w-7xl mx-auto p-8 flex flex-col gap-6"),
          header(cls("flex flex-wrap items-start justify-between gap-4"),
                 div(h1(cls("text-3xl font-extrabold text-slate-900"), Str(f.title)),
                     p(cls("text-slate-500 mt-1"), Str(f.subtitle))),
                 std::move(f.action)),
          // A third and two thirds, side by side from lg up. A flex row, not a
          // grid: after a grid item's text changes, the engine lays out and
          // repaints every item of the grid, and without a GPU repainting the
          // whole pane costs a frame.
          div(cls("flex flex-col lg:flex-row gap-6"),
              div(cls("flex flex-col gap-3 min-w-0 lg:flex-none lg:w-[calc((100%_-_3rem)/3)]"), std::move(f.left)),
              div(cls("min-w-0 lg:flex-1"), std::move(f.right))),
          footer(cls("flex flex-wrap items-center justify-between gap-3 pt-6 mt-4 border-t border-slate-200 text-xs "
                     "text-slate-500"),
                 div(cls("flex items-center gap-1.5"), material_icon("verified_user", 14, "text-slate-400"),
                     "Secure Local Environment • v2.4.0"),
                 div(cls("flex items-center gap-4"), a(href("#"), cls("hover:text-slate-700"), "Documentation"),
                     a(href("#"), cls("hover:text-slate-700"), "Privacy Policy"), std::move(pill)))));
}

}  // namespace kestrune::screens
