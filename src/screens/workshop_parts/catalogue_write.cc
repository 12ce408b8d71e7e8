#include "screens/workshop_parts/catalogue_write.h"

#include "db/async.h"
#include "startup/runtime_registry.h"

#include <utility>

namespace kestrune::screens {

ui::Task<void> write_catalogue(db::Database database, std::function<Status(db::Connection&)> write,
                               std::string failure_context, ui::Signal<std::string> notice,
                               std::function<void()> reload) {
  auto job = [write = std::move(write)](db::Connection& conn) {
    Status written = write(conn);
    if (written) backend::refresh_runtime_registry(conn);
    return written;
  };
  Status written = co_await db::run(std::move(database), std::move(job));
  notice.set(written ? std::string() : written.error().context(std::move(failure_context)).to_string());
  reload();
}

}  // namespace kestrune::screens
