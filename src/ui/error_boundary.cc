/*
 * Wraps children in a component that shows an alert panel above them while a fault is recorded.
 * The fault sits in a signal shared with the descendants through a context value, and the boundary
 * reads it while rendering, so a recorded fault brings the panel up. A generation counter supplies
 * the key of the child subtree, and the panel's two buttons work by writing these signals.
 */
#include "ui/error_boundary.h"

#include "ui/hooks.h"

#include <string>
#include <utility>
#include <vector>

namespace kestrune::ui {
namespace {

struct BoundaryProps {
  Children children;
  bool operator==(const BoundaryProps&) const = default;
};

Element BoundaryBody(const BoundaryProps& props) { return props.children.clone(); }

// Moves both elements in; a braced initializer list would copy them, since its elements are const.
std::vector<Element> vec_of(Element a, Element b) {
  std::vector<Element> out;
  out.push_back(std::move(a));
  out.push_back(std::move(b));
  return out;
}

Element ErrorBoundary(const BoundaryProps& props) {
  auto fault_signal = use_signal<std::optional<std::string>>(std::nullopt);
  // The context keeps the sink of the first render, which stays right because use_signal hands
  // back the same signal on later renders.
  auto sink = provide_context(detail::FaultSink{fault_signal});
  auto generation = use_signal<int>(0);
  const auto& fault = sink.fault();
  // A new key mounts the children afresh (Retry). They stay mounted below the
  // panel: a failed handler or task should not cost the user what they typed.
  Element body = keyed(std::to_string(generation()), component(BoundaryBody, props));
  if (!fault) return body;
  return fragment(
      vec_of(div(cls("m-4 rounded-lg border border-red-500/40 bg-red-950/40 p-4 text-sm text-red-200"),
                 test_id("error-boundary"), attr("role", "alert"),
                 p(cls("font-bold text-red-300"), "Something went wrong in this view"),
                 pre(cls("mt-2 whitespace-pre-wrap break-words text-xs text-red-200"), test_id("error-chain"), *fault),
                 div(cls("mt-3 flex gap-2"),
                     button(cls("rounded bg-slate-700 px-3 py-1 text-white hover:bg-slate-600"),
                            test_id("error-dismiss"), on_click([sink] { sink.fault.set(std::nullopt); }), "Dismiss"),
                     button(cls("rounded bg-red-600 px-3 py-1 text-white hover:bg-red-500"), test_id("error-retry"),
                            on_click([sink, generation] {
                              // The first Retry turns key "0" into "1". Dismiss leaves the counter
                              // alone, so the children keep their key and state.
                              generation.set(generation.peek() + 1);
                              sink.fault.set(std::nullopt);
                            }),
                            "Retry"))),
             std::move(body)));
}

}  // namespace

Element error_boundary(Element children) {
  return component(ErrorBoundary, BoundaryProps{Children(std::move(children))});
}

}  // namespace kestrune::ui
