// The bodies of the fuzz targets: one plain function per parser of outside
// text (model replies, stored records, markers, tool arguments, markup). The
// libFuzzer programs (fuzz_main.cc) and the corpus regression test of the
// normal build call the same functions. A body returns normally for every
// input; a broken invariant aborts, so the fuzzer reports it like a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrune::fuzz {

using FuzzBody = void (*)(std::string_view input);

struct FuzzTarget {
  std::string_view name;  // also the folder of its corpus under fuzz/corpus/
  FuzzBody run;
};

std::span<const FuzzTarget> fuzz_targets();
const FuzzTarget* find_fuzz_target(std::string_view name);

// Aborts with the target's name and what broke.
[[noreturn]] void invariant_failed(std::string_view target, std::string_view what);

}  // namespace kestrune::fuzz
