# Instrumented builds. KESTRUNE_SANITIZE: AddressSanitizer + UndefinedBehavior-
# Sanitizer over everything (g++ or clang), for running the whole test suite.
# KESTRUNE_FUZZ (clang only): the same plus libFuzzer's coverage hooks, and the
# fuzz programs under fuzz/.
option(KESTRUNE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KESTRUNE_FUZZ "Build the libFuzzer programs (clang)" OFF)

if(KESTRUNE_SANITIZE OR KESTRUNE_FUZZ)
  # No vptr check: libnode's start-up code runs shared_ptr code that our
  # instrumented binary defines and reports a false type mismatch.
  set(KESTRUNE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${KESTRUNE_SANITIZER_FLAGS})
  add_link_options(${KESTRUNE_SANITIZER_FLAGS})
  # The instrumented suite also runs the runtime's own checks (as debug builds do).
  add_compile_definitions(KESTRUNE_CHECKED=1)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ warns falsely about uninitialized values inside instrumented library code (<regex>).
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
if(KESTRUNE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KESTRUNE_FUZZ needs clang (scripts/fuzz.sh sets it)")
  endif()
  # clang 14's function sanitizer breaks coroutines ("Cannot represent a difference across sections").
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize=function)
endif()
