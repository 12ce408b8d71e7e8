// Services of the window host that screens use: native file dialogs (the
// window implements FileDialogs with GTK; the test host has a fake), focus
// (on mount, on demand, a focus trap for modal roots) and scrolling helpers.
// Focus and scrolling are carried out by the page runtime; here they are
// declared on elements or sent as scripts ordered after pending patches.
#pragma once

#include "core/error.h"
#include "ui/async.h"
#include "ui/element.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ui {

// ---- file dialogs --------------------------------------------------------------------

inline constexpr std::size_t kDefaultMaxFileBytes = std::size_t{25} << 20;

struct FileFilter {
  std::string name;                   // "Images"
  std::vector<std::string> patterns;  // {"*.png", "*.jpg"}
  bool operator==(const FileFilter&) const = default;
};

struct OpenFilesRequest {
  std::string title = "Open";
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::size_t max_bytes = kDefaultMaxFileBytes;  // per file
  bool operator==(const OpenFilesRequest&) const = default;
};

struct SaveFileRequest {
  std::string title = "Save";
  std::string suggested_name;
  std::vector<FileFilter> filters;
  bool operator==(const SaveFileRequest&) const = default;
};

struct PickedFile {
  std::string name;  // the file name without its folder
  std::filesystem::path path;
  std::string bytes;
  bool operator==(const PickedFile&) const = default;
};

// What a host offers: the user chooses, the host answers with paths (on any
// thread). Reading and writing the files is the runtime's (on the pool): no
// file contents travel over the page bridge.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Empty: cancelled.
  virtual void choose_open(const OpenFilesRequest& request,
                           std::function<void(std::vector<std::filesystem::path>)> done) = 0;
  // nullopt: cancelled.
  virtual void choose_save(const SaveFileRequest& request,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

// Asks the user for files and reads them. An empty list: cancelled. A file
// over the size cap or unreadable is an error naming it.
Task<Result<std::vector<PickedFile>>> open_files(OpenFilesRequest request);
// Asks for a path and writes `bytes` there. nullopt: cancelled.
Task<Result<std::optional<std::filesystem::path>>> save_file(SaveFileRequest request, std::string bytes);

// ---- chart frames ------------------------------------------------------------------------

// Documents whose own scripts must run (charts drawn by a script) yet reach
// nothing: the host serves each once, from memory, under a random
// "app-frame://" address whose response carries its own strict policy (inline
// scripts only, no network, no navigation). Framed sandboxed without the
// same origin, they never touch the page or the bridge.
class FrameHost {
 public:
  virtual ~FrameHost() = default;
  // The address to load `document` from (once), or none when frames cannot be served.
  virtual std::optional<std::string> publish_frame(std::string document) = 0;
};

// Through the current runtime's frame host; none without one (tests, Chromium).
std::optional<std::string> publish_frame(std::string document);

// ---- focus -----------------------------------------------------------------------------

// The element takes the focus when it is inserted.
AttrArg focus_on_mount();
// A modal root: on insertion the focus moves to its first focusable element
// (or one marked focus_on_mount), Tab and Shift+Tab cycle inside it, and when
// it is removed the focus goes back to the element that had it before.
AttrArg focus_trap();
// Focuses the element with this id attribute, after the pending patches.
void focus(std::string_view element_id);

// Escape pressed (not while an input method is composing).
template <class F>
ListenerArg on_escape(F&& f) {
  auto handler = adapt_handler(std::forward<F>(f));
  return on_keydown([handler = std::move(handler)](Event& e) mutable {
    if (e.key == "Escape" && !e.is_composing) handler(e);
  });
}

// ---- scrolling ---------------------------------------------------------------------------

// After the pending patches.
void scroll_to_bottom(std::string_view element_id);
Task<bool> is_at_bottom(std::string_view element_id, int slack_px = 24);
// A scrolled container that keeps the rows on screen in place when items are
// prepended above them (loading older messages).
AttrArg keep_scroll_on_prepend();
// A scrolled container that was at its bottom stays there when it grows.
AttrArg stick_to_bottom();

}  // namespace kestrune::ui
