/*
 * Supplies the two hooks and the run owner folder that InitOptions leaves unset; the database
 * file, migrations and clock keep their defaults.
 */
#include "startup/app_init.h"

#include "platform/python_env.h"
#include "startup/seed.h"
#include "tools/python/python_runtime.h"

namespace kestrune::db {

InitOptions app_init_options() {
  InitOptions o;
  o.seed_database = [](Connection& c) { return seed_database(c); };
  o.stage_python_runtime = [](Database& d) { return tools::stage_python_runtime(d); };
  o.run_owners_root = platform::runtime_dir_path() / "runs";
  return o;
}

}  // namespace kestrune::db
