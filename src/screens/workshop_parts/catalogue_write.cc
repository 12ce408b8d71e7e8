/*
 * Runs a catalogue write as a single database job and reports how it went. One write_catalogue
 * hands the Status back to its caller; the other calls it with kRefresh, turns the Status into the
 * notice text and then reloads.
 */
#include "screens/workshop_parts/catalogue_write.h"

#include "db/async.h"
#include "startup/runtime_registry.h"

#include <utility>

namespace kestrune::screens {

ui::Task<Status> write_catalogue(db::Database database, std::function<Status(db::Connection&)> write,
                                 Registry registry) {
  auto job = [write = std::move(write), registry](db::Connection& conn) {
    Status written = write(conn);
    // A failed write skips the refresh, and the Status returned is the write's own in either case.
    if (written && registry == Registry::kRefresh) backend::refresh_runtime_registry(conn);
    return written;
  };
  co_return co_await db::run(std::move(database), std::move(job));
}

ui::Task<void> write_catalogue(db::Database database, std::function<Status(db::Connection&)> write,
                               std::string failure_context, ui::Signal<std::string> notice,
                               std::function<void()> reload) {
  // Built outside the co_await: g++ 12 destroys the temporaries of a co_await expression twice.
  auto writing = write_catalogue(std::move(database), std::move(write), Registry::kRefresh);
  Status written = co_await std::move(writing);
  notice.set(written ? std::string() : written.error().context(std::move(failure_context)).to_string());
  reload();
}

}  // namespace kestrune::screens
