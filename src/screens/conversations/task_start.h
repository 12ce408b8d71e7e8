// Starting tasks from callables that return the task; the callable lives in
// the task's frame.
#pragma once

#include "ui/async.h"

#include <utility>

namespace kestrune::screens::conversations {

template <class F>
ui::TaskHandle start_task(F f) {
  return ui::spawn(std::move(f));
}
template <class F>
ui::TaskHandle start_app_task(F f) {
  return ui::spawn_app(std::move(f));
}

}  // namespace kestrune::screens::conversations
