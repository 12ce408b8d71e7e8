// The start-up options of the program and the command-line shell: the
// database file in the working directory, the catalogue seeder and the Python
// runtime staging.
#pragma once

#include "startup/init.h"

namespace kestrune::db {

InitOptions app_init_options();

}  // namespace kestrune::db
