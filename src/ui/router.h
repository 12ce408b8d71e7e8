// The router: the current path lives in a signal; outlets render the route at
// their nesting level (0 directly under the router, 1 inside the level-0
// layout, ...). Only the host navigates: links prevent the page's own
// navigation and set the path. A route type R describes itself through
// RouteTraits<R>: parse(text) -> Result<R> (the error's message is its display
// text) and to_path(R).
#pragma once

#include "core/error.h"
#include "ui/hooks.h"

#include <string>
#include <utility>

namespace kestrune::ui {

template <class R>
struct RouteTraits;

struct RouterContext {
  Signal<std::string> path;
  // Renders the current path at an outlet level (fatal when it does not parse).
  Element (*render)(const std::string& path, int level);
  void navigate(std::string to) const { path.set(std::move(to)); }
};

struct OutletLevel {
  int level;
};

// Fatal when rendered outside a router: "Outlet must be inside of a router".
Element Outlet();

template <class R>
struct RouterProps {
  Element (*render)(const R& route, int level);
  std::string initial_path = "/";
  bool operator==(const RouterProps&) const = default;
};

namespace detail {
template <class R>
struct RouterRenderer {
  static inline Element (*render_route)(const R&, int) = nullptr;
  static Element render(const std::string& path, int level) {
    auto parsed = RouteTraits<R>::parse(path);
    if (!parsed) fatal("Failed to parse route " + parsed.error().message());
    return render_route(*parsed, level);
  }
};
template <class R>
Element RouterRoot(const RouterProps<R>& p) {
  detail::RouterRenderer<R>::render_route = p.render;
  auto path = use_signal<std::string>(p.initial_path);
  provide_context(RouterContext{path, &detail::RouterRenderer<R>::render});
  return component(Outlet);
}
}  // namespace detail

template <class R>
Element Router(RouterProps<R> props) {
  return component(detail::RouterRoot<R>, std::move(props));
}

// The router of the calling component (fatal outside one).
RouterContext use_router();

// The current route (tracked: the caller renders again when it changes).
template <class R>
R use_route() {
  auto ctx = use_router();
  auto parsed = RouteTraits<R>::parse(ctx.path());
  if (!parsed) fatal("Failed to parse route " + parsed.error().message());
  return *parsed;
}

// An app-internal link: <a href="/x"> that navigates the router on click.
template <class... A>
Element link_to(std::string to, A&&... args) {
  auto ctx = use_router();
  return a(href(Str(to)), on_click([ctx, to] { ctx.navigate(to); }).prevent_default(), std::forward<A>(args)...);
}

}  // namespace kestrune::ui
