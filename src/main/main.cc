// Program entry. Until the command-line shell lands, it opens the database in
// the working directory (seeding and staging included) and reports the outcome.
#include "db/app_init.h"

#include <cstdio>

int main() {
  auto db = kestrune::db::init_database(kestrune::db::app_init_options());
  if (!db) {
    std::fprintf(stderr, "Error: %s\n", db.error().to_string().c_str());
    return 0;
  }
  std::puts("✅ Database resource initialization successful!");
  return 0;
}
