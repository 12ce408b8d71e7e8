// The box in which the next message is written: a growing text area with an
// animated placeholder, the attach button, chips of the picked files and one
// button that sends or, while a reply is pending, stops. It owns the text,
// the picked files and the running send.
#pragma once

#include "screens/conversations/send_tasks.h"
#include "screens/workspace/workspace_state.h"
#include "ui/element.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::conversations {

struct ChatComposerProps {
  WorkspaceState ws;
  bool first_message = false;
  bool operator==(const ChatComposerProps&) const = default;
};
ui::Element ChatComposer(const ChatComposerProps& props);

struct AnimatedPlaceholderProps {
  ui::Signal<std::optional<int64_t>> selected_conversation_id;
  bool operator==(const AnimatedPlaceholderProps&) const = default;
};
ui::Element AnimatedPlaceholder(const AnimatedPlaceholderProps& props);

inline constexpr std::chrono::milliseconds kTypeStep{45};
inline constexpr std::chrono::milliseconds kRestAfterPhrase{1500};
inline constexpr std::chrono::milliseconds kEraseStep{30};
inline constexpr std::chrono::milliseconds kPauseBeforePhrase{400};

inline constexpr uintmax_t kMaxPickedFileBytes = uintmax_t{100} << 20;

struct PickedFileData {
  std::string name;
  std::string bytes;
};
// Appends readable picks (content type from the name) to the pending files.
void add_picked_files(const ComposerState& cs, std::vector<PickedFileData> files);

}  // namespace kestrune::screens::conversations
