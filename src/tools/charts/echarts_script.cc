#include "tools/charts/echarts_script.h"

// The file is pulled in byte for byte by the assembler; CMake passes its path
// and makes this source depend on it.
// clang-format off
__asm__(
    ".section .rodata\n"
    ".global kestrune_echarts_js_begin\n"
    ".type kestrune_echarts_js_begin, @object\n"
    ".balign 16\n"
    "kestrune_echarts_js_begin:\n"
    ".incbin \"" KESTRUNE_ECHARTS_JS_PATH "\"\n"
    ".global kestrune_echarts_js_end\n"
    ".type kestrune_echarts_js_end, @object\n"
    "kestrune_echarts_js_end:\n"
    ".byte 0\n"
    ".previous\n");
// clang-format on

extern "C" const char kestrune_echarts_js_begin[];
extern "C" const char kestrune_echarts_js_end[];

namespace kestrune::tools {

std::string_view echarts_script() {
  return std::string_view(kestrune_echarts_js_begin,
                          static_cast<size_t>(kestrune_echarts_js_end - kestrune_echarts_js_begin));
}

}  // namespace kestrune::tools
