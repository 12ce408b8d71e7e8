// libFuzzer entry of one target; the build names it with KESTRUNE_FUZZ_TARGET.
#include "targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kestrune::fuzz::FuzzTarget* target = [] {
    const auto* t = kestrune::fuzz::find_fuzz_target(KESTRUNE_FUZZ_TARGET);
    if (t == nullptr) {
      std::fprintf(stderr, "no fuzz target named %s\n", KESTRUNE_FUZZ_TARGET);
      std::abort();
    }
    return t;
  }();
  target->run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
