#include "ui/router.h"

namespace kestrune::ui {

RouterContext use_router() {
  auto ctx = try_use_context<RouterContext>();
  if (!ctx) fatal("Outlet must be inside of a router");
  return *ctx;
}

Element Outlet() {
  auto ctx = try_use_context<RouterContext>();
  if (!ctx) fatal("Outlet must be inside of a router");
  // The level comes from the outlets above, read once before this one
  // provides the next level to its own subtree.
  auto level = use_signal<int>([] {
    auto above = try_use_context<OutletLevel>();
    return above ? above->level : 0;
  });
  provide_context(OutletLevel{level.peek() + 1});
  return ctx->render(ctx->path(), level.peek());
}

}  // namespace kestrune::ui
