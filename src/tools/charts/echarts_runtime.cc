#include "tools/charts/echarts_runtime.h"

#include "tools/charts/echarts_script.h"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrune::tools {

namespace {

// zrender's animation loop calls these even with animation off; nothing else
// of a browser is needed.
constexpr std::string_view kPrelude =
    "var setTimeout = function () { return 0; };\n"
    "var clearTimeout = function () {};\n";

constexpr std::string_view kJob =
    "(function (option, width, height) {\n"
    "  var chart = echarts.init(null, null, { renderer: 'svg', ssr: true, width: width, height: height });\n"
    "  chart.setOption({ animation: false, progressive: 0 });\n"
    "  chart.setOption(option);\n"
    "  var svg = chart.renderToSVGString();\n"
    "  chart.dispose();\n"
    "  return svg;\n"
    "})";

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

// The library's code cache, shared by every isolate of the process.
class LibraryCache {
 public:
  std::shared_ptr<const std::vector<uint8_t>> get() {
    std::lock_guard lock(mu_);
    return bytes_;
  }
  void put(const v8::ScriptCompiler::CachedData* data) {
    if (!data || data->length <= 0) return;
    auto copy = std::make_shared<std::vector<uint8_t>>(data->data, data->data + data->length);
    std::lock_guard lock(mu_);
    bytes_ = std::move(copy);
  }
  void drop(const std::shared_ptr<const std::vector<uint8_t>>& rejected) {
    std::lock_guard lock(mu_);
    if (bytes_ == rejected) bytes_.reset();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

LibraryCache& library_cache() {
  static LibraryCache cache;
  return cache;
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

// Library warnings go to standard error instead of being lost.
void console_write(const v8::FunctionCallbackInfo<v8::Value>& info) {
  std::string line;
  for (int i = 0; i < info.Length(); ++i) {
    if (i) line += ' ';
    line += to_utf8(info.GetIsolate(), info[i]);
  }
  std::fprintf(stderr, "ECharts: %s\n", line.c_str());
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

bool run_plain(v8::Isolate* isolate, v8::Local<v8::Context> context, std::string_view name, std::string_view source,
               v8::Local<v8::Value>* result) {
  v8::ScriptOrigin origin(isolate, v8_text(isolate, name));
  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(context, v8_text(isolate, source), &origin).ToLocal(&script)) return false;
  return script->Run(context).ToLocal(result);
}

class ChartIsolate {
 public:
  ChartIsolate() {
    params_.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
    isolate_ = v8::Isolate::New(params_);
  }
  ~ChartIsolate() {
    isolate_->Dispose();
    delete params_.array_buffer_allocator;
  }
  ChartIsolate(const ChartIsolate&) = delete;
  ChartIsolate& operator=(const ChartIsolate&) = delete;

  Result<std::string> render(std::string_view option_json, SvgCanvas canvas) {
    v8::Isolate* isolate = isolate_;
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = new_context(isolate);
    v8::Context::Scope context_scope(context);
    v8::TryCatch try_catch(isolate);

    v8::Local<v8::Value> ignored;
    if (!run_plain(isolate, context, "prelude.js", kPrelude, &ignored))
      return Error(exception_text(isolate, try_catch));

    v8::Local<v8::UnboundScript> library;
    if (!compile_library(isolate, context).ToLocal(&library)) return Error(exception_text(isolate, try_catch));
    if (library->BindToCurrentContext()->Run(context).IsEmpty()) return Error(exception_text(isolate, try_catch));

    v8::Local<v8::Value> job;
    if (!run_plain(isolate, context, "chart.js", kJob, &job) || !job->IsFunction()) {
      return Error(exception_text(isolate, try_catch));
    }
    v8::Local<v8::Value> option;
    if (!v8::JSON::Parse(context, v8_text(isolate, option_json)).ToLocal(&option)) {
      return Error(exception_text(isolate, try_catch));
    }
    v8::Local<v8::Value> args[] = {option, v8::Integer::New(isolate, canvas.width),
                                   v8::Integer::New(isolate, canvas.height)};
    v8::Local<v8::Value> svg;
    if (!job.As<v8::Function>()->Call(context, context->Global(), 3, args).ToLocal(&svg)) {
      return Error(exception_text(isolate, try_catch));
    }
    if (!svg->IsString()) return Error("chart did not return an SVG string");
    std::string out = to_utf8(isolate, svg);

    // The first chart of the process leaves the library's bytecode, the lazily
    // compiled functions of a whole render included, for the later ones.
    if (!used_cache_) {
      std::unique_ptr<v8::ScriptCompiler::CachedData> data(v8::ScriptCompiler::CreateCodeCache(library));
      library_cache().put(data.get());
    }
    return out;
  }

 private:
  v8::MaybeLocal<v8::UnboundScript> compile_library(v8::Isolate* isolate, v8::Local<v8::Context>) {
    v8::ScriptOrigin origin(isolate, v8_text(isolate, "echarts.min.js"));
    auto cached = library_cache().get();
    if (!cached) {
      v8::ScriptCompiler::Source source(v8_text(isolate, echarts_script()), origin);
      return v8::ScriptCompiler::CompileUnboundScript(isolate, &source, v8::ScriptCompiler::kNoCompileOptions);
    }
    auto* data = new v8::ScriptCompiler::CachedData(cached->data(), static_cast<int>(cached->size()),
                                                    v8::ScriptCompiler::CachedData::BufferNotOwned);
    v8::ScriptCompiler::Source source(v8_text(isolate, echarts_script()), origin, data);  // owns `data`
    auto script = v8::ScriptCompiler::CompileUnboundScript(isolate, &source, v8::ScriptCompiler::kConsumeCodeCache);
    if (source.GetCachedData()->rejected) {
      library_cache().drop(cached);
    } else {
      used_cache_ = true;
    }
    return script;
  }

  v8::Isolate::CreateParams params_;
  v8::Isolate* isolate_ = nullptr;
  bool used_cache_ = false;
};

}  // namespace

Result<std::string> render_echarts_svg(std::string_view option_json, SvgCanvas canvas) {
  init_v8_once();
  ChartIsolate isolate;
  return isolate.render(option_json, canvas);
}

}  // namespace kestrune::tools
