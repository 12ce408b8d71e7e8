#include "tools/charts/echarts_runtime.h"

#include "tools/charts/echarts_script.h"
#include "tools/charts/echarts_snapshot_blob.h"
#include "tools/charts/echarts_v8.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrune::tools {

namespace ev8 = echarts_v8;

namespace {

// The library's code cache of the source path, shared by every isolate of the process.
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

// The embedded snapshot, or null when it was made by another V8 than the one
// loaded (V8 would abort on it).
v8::StartupData* chart_snapshot() {
  static v8::StartupData* snapshot = []() -> v8::StartupData* {
    static v8::StartupData data{};
    const auto blob = ev8::snapshot_blob_for(echarts_snapshot_blob(), ev8::loaded_v8_build_id());
    if (blob) {
      data.data = blob->data();
      data.raw_size = static_cast<int>(blob->size());
    }
    if (!blob || data.raw_size <= 0 || !data.IsValid()) {
      std::fprintf(stderr, "ECharts: the start-up snapshot does not suit this V8; charts load the library instead\n");
      return nullptr;
    }
    return &data;
  }();
  return snapshot;
}

// One chart's isolate. A snapshot isolate may be made on one thread and used
// on another (see SpareIsolate), so every use holds the isolate's lock.
class ChartIsolate {
 public:
  explicit ChartIsolate(v8::StartupData* snapshot) {
    params_.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
    if (snapshot) {
      params_.snapshot_blob = snapshot;
      params_.external_references = ev8::external_references();
    }
    isolate_ = v8::Isolate::New(params_);
  }
  ~ChartIsolate() {
    {
      v8::Locker locker(isolate_);
      context_.Reset();
    }
    isolate_->Dispose();
    delete params_.array_buffer_allocator;
  }
  ChartIsolate(const ChartIsolate&) = delete;
  ChartIsolate& operator=(const ChartIsolate&) = delete;

  // Deserialises the snapshot's context now rather than at the render.
  void prepare_context() {
    v8::Locker locker(isolate_);
    v8::Isolate::Scope isolate_scope(isolate_);
    v8::HandleScope handle_scope(isolate_);
    context_.Reset(isolate_, v8::Context::New(isolate_));
  }

  // The snapshot's context already holds `console`, the stubs and the library.
  Result<std::string> render_from_snapshot(std::string_view option_json, SvgCanvas canvas) {
    v8::Isolate* isolate = isolate_;
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = context_.IsEmpty() ? v8::Context::New(isolate) : context_.Get(isolate);
    context_.Reset();
    v8::Context::Scope context_scope(context);
    v8::TryCatch try_catch(isolate);
    return ev8::run_job(isolate, context, try_catch, option_json, canvas.width, canvas.height);
  }

  Result<std::string> render_from_source(std::string_view option_json, SvgCanvas canvas) {
    v8::Isolate* isolate = isolate_;
    v8::Locker locker(isolate);
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = ev8::new_context(isolate);
    v8::Context::Scope context_scope(context);
    v8::TryCatch try_catch(isolate);

    v8::Local<v8::Value> ignored;
    if (!ev8::run_script(isolate, context, "prelude.js", ev8::kPrelude, &ignored))
      return Error(ev8::exception_text(isolate, try_catch));

    v8::Local<v8::UnboundScript> library;
    if (!compile_library(isolate).ToLocal(&library)) return Error(ev8::exception_text(isolate, try_catch));
    if (library->BindToCurrentContext()->Run(context).IsEmpty()) return Error(ev8::exception_text(isolate, try_catch));

    auto svg = ev8::run_job(isolate, context, try_catch, option_json, canvas.width, canvas.height);
    if (!svg) return svg;

    // The first chart of the process leaves the library's bytecode, the lazily
    // compiled functions of a whole render included, for the later ones.
    if (!used_cache_) {
      std::unique_ptr<v8::ScriptCompiler::CachedData> data(v8::ScriptCompiler::CreateCodeCache(library));
      library_cache().put(data.get());
    }
    return svg;
  }

