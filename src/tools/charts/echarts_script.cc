/*
 * Hands out the bytes between the embed macro's two symbols, as a view that copies nothing.
 */
#include "tools/charts/echarts_script.h"

#include "tools/charts/embedded_file.h"

KESTRUNE_EMBED_FILE(kestrune_echarts_js, KESTRUNE_ECHARTS_JS_PATH);

namespace kestrune::tools {

std::string_view echarts_script() { return embedded_bytes(kestrune_echarts_js_begin, kestrune_echarts_js_end); }

}  // namespace kestrune::tools
