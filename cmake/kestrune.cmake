# Helpers shared by every area.

# kestrune_library(name SOURCES ... DEPS ...): a static library of our own code,
# warnings as errors, headers included as "area/file.h" from src/.
function(kestrune_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kestrune_warnings(${name})
endfunction()

# Warnings are errors in the project's own scripts and CI (scripts/build.sh
# turns KESTRUNE_WERROR on), not in a user's or packager's build, where a
# newer compiler's new warning must not stop the build.
option(KESTRUNE_WERROR "Treat compiler warnings as errors" OFF)

function(kestrune_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KESTRUNE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kestrune_test(name SOURCES ... DEPS ... [LABELS ...] [RESOURCE_LOCK ...]):
# one GoogleTest binary, its cases discovered by CTest. With NOT_A_TEST it is
# built the same way but left out of CTest (screenshot producers, run by
# scripts/screenshots.sh).
function(kestrune_test name)
  cmake_parse_arguments(ARG "NOT_A_TEST" "TIMEOUT" "SOURCES;DEPS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES KESTRUNE_LINK_MODULES ON)
  kestrune_warnings(${name})
  if(ARG_NOT_A_TEST)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "KESTRUNE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

function(kestrune_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES KESTRUNE_LINK_MODULES ON)
  kestrune_warnings(${name})
endfunction()

# kestrune_module(name FILE <file name without lib/.so> SOURCES ... DEPS ...):
# a shared object the program opens on first use (platform/module.h), written
# beside the executable. Its own calls bind inside it (-Bsymbolic), so a test
# binary that links it and also holds the program-side loader never has the
# module's internal calls land in the loader.
function(kestrune_module name)
  cmake_parse_arguments(ARG "" "FILE" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_FILE} LIBRARY_OUTPUT_DIRECTORY ${KESTRUNE_PROGRAM_DIR})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE LINKER:-Bsymbolic)
  kestrune_warnings(${name})
endfunction()

# kestrune_linked_module(library module): tests and benchmarks that link
# `library` get `module` linked in as well (their binaries live elsewhere than
# the program, and load the heavy libraries at start as before); the program
# and its modules leave it to the loader.
# The binary calls no symbol of the module itself (the loader finds it), so
# the linker must keep it although nothing seems to need it.
set(CMAKE_LINK_LIBRARY_USING_KESTRUNE_MODULE "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_KESTRUNE_MODULE_SUPPORTED TRUE)
function(kestrune_linked_module library module)
  target_link_libraries(${library} INTERFACE
    "$<$<BOOL:$<TARGET_PROPERTY:KESTRUNE_LINK_MODULES>>:$<LINK_LIBRARY:KESTRUNE_MODULE,${module}>>")
endfunction()
