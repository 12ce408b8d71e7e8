// The operating system's error texts as the program shows them:
// "No such file or directory (os error 2)".
#pragma once

#include "core/error.h"

namespace kestrune {

Error os_error(int err);

}  // namespace kestrune
