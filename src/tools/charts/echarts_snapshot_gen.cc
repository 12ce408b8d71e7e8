// Build step: writes the chart renderer's V8 start-up snapshot to the file
// named by its argument. The snapshot's default context has `console`, the
// timer stubs and the ECharts library already run. Before the blob is taken,
// a bar, a line and a pie chart are drawn in a second, throw-away context
// bound to the same compiled library: the functions of a render are compiled
// on the library's shared function records and their bytecode goes into the
// snapshot, while the snapshot's own context never draws (zrender counts its
// instances, and a chart drawn here would renumber every later picture).
//
// It runs with the V8 library the program loads and with no V8 flags, as the
// program does, so the blob matches at run time; the file names that
// library's build id, which the renderer checks before V8 sees the blob.
#include "tools/charts/chart_options.h"
#include "tools/charts/echarts_v8.h"

#include <cstdio>
#include <fstream>
#include <memory>

namespace ev8 = kestrune::tools::echarts_v8;
using kestrune::tools::build_chart_option;
using kestrune::tools::ChartRequest;

namespace {

bool fail(v8::Isolate* isolate, const v8::TryCatch& try_catch, const char* step) {
  std::fprintf(stderr, "echarts snapshot: %s failed: %s\n", step, ev8::exception_text(isolate, try_catch).c_str());
  return false;
}

// Runs the stubs and the bound library in the entered context.
bool load(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::UnboundScript> library) {
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Value> ignored;
  if (!ev8::run_script(isolate, context, "prelude.js", ev8::kPrelude, &ignored))
    return fail(isolate, try_catch, "the prelude");
  if (library->BindToCurrentContext()->Run(context).IsEmpty()) return fail(isolate, try_catch, "the library");
  return true;
}

bool warm_up(v8::Isolate* isolate, v8::Local<v8::UnboundScript> library) {
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = ev8::new_context(isolate);
  v8::Context::Scope context_scope(context);
  if (!load(isolate, context, library)) return false;
  const ChartRequest requests[] = {
      {"bar", "Warm-up", {"a", "b", "c"}, {3, 1, 2}},
      {"line", "Warm-up", {"a", "b", "c"}, {3, -1, 2}},
      {"pie", "Warm-up", {"a", "b", "c"}, {3, 1, 2}},
  };
  for (const auto& request : requests) {
    auto option = build_chart_option(request);
    if (!option) {
      std::fprintf(stderr, "echarts snapshot: %s\n", option.error().message().c_str());
      return false;
    }
    v8::TryCatch try_catch(isolate);
    auto svg = ev8::run_job(isolate, context, try_catch, option->dump(), 1200, 600);
    if (!svg) {
      std::fprintf(stderr, "echarts snapshot: the %s warm-up chart failed: %s\n", request.chart_type.c_str(),
                   svg.error().message().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  ev8::init_v8_once();
  v8::StartupData blob{nullptr, 0};
  {
    v8::SnapshotCreator creator(ev8::external_references());
    v8::Isolate* isolate = creator.GetIsolate();
    {
      v8::HandleScope handle_scope(isolate);
      v8::Local<v8::UnboundScript> library;
      {
        v8::TryCatch try_catch(isolate);
        if (!ev8::compile_library(isolate).ToLocal(&library)) {
          fail(isolate, try_catch, "compiling the library");
          return 1;
        }
      }
      v8::Local<v8::Context> context = ev8::new_context(isolate);
      {
        v8::Context::Scope context_scope(context);
        if (!load(isolate, context, library)) return 1;
      }
      if (!warm_up(isolate, library)) return 1;
      creator.SetDefaultContext(context);
    }
    blob = creator.CreateBlob(v8::SnapshotCreator::FunctionCodeHandling::kKeep);
  }
  std::unique_ptr<const char[]> owned(blob.data);
  if (!blob.data || blob.raw_size <= 0) {
    std::fprintf(stderr, "echarts snapshot: V8 gave no snapshot\n");
    return 1;
  }
  const std::string header = ev8::snapshot_file_header(ev8::loaded_v8_build_id());
  if (header.size() != ev8::kSnapshotHeaderSize) {
    std::fprintf(stderr, "echarts snapshot: the V8 library's build id is too long\n");
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(blob.data, blob.raw_size);
  out.close();
  if (!out) {
    std::fprintf(stderr, "echarts snapshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