 private:
  v8::MaybeLocal<v8::UnboundScript> compile_library(v8::Isolate* isolate) {
    auto cached = library_cache().get();
    if (!cached) return ev8::compile_library(isolate);
    v8::ScriptOrigin origin(isolate, ev8::v8_text(isolate, ev8::kLibraryName));
    auto* data = new v8::ScriptCompiler::CachedData(cached->data(), static_cast<int>(cached->size()),
                                                    v8::ScriptCompiler::CachedData::BufferNotOwned);
    v8::ScriptCompiler::Source source(ev8::v8_text(isolate, echarts_script()), origin, data);  // owns `data`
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
  v8::Global<v8::Context> context_;
  bool used_cache_ = false;
};

// The next chart's isolate, made from the snapshot (its context deserialised)
// on the chart engine's own thread while the caller draws the current chart
// or waits for its next one. A spare has run nothing: every chart still gets
// an isolate of its own, fresh from the snapshot, only made earlier.
class SpareIsolate {
 public:
  explicit SpareIsolate(v8::StartupData* snapshot) : snapshot_(snapshot), worker_([this] { make_spares(); }) {}
  ~SpareIsolate() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  SpareIsolate(const SpareIsolate&) = delete;
  SpareIsolate& operator=(const SpareIsolate&) = delete;

  // The spare (awaited while it is being made); a new one is started at once.
  std::unique_ptr<ChartIsolate> take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return spare_ || stopping_ || held_ > 0; });
    auto taken = std::move(spare_);
    lock.unlock();
    cv_.notify_all();
    if (!taken) taken = made_from(snapshot_);
    return taken;
  }

  // Isolates made from another snapshot must not live beside one of this
  // snapshot (V8 shares one read-only heap between the isolates alive), so
  // while such an isolate lives no spare is kept or made.
  class Hold {
   public:
    explicit Hold(SpareIsolate& s) : s_(s) {
      std::unique_ptr<ChartIsolate> dropped;
      std::unique_lock lock(s_.mu_);
      ++s_.held_;
      s_.cv_.wait(lock, [&] { return !s_.making_; });
      dropped = std::move(s_.spare_);
      lock.unlock();
    }
    ~Hold() {
      {
        std::lock_guard lock(s_.mu_);
        --s_.held_;
      }
      s_.cv_.notify_all();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    SpareIsolate& s_;
  };

 private:
  static std::unique_ptr<ChartIsolate> made_from(v8::StartupData* snapshot) {
    auto isolate = std::make_unique<ChartIsolate>(snapshot);
    isolate->prepare_context();
    return isolate;
  }

  void make_spares() {
    for (;;) {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return (!spare_ && held_ == 0) || stopping_; });
        if (stopping_) return;
        making_ = true;
      }
      auto made = made_from(snapshot_);
      {
        std::lock_guard lock(mu_);
        spare_ = std::move(made);
        making_ = false;
      }
      cv_.notify_all();
    }
  }

  v8::StartupData* snapshot_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::unique_ptr<ChartIsolate> spare_;
  bool making_ = false;
  int held_ = 0;
  bool stopping_ = false;
  std::thread worker_;  // last: it starts once the members it uses exist
};

SpareIsolate& spares(v8::StartupData* snapshot) {
  static SpareIsolate spare(snapshot);
  return spare;
}

}  // namespace

Result<std::string> render_echarts_svg(std::string_view option_json, SvgCanvas canvas) {
  ev8::init_v8_once();
  v8::StartupData* snapshot = chart_snapshot();
  if (!snapshot) return render_echarts_svg_from_source(option_json, canvas);
  return spares(snapshot).take()->render_from_snapshot(option_json, canvas);
}

Result<std::string> render_echarts_svg_from_source(std::string_view option_json, SvgCanvas canvas) {
  ev8::init_v8_once();
  std::optional<SpareIsolate::Hold> hold;
  if (v8::StartupData* snapshot = chart_snapshot()) hold.emplace(spares(snapshot));
  ChartIsolate isolate(nullptr);
  return isolate.render_from_source(option_json, canvas);
}

bool echarts_snapshot_in_use() {
  ev8::init_v8_once();
  return chart_snapshot() != nullptr;
}

}  // namespace kestrune::tools
