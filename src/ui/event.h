// Events from the page and their data. The page sends one message per DOM
// event; the runtime bubbles it through the element tree on the host, from the
// innermost element that listens to its type outwards, until a handler clears
// the propagation flag or an element declares stop_propagation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ui {

enum class EventType : uint8_t {
  kClick,
  kMouseDown,
  kInput,
  kChange,
  kKeyDown,
  kSubmit,
  kDragOver,
  kDragLeave,
  kDrop,
  kScroll,
  kFocusIn,
  kFocusOut,
  kMouseEnter,  // sent only for the element that holds the handler, not its children
  kMouseLeave,
};
inline constexpr int kEventTypeCount = 14;

// The DOM name of an event type ("click", "mousedown", ...).
std::string_view event_type_name(EventType type);
std::optional<EventType> event_type_from_name(std::string_view name);

// A file picked in a file input or dropped on an element.
struct FileData {
  std::string name;
  std::string type;   // MIME type as the page reports it
  std::string bytes;  // the file's contents
  std::string path;   // host-known path (native dialogs); empty from the page
};

struct Event {
  EventType type = EventType::kClick;
  uint64_t seq = 0;  // the page's running event number
  std::string value;
  bool checked = false;
  std::string key;
  bool is_composing = false;  // an input method is composing: its Enter must not send
  bool shift_key = false;
  bool ctrl_key = false;
  bool alt_key = false;
  bool meta_key = false;
  int button = 0;
  double screen_x = 0;
  double screen_y = 0;
  double time_ms = 0;
  double scroll_top = 0;
  double scroll_left = 0;
  std::vector<FileData> files;

  bool propagates = true;
  void stop_propagation() { propagates = false; }
};

}  // namespace kestrune::ui
