// Starting tasks from callables that return the task (the callable is run at
// once; its captures must not be needed by the task).
#pragma once

#include "ui/async.h"

#include <utility>

namespace kestrune::screens::conversations {

template <class F>
ui::TaskHandle start_task(F f) {
  return ui::spawn(f());
}
template <class F>
ui::TaskHandle start_app_task(F f) {
  return ui::spawn_app(f());
}

}  // namespace kestrune::screens::conversations
