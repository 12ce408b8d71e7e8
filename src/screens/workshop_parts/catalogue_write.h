// Catalogue writes from the workshops: the write runs on the database worker
// and, when it succeeds and the registry is asked for, the runtime registry is
// refreshed in the same job so that the next engine run sees the change.
#pragma once

#include "core/error.h"
#include "db/connection.h"
#include "db/database.h"
#include "ui/async.h"
#include "ui/reactive.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestrune::screens {

// Whether a successful write refreshes the runtime registry. Writes that
// refresh it themselves, or whose rows the engine reads on each run, leave it.
enum class Registry : uint8_t { kRefresh, kLeave };

// The write's outcome, for callers that show it in their own words.
ui::Task<Status> write_catalogue(db::Database database, std::function<Status(db::Connection&)> write,
                                 Registry registry);

// A failure goes to `notice` as its chain under `failure_context`; success
// clears the notice. `reload` runs in both cases.
ui::Task<void> write_catalogue(db::Database database, std::function<Status(db::Connection&)> write,
                               std::string failure_context, ui::Signal<std::string> notice,
                               std::function<void()> reload);

}  // namespace kestrune::screens
