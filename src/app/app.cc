/*
 * Brings up the application shell: it opens the database in the background and shows a splash, a
 * failure panel or the routed application, depending on the result. Shell must provide the
 * services before App is rendered, because App reads them from the context. init_database_resource
 * turns success and failure alike into a DatabaseOutcome, which holds either the database or an
 * error text, and App picks the screen by which one it finds. The panel's retry button restarts
 * that same resource, so a second attempt takes the same path as the first.
 */
#include "app/app.h"

#include "app/layout.h"
#include "app/screens.h"
#include "core/offload.h"
#include "state/global_state.h"
#include "ui/error_boundary.h"
#include "ui/hooks.h"
#include "ui/router.h"

#include <cstdio>
#include <utility>

namespace kestrune::app {
namespace {

// Printed lines go out at once: the window's stdout is usually a pipe or a file.
void print_line(std::FILE* out, const std::string& line) {
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace

ui::Element Shell(const ShellProps& props) {
  ui::provide_context(props.services);
  // The window also gets a context of its own, so a component that needs only the window does not
  // have to ask for ShellServices.
  ui::provide_context(MainWindow{props.services.window});
  return ui::error_boundary(ui::component(App));
}

// init is taken by value so that the coroutine frame owns it; a reference could dangle once the
// task is suspended and the caller has moved on.
ui::Task<DatabaseOutcome> init_database_resource(std::function<Result<db::Database>()> init) {
  print_line(stdout, "🛠️  Database resource initialization started...");
  // A named job: g++ 12 destroys a lambda temporary inside co_await twice.
  auto job = [init = std::move(init)](const std::atomic<bool>&) { return init(); };
  // The coroutine waits here without blocking its caller, and the splash can stay on screen
  // meanwhile.
  auto database = co_await offload(std::move(job));
  if (database) {
    print_line(stdout, "✅ Database resource initialization successful!");
    co_return DatabaseOutcome(std::move(*database));
  }
  print_line(stderr, "❌ Database resource initialization failed: " + database.error().message());
  // A failure is returned as a value and not thrown, so it reaches App as an ordinary outcome. The
  // console line above uses message(), while the panel shows the text from to_string().
  co_return DatabaseOutcome(database.error().to_string());
}

void on_retry_initialization(const ui::Resource<DatabaseOutcome>& database) { database.restart(); }

ui::Element App() {
  using namespace ui;
  print_line(stdout, "🏗️  App component rendering...");
  auto services = use_context<ShellServices>();
  // The lambda keeps its own copy of the init function and passes on another copy at each call, so
  // the original is still intact when a restart needs it again.
  auto database = use_resource([init = services.init_database] { return init_database_resource(init); });
  const auto& outcome = database.value();
  // The value is empty until the task has finished.
  if (!outcome) return component(DatabaseSplash);
  // A string in the outcome means failure. This case must return before the std::get below, which
  // throws when the outcome does not hold a database.
  if (const auto* failure = std::get_if<std::string>(&*outcome)) {
    return component(DatabaseFailurePanel, DatabaseFailureProps{*failure, database});
  }
  // The state provider is created only once a database exists, so the routed screens beneath it
  // are never built without one.
  return component(state::StateProvider,
                   state::StateProviderProps{Router<state::Route>({&render_shell_route}),
                                             std::get<db::Database>(*outcome), services.make_llm_client});
}

// Shown while no database or application state exists yet, so it takes no props and reads no
// context.
ui::Element DatabaseSplash() {
  using namespace ui;
  return div(cls("fixed inset-0 flex flex-col items-center justify-center bg-white/5 overflow-hidden"),
             test_id("splash"),
             // The glow is a radial gradient (main.css): a blur filter over it would be
             // repainted on the CPU in every frame of the pulse.
             div(cls("splash-glow absolute left-1/2 top-1/3 -translate-x-1/2 -translate-y-1/2 w-[500px] h-[500px] "
                     "rounded-full animate-pulse")),
             div(cls("relative flex flex-col items-center"),
                 div(cls("relative w-16 h-16 mb-8"),
                     div(cls("absolute inset-0 rounded-full border-4 border-slate-800 border-t-blue-500 animate-spin")),
                     div(cls("absolute inset-2 rounded-full border-2 border-transparent border-b-blue-300 "
                             "animate-spin-reverse"))),
                 h1(cls("text-7xl font-black tracking-tight bg-gradient-to-b from-white to-slate-400 bg-clip-text "
                        "text-transparent"),
                    "KESTRUNE"),
                 p(cls("mt-4 text-xs font-bold uppercase tracking-[0.3em] text-blue-400 animate-pulse"),
                   "Initializing System"),
                 div(cls("mt-6 w-48 h-1 rounded-full bg-slate-800 overflow-hidden"),
                     div(cls("h-full w-[40%] rounded-full bg-blue-500 animate-loading-bar")))),
             div(cls("absolute bottom-8 px-3 py-1 rounded-full bg-slate-800/60 border border-slate-700 text-[10px] "
                     "font-bold uppercase tracking-widest text-slate-500"),
                 "Version 1.0.0 LTS"));
}

ui::Element DatabaseFailurePanel(const DatabaseFailureProps& props) {
  using namespace ui;
  // The click handler outlives this call, so it captures a copy of the resource handle and not a
  // reference into props.
  auto database = props.database;
  return div(
      cls("fixed inset-0 flex flex-col items-center justify-center bg-[#0f1116] text-white p-6"),
      test_id("database-failure"),
      div(cls("w-full max-w-2xl rounded-xl border border-red-500/40 bg-red-500/10 p-6"),
          h2(cls("text-xl font-bold text-red-400 mb-3"), "Database Initialization Failed"),
          p(cls("text-sm text-gray-300 mb-4"),
            "The application encountered an error while setting up the local runtime. The message below includes "
            "the failing stage so it is easier to repair."),
          pre(cls("text-xs text-red-200 bg-black/40 rounded-lg p-4 whitespace-pre-wrap break-words max-h-64 "
                  "overflow-auto mb-5"),
              test_id("database-failure-text"), props.failure),
          button(cls("px-4 py-2 rounded-lg bg-red-600 hover:bg-red-700 text-white text-sm font-semibold"),
                 test_id("retry-initialization"), on_click([database] { on_retry_initialization(database); }),
                 "Retry Initialization")));
}

}  // namespace kestrune::app
