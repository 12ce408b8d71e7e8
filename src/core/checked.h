// Checks that cost too much for a release build but catch misuse early: on in
// debug builds and in the sanitizer build (KESTRUNE_CHECKED).
#pragma once

namespace kestrune {

#if defined(KESTRUNE_CHECKED) || !defined(NDEBUG)
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif

}  // namespace kestrune
