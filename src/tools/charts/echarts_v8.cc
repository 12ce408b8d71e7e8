#include "tools/charts/echarts_v8.h"

#include "tools/charts/echarts_script.h"

#include <libplatform/libplatform.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace kestrune::tools::echarts_v8 {

namespace {

// Library warnings go to standard error instead of being lost.
void console_write(const v8::FunctionCallbackInfo<v8::Value>& info) {
  std::string line;
  for (int i = 0; i < info.Length(); ++i) {
    if (i) line += ' ';
    line += to_utf8(info.GetIsolate(), info[i]);
  }
  std::fprintf(stderr, "ECharts: %s\n", line.c_str());
}

}  // namespace

void init_v8_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    v8::V8::InitializeICUDefaultLocation(exe.c_str());
    v8::V8::InitializeExternalStartupData(exe.c_str());
    // Lives as long as the process: isolates may be made from any thread at any time.
    static std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform.get());
    v8::V8::Initialize();
  });
}

const intptr_t* external_references() {
  static const intptr_t refs[] = {reinterpret_cast<intptr_t>(&console_write), 0};
  return refs;
}

std::string to_utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value utf8(isolate, value);
  return *utf8 ? std::string(*utf8, static_cast<size_t>(utf8.length())) : std::string();
}

v8::Local<v8::String> v8_text(v8::Isolate* isolate, std::string_view text) {
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
      .ToLocalChecked();
}

std::string exception_text(v8::Isolate* isolate, const v8::TryCatch& try_catch) {
  if (try_catch.HasTerminated()) return "script execution terminated";
  if (!try_catch.HasCaught()) return "script failed without an exception";
  return to_utf8(isolate, try_catch.Exception());
}

v8::Local<v8::Context> new_context(v8::Isolate* isolate) {
  v8::Local<v8::ObjectTemplate> console = v8::ObjectTemplate::New(isolate);
  for (const char* name : {"log", "info", "warn", "error", "debug"}) {
    console->Set(isolate, name, v8::FunctionTemplate::New(isolate, console_write));
  }
  v8::Local<v8::ObjectTemplate> global = v8::ObjectTemplate::New(isolate);
  global->Set(isolate, "console", console);
  return v8::Context::New(isolate, nullptr, global);
}

bool run_script(v8::Isolate* isolate, v8::Local<v8::Context> context, std::string_view name, std::string_view source,
                v8::Local<v8::Value>* result) {
  v8::ScriptOrigin origin(isolate, v8_text(isolate, name));
  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(context, v8_text(isolate, source), &origin).ToLocal(&script)) return false;
  return script->Run(context).ToLocal(result);
}

v8::MaybeLocal<v8::UnboundScript> compile_library(v8::Isolate* isolate) {
  v8::ScriptOrigin origin(isolate, v8_text(isolate, kLibraryName));
  v8::ScriptCompiler::Source source(v8_text(isolate, echarts_script()), origin);
  return v8::ScriptCompiler::CompileUnboundScript(isolate, &source, v8::ScriptCompiler::kNoCompileOptions);
}

Result<std::string> run_job(v8::Isolate* isolate, v8::Local<v8::Context> context, const v8::TryCatch& try_catch,
                            std::string_view option_json, int width, int height) {
  v8::Local<v8::Value> job;
  if (!run_script(isolate, context, "chart.js", kJob, &job) || !job->IsFunction()) {
    return Error(exception_text(isolate, try_catch));
  }
  v8::Local<v8::Value> option;
  if (!v8::JSON::Parse(context, v8_text(isolate, option_json)).ToLocal(&option)) {
    return Error(exception_text(isolate, try_catch));
  }
  v8::Local<v8::Value> args[] = {option, v8::Integer::New(isolate, width), v8::Integer::New(isolate, height)};
  v8::Local<v8::Value> svg;
  if (!job.As<v8::Function>()->Call(context, context->Global(), 3, args).ToLocal(&svg)) {
    return Error(exception_text(isolate, try_catch));
  }
  if (!svg->IsString()) return Error("chart did not return an SVG string");
  return to_utf8(isolate, svg);
}

}  // namespace kestrune::tools::echarts_v8
