/*
 * Fills the database's InitOptions: two callbacks, for seeding and for staging the Python runtime,
 * which are only stored here, and the runs directory under the runtime directory.
 */
#include "db/app_init.h"

#include "db/seed.h"
#include "engine/tools/python_env.h"
#include "engine/tools/python_runtime.h"

namespace kestrune::db {

InitOptions app_init_options() {
  InitOptions o;
  o.seed_database = [](Connection& c) { return seed_database(c); };
  o.stage_python_runtime = [](Database& d) { return tools::stage_python_runtime(d); };
  o.run_owners_root = tools::runtime_dir_path() / "runs";
  return o;
}

}  // namespace kestrune::db
