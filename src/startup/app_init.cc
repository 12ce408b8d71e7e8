#include "startup/app_init.h"

#include "startup/seed.h"
#include "tools/python/python_runtime.h"

namespace kestrune::db {

InitOptions app_init_options() {
  InitOptions o;
  o.seed_database = [](Connection& c) { return seed_database(c); };
  o.stage_python_runtime = [](Database& d) { return tools::stage_python_runtime(d); };
  return o;
}

}  // namespace kestrune::db
