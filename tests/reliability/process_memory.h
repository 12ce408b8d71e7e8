// This process's memory as the kernel counts it, for load tests.
#pragma once

#include <cstddef>

namespace kestrune::reliability {

// AddressSanitizer keeps freed memory in quarantine, so the resident set says
// nothing about what the program gave back there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentSetIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kResidentSetIsMeaningful = false;
#else
inline constexpr bool kResidentSetIsMeaningful = true;
#endif
#else
inline constexpr bool kResidentSetIsMeaningful = true;
#endif

// Resident set now, in KiB, after handing freed heap pages back to the system.
size_t resident_kib_trimmed();
// The highest resident set so far (VmHWM), in KiB.
size_t peak_resident_kib();

}  // namespace kestrune::reliability
