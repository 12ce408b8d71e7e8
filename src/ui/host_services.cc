/*
 * Lets screens pick, read and save files, steer focus and scrolling, and publish framed documents.
 * A file request suspends its coroutine while the host's dialog is open, resumes on the runtime's
 * io_context with the chosen paths, then hands the blocking file work to offload and awaits its
 * result. Focus and scroll requests become either marker attributes on elements or scripts passed
 * to the runtime's eval. Apart from the attributes and publish_frame, the entry points need a
 * current runtime on the calling thread and end in fatal without one.
 */
#include "ui/host_services.h"

#include "core/offload.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

namespace kestrune::ui {
namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace {

Runtime& runtime_here() {
  Runtime* rt = Runtime::current();
  if (!rt) fatal("no UI runtime on this thread");
  return *rt;
}

// Gives a quoted, escaped literal to splice into a script: the id composer becomes "composer" with
// its quotes. The text must be valid UTF-8, because dump throws on anything else.
std::string json_text(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

// All or nothing: the first file that fails ends the call with its error, and the files already
// read are dropped. The cap applies to each file, not to their sum.
Result<std::vector<PickedFile>> read_files(const std::vector<fs::path>& paths, std::size_t max_bytes) {
  std::vector<PickedFile> out;
  for (const auto& path : paths) {
    PickedFile f;
    f.name = path.filename().string();
    f.path = path;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return Error("Could not read " + f.name + ": " + ec.message());
    // Checked before the buffer is sized, so an oversized file costs no allocation. A file of
    // exactly max_bytes passes; with the default cap that is 25 * 1048576 = 26214400 bytes.
    if (size > max_bytes) {
      return Error("File too large: " + f.name + " (" + std::to_string(size) + " bytes, limit " +
                   std::to_string(max_bytes) + " bytes)");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("Could not read " + f.name + ": " + std::strerror(errno));
    f.bytes.resize(static_cast<std::size_t>(size));
    in.read(f.bytes.data(), static_cast<std::streamsize>(size));
    // Catches a file that shrank after its size was taken. An empty file passes, as 0 bytes are
    // expected and 0 are read.
    if (in.gcount() != static_cast<std::streamsize>(size)) return Error("Could not read " + f.name + ": short read");
    out.push_back(std::move(f));
  }
  return out;
}

Result<std::optional<fs::path>> write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a write that fails this late, as on a full disk, still
  // shows in the check below.
  out.close();
  if (!out) return Error("Could not write " + path.string() + ": " + std::strerror(errno));
  return std::optional<fs::path>(path);
}

}  // namespace

Task<Result<std::vector<PickedFile>>> open_files(OpenFilesRequest request) {
  Runtime* rt = &runtime_here();
  FileDialogs* dialogs = rt->file_dialogs();
  if (!dialogs) co_return Error("No file dialog is available here");
  // Shared so that the request outlives the suspension: the dialog is given a reference to it, and
  // its fields are read again after the answer.
  auto req = std::make_shared<OpenFilesRequest>(std::move(request));
  // Named, not a temporary of the co_await expression (g++ 12).
  auto initiate = [rt, dialogs, req](auto handler) {
    // std::function needs a copyable target and the completion handler may be move-only, hence the
    // shared_ptr. The handler is moved from when called, so the host must answer once.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    asio::io_context* io = &rt->io();
    dialogs->choose_open(*req, [shared, io](std::vector<fs::path> paths) {
      // The host may answer on any thread, or before choose_open returns. Posting brings the
      // coroutine back on the runtime's io_context in both cases.
      asio::post(*io, [shared, paths = std::move(paths)]() mutable { std::move (*shared)(std::move(paths)); });
    });
  };
  std::vector<fs::path> paths =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::vector<fs::path>)>(initiate,
                                                                                                asio::use_awaitable);
  if (paths.empty()) co_return std::vector<PickedFile>{};
  // Relies on the empty check above: resizing an empty list would add a blank path. Extra paths
  // from a host that ignores `multiple` are dropped.
  if (!req->multiple) paths.resize(1);
  // The job owns its paths and cap, so it reads nothing from the coroutine while running
  // elsewhere.
  auto job = [paths = std::move(paths), max = req->max_bytes](const std::atomic<bool>&) {
    return read_files(paths, max);
  };
  auto read = offload(std::move(job));
  co_return co_await std::move(read);
}

Task<Result<std::optional<fs::path>>> save_file(SaveFileRequest request, std::string bytes) {
  Runtime* rt = &runtime_here();
  FileDialogs* dialogs = rt->file_dialogs();
  if (!dialogs) co_return Error("No file dialog is available here");
  auto req = std::make_shared<SaveFileRequest>(std::move(request));
  auto initiate = [rt, dialogs, req](auto handler) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    asio::io_context* io = &rt->io();
    dialogs->choose_save(*req, [shared, io](std::optional<fs::path> path) {
      asio::post(*io, [shared, path = std::move(path)]() mutable { std::move (*shared)(std::move(path)); });
    });
  };
  std::optional<fs::path> path =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<fs::path>)>(initiate,
                                                                                                  asio::use_awaitable);
  // Cancelling is a success that holds no path, distinct from an Error, and it returns before any
  // file is opened or truncated.
  if (!path) co_return std::optional<fs::path>();
  auto job = [path = *path, bytes = std::move(bytes)](const std::atomic<bool>&) { return write_file(path, bytes); };
  auto written = offload(std::move(job));
  co_return co_await std::move(written);
}

AttrArg focus_on_mount() { return attr("data-focus-on-mount", ""); }
AttrArg focus_trap() { return attr("data-focus-trap", ""); }
AttrArg keep_scroll_on_prepend() { return attr("data-keep-scroll", ""); }
AttrArg stick_to_bottom() { return attr("data-stick-bottom", ""); }

void focus(std::string_view element_id) {
  runtime_here().eval("window.kestrune.focus(" + json_text(element_id) + ");");
}

void scroll_to_bottom(std::string_view element_id) {
  runtime_here().eval("window.kestrune.scrollToBottom(" + json_text(element_id) + ");");
}

Task<bool> is_at_bottom(std::string_view element_id, int slack_px) {
  // The id is copied into the script here, so the caller's view must stay valid until this line
  // has run, but not across the await.
  std::string js = "return window.kestrune.isAtBottom(" + json_text(element_id) + ", " + std::to_string(slack_px) +
                   ") ? 'yes' : 'no';";
  EvalResult r = co_await eval_value(std::move(js));
  // Any result other than the string "yes" counts as not at the bottom, including a value of
  // another type.
  co_return r.is_string() && r.value == "yes";
}

}  // namespace kestrune::ui

namespace kestrune::ui {

std::optional<std::string> publish_frame(std::string document) {
  // Asks for the runtime directly instead of through runtime_here, so a thread without one gets
  // nullopt rather than a fatal error.
  Runtime* rt = Runtime::current();
  FrameHost* frames = rt ? rt->frame_host() : nullptr;
  if (!frames) return std::nullopt;
  return frames->publish_frame(std::move(document));
}

}  // namespace kestrune::ui
