// The routing priority input of the modal and the hero card. A number input
// lets the user type what it cannot hold (letters, a lone "-"); the page then
// reports an empty value and the priority keeps the number it reads as. So
// that the field never goes on showing refused text, leaving it puts the held
// number back: the input is rebuilt with it.
#include "screens/supervisors/supervisors.h"

#include "ui/hooks.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kestrune::screens::supervisors {

ui::Element PriorityField(const PriorityFieldProps& props) {
  using namespace ui;
  auto revision = use_signal<uint64_t>(0);
  // What was typed since the field last showed the held number.
  auto typed = use_ref<std::optional<std::string>>();
  const std::string held = std::to_string(props.value);
  auto on_text = props.on_text;
  return keyed(Str(std::to_string(revision())),
               input(type("number"), test_id(Str(props.test_id)), cls(Str(props.input_class)), value(Str(held)),
                     on_input([typed, on_text](Event& e) {
                       *typed = e.value;
                       if (on_text) on_text(e.value);
                     }),
                     on(EventType::kFocusOut, [typed, held, revision] {
                       const bool shows_other = *typed && **typed != held;
                       typed->reset();
                       if (shows_other) revision.set(revision.peek() + 1);
                     })));
}

}  // namespace kestrune::screens::supervisors
