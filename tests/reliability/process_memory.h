// This process's memory as the kernel counts it, for load tests.
#pragma once

#include <cstddef>

namespace kestrune::reliability {

// Resident set now, in KiB, after handing freed heap pages back to the system.
size_t resident_kib_trimmed();
// The highest resident set so far (VmHWM), in KiB.
size_t peak_resident_kib();

}  // namespace kestrune::reliability
