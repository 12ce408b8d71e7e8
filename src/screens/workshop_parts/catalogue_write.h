// One catalogue write from a workshop: the write runs on the database worker
// and, when it succeeds, the runtime registry is refreshed in the same job so
// that the next engine run sees the change. A failure goes to `notice` as its
// chain under `failure_context`; success clears the notice. `reload` runs in
// both cases.
#pragma once

#include "core/error.h"
#include "db/connection.h"
#include "db/database.h"
#include "ui/async.h"
#include "ui/reactive.h"

#include <functional>
#include <string>

namespace kestrune::screens {

ui::Task<void> write_catalogue(db::Database database, std::function<Status(db::Connection&)> write,
                               std::string failure_context, ui::Signal<std::string> notice,
                               std::function<void()> reload);

}  // namespace kestrune::screens
