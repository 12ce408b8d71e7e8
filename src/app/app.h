// The root component and its database gate. `App` opens the database through
// a resource and shows the splash while it is pending, the failure panel (with
// the whole error chain and a retry button) when it failed, and otherwise
// StateProvider with the router. No screen, route or global state exists
// before the database is ready. The boot page already holds the document head
// (icon, stylesheets, highlighting, scroll sync, icon font): content patched
// into the page can carry no scripts or stylesheets.
#pragma once

#include "core/error.h"
#include "db/database.h"
#include "platform/window_controls.h"
#include "ui/async.h"
#include "ui/element.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace kestrune::llm {
class Client;
}

namespace kestrune::app {

// What the shell takes from its host. The desktop launcher passes the real
// ones; tests pass their own.
struct ShellServices {
  // Blocking; runs on the shared blocking pool.
  std::function<Result<db::Database>()> init_database;
  std::function<std::shared_ptr<llm::Client>()> make_llm_client;
  std::shared_ptr<platform::WindowControls> window;
};

struct ShellProps {
  ShellServices services;
  // Services hold functions, which do not compare; the root is mounted once.
  friend bool operator==(const ShellProps&, const ShellProps&) { return false; }
};
// Provides the services (and the main window) and renders App.
ui::Element Shell(const ShellProps& props);

// Fatal when rendered outside Shell.
ui::Element App();

// The database resource's value: the handle, or the failure's chained text.
using DatabaseOutcome = std::variant<db::Database, std::string>;
ui::Task<DatabaseOutcome> init_database_resource(std::function<Result<db::Database>()> init);
void on_retry_initialization(const ui::Resource<DatabaseOutcome>& database);

ui::Element DatabaseSplash();
struct DatabaseFailureProps {
  std::string failure;
  ui::Resource<DatabaseOutcome> database;
  bool operator==(const DatabaseFailureProps&) const = default;
};
ui::Element DatabaseFailurePanel(const DatabaseFailureProps& props);

}  // namespace kestrune::app
