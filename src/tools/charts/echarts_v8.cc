/*
 * Sets up V8, builds contexts and draws charts for both the snapshot generator and the renderer.
 * init_v8_once comes before any isolate is made; in a context from new_context the stubs run
 * first, then the bound library, then run_job. The script helpers leave a thrown exception in the
 * caller's TryCatch, where exception_text reads it. The build id functions work apart from this:
 * the id of the loaded V8 goes into the snapshot file's header and is compared there before the
 * blob is handed on.
 */
#include "tools/charts/echarts_v8.h"

#include "tools/charts/echarts_script.h"

#include <libplatform/libplatform.h>
#include <spdlog/spdlog.h>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace kestrune::tools::echarts_v8 {

namespace {

// Library warnings go to the program's log instead of being lost.
void console_write(const v8::FunctionCallbackInfo<v8::Value>& info) {
  std::string line;
  for (int i = 0; i < info.Length(); ++i) {
    if (i) line += ' ';
    line += to_utf8(info.GetIsolate(), info[i]);
  }
  spdlog::warn("ECharts: {}", line);
}

struct BuildIdSearch {
  uintptr_t address = 0;  // an address inside the library looked for
  std::string hex;
};

// The GNU build id note of one loaded object, when `address` lies in it.
int find_build_id(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<BuildIdSearch*>(data);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    holds = ph.p_type == PT_LOAD && search->address >= start && search->address < start + ph.p_memsz;
  }
  // Zero tells dl_iterate_phdr to go on to the next loaded object; any other value ends the walk.
  if (!holds) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char* at = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
    const char* end = at + ph.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, at, sizeof note);
      const char* name = at + sizeof note;
      // Name and descriptor are each padded to 4 bytes, so a 5-byte name takes 8. Without the
      // rounding the next note would be read from the wrong place.
      const char* desc = name + ((note.n_namesz + 3) & ~3u);
      const char* next = desc + ((note.n_descsz + 3) & ~3u);
      if (next > end) break;
      // The name size of 4 counts the zero byte that closes "GNU", and memcmp compares that byte
      // too.
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // Each byte gives two digits, high half first: 0xa7 becomes "a7", and a 20-byte id becomes
        // 40 characters.
        for (uint32_t k = 0; k < note.n_descsz; ++k) {
          const auto byte = static_cast<unsigned char>(desc[k]);
          search->hex += kDigits[byte >> 4];
          search->hex += kDigits[byte & 15];
        }
        return 1;
      }
      at = next;
    }
  }
  // The right object has been searched, so the walk ends even without a build id note, and hex
  // stays empty.
  return 1;
}

}  // namespace

std::string loaded_v8_build_id() {
  BuildIdSearch search;
  // GetVersion is a static member, so its address is a plain one that find_build_id can look for
  // among the loaded segments.
  const char* (*in_v8)() = &v8::V8::GetVersion;
  search.address = reinterpret_cast<uintptr_t>(in_v8);
  dl_iterate_phdr(find_build_id, &search);
  return search.hex;
}

std::string snapshot_file_header(std::string_view build_id) {
  // The magic text takes 26 bytes; a 40-digit id and the newline make 67, and 61 zero bytes fill
  // the header to 128.
  std::string header(kSnapshotMagic);
  header += build_id;
  header += '\n';
  header.resize(kSnapshotHeaderSize, '\0');
  return header;
}

std::optional<std::string_view> snapshot_blob_for(std::string_view file, std::string_view build_id) {
  const std::string want = snapshot_file_header(build_id);
  // A file that ends with its header is refused as well, since no blob would follow.
  if (want.size() != kSnapshotHeaderSize || file.size() <= kSnapshotHeaderSize) return std::nullopt;
  if (file.substr(0, kSnapshotHeaderSize) != want) return std::nullopt;
  // This view points into the file's bytes, which must outlive it.
  return file.substr(kSnapshotHeaderSize);
}

void init_v8_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code ec;
    // With ec, a link that cannot be read gives an empty path instead of an exception.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    v8::V8::InitializeICUDefaultLocation(exe.c_str());
    v8::V8::InitializeExternalStartupData(exe.c_str());
    // Lives as long as the process: isolates may be made from any thread at any time.
    static std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
    // V8 needs its platform in place before Initialize.
    v8::V8::InitializePlatform(platform.get());
    v8::V8::Initialize();
  });
}

const intptr_t* external_references() {
  // A snapshot refers to native functions by their place in this list, so a callback added in
  // new_context must be added here too, before the closing 0.
  static const intptr_t refs[] = {reinterpret_cast<intptr_t>(&console_write), 0};
  return refs;
}

std::string to_utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value utf8(isolate, value);
  // The pointer is null when the value cannot be turned into a string, for example when its
  // toString throws.
  return *utf8 ? std::string(*utf8, static_cast<size_t>(utf8.length())) : std::string();
}

v8::Local<v8::String> v8_text(v8::Isolate* isolate, std::string_view text) {
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
      .ToLocalChecked();
}

std::string exception_text(v8::Isolate* isolate, const v8::TryCatch& try_catch) {
  // Termination is tested first because it also counts as caught but leaves no script exception to
  // describe.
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

// On false, *result is not set and the exception waits in the caller's TryCatch.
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
  // The option is parsed as JSON rather than pasted into the script, so it can hold data but no
  // code.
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
