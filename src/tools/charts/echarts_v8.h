// The V8 side of the chart renderer that the renderer and the start-up
// snapshot generator share: the process-wide V8 set-up, the context every
// chart script runs in (a `console` that writes to standard error, then the
// timer stubs and the library), the render job, and the native callbacks
// that a snapshot must know by address (the same list at build time and at
// run time).
#pragma once

#include "core/error.h"

#include <v8.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::tools::echarts_v8 {

// zrender's animation loop calls these even with animation off; nothing else
// of a browser is needed.
inline constexpr std::string_view kPrelude =
    "var setTimeout = function () { return 0; };\n"
    "var clearTimeout = function () {};\n";

// Evaluates to the function (option, width, height) -> SVG text.
inline constexpr std::string_view kJob =
    "(function (option, width, height) {\n"
    "  var chart = echarts.init(null, null, { renderer: 'svg', ssr: true, width: width, height: height });\n"
    "  chart.setOption({ animation: false, progressive: 0 });\n"
    "  chart.setOption(option);\n"
    "  var svg = chart.renderToSVGString();\n"
    "  chart.dispose();\n"
    "  return svg;\n"
    "})";

inline constexpr std::string_view kLibraryName = "echarts.min.js";

// Platform and V8 itself, once per process; isolates may then be made on any
// thread at any time.
void init_v8_once();

// The native functions reachable from a chart context, null-terminated.
const intptr_t* external_references();

// The snapshot file is a fixed-size header naming the V8 library it was made
// with (the GNU build id of the loaded libnode, in hex), then V8's blob. V8
// itself checks only its version text, and a blob from another build of the
// same version would crash it, so the renderer compares the build ids first.
inline constexpr size_t kSnapshotHeaderSize = 128;
inline constexpr std::string_view kSnapshotMagic = "kestrune-echarts-snapshot ";

// The build id of the library that holds V8 in this process, or "" when it
// has none.
std::string loaded_v8_build_id();

// The header for a blob made with the V8 of that build id.
std::string snapshot_file_header(std::string_view build_id);

// V8's blob inside the snapshot file when the file was made with that build
// id, else nothing.
std::optional<std::string_view> snapshot_blob_for(std::string_view file, std::string_view build_id);

std::string to_utf8(v8::Isolate* isolate, v8::Local<v8::Value> value);
v8::Local<v8::String> v8_text(v8::Isolate* isolate, std::string_view text);
std::string exception_text(v8::Isolate* isolate, const v8::TryCatch& try_catch);

// A bare context with `console` installed (nothing of the prelude yet).
v8::Local<v8::Context> new_context(v8::Isolate* isolate);

// Compiles and runs a small script under its file name.
bool run_script(v8::Isolate* isolate, v8::Local<v8::Context> context, std::string_view name, std::string_view source,
                v8::Local<v8::Value>* result);

// The library compiled from source, not yet bound to a context.
v8::MaybeLocal<v8::UnboundScript> compile_library(v8::Isolate* isolate);

// Runs the job script in the entered context and calls it with the option
// JSON; the error is the engine's message. The caller holds the TryCatch.
Result<std::string> run_job(v8::Isolate* isolate, v8::Local<v8::Context> context, const v8::TryCatch& try_catch,
                            std::string_view option_json, int width, int height);

}  // namespace kestrune::tools::echarts_v8
