/*
 * Pairs strerror's text for an errno value with the number itself.
 */
#include "core/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace kestrune {

Error os_error(int err) { return Error(fmt::format("{} (os error {})", std::strerror(err), err)); }

}  // namespace kestrune
