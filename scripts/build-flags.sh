# Sourced by the build scripts: the one set of compile flags for the project's
# own builds, so that the compiler cache serves them all. Line tables (-g1) are
# enough for backtraces and sanitizer reports and halve the compile time of
# full debug information.
flags='-O2 -g1 -DNDEBUG'
