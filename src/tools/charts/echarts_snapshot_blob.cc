#include "tools/charts/echarts_snapshot_blob.h"

// The generator's output is pulled in byte for byte by the assembler; CMake
// passes its path and makes this source depend on it.
// clang-format off
__asm__(
    ".section .rodata\n"
    ".global kestrune_echarts_snapshot_begin\n"
    ".type kestrune_echarts_snapshot_begin, @object\n"
    ".balign 64\n"
    "kestrune_echarts_snapshot_begin:\n"
    ".incbin \"" KESTRUNE_ECHARTS_SNAPSHOT_PATH "\"\n"
    ".global kestrune_echarts_snapshot_end\n"
    ".type kestrune_echarts_snapshot_end, @object\n"
    "kestrune_echarts_snapshot_end:\n"
    ".byte 0\n"
    ".previous\n");
// clang-format on

extern "C" const char kestrune_echarts_snapshot_begin[];
extern "C" const char kestrune_echarts_snapshot_end[];

namespace kestrune::tools {

std::string_view echarts_snapshot_blob() {
  return std::string_view(kestrune_echarts_snapshot_begin,
                          static_cast<size_t>(kestrune_echarts_snapshot_end - kestrune_echarts_snapshot_begin));
}

}  // namespace kestrune::tools
