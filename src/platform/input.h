// Simulated keyboard and mouse input through the XTest extension. Each desktop
// action makes its own simulator and drops it when it ends; keys it still
// holds are released then. Failures come back as the input layer's message.
#pragma once

#include "core/error.h"
#include "platform/keys.h"
#include "platform/x11.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrune::platform {

enum class MouseButton { Left, Right };

class InputSimulator {
 public:
  static Result<InputSimulator> create();
  InputSimulator(InputSimulator&&) noexcept;
  InputSimulator& operator=(InputSimulator&&) = delete;
  ~InputSimulator();

  Result<void> move_to(int32_t x, int32_t y);
  Result<void> click(MouseButton button);
  Result<void> press(const Key& key);
  Result<void> release(const Key& key);
  Result<void> click_key(const Key& key);
  // Types Unicode text; characters missing from the keyboard map are typed
  // through a spare key code that is remapped for them.
  Result<void> type_text(std::string_view utf8);
  // Negative amounts scroll up (or left), positive down (or right).
  Result<void> scroll(int32_t amount, bool horizontal);

 private:
  explicit InputSimulator(XDisplay d);
  Result<void> key_event(const Key& key, bool down);
  Result<void> flush();
  XDisplay display_;
  std::vector<Key> held_;
  int spare_keycode_ = 0;
  bool spare_mapped_ = false;
  bool moved_from_ = false;
};

}  // namespace kestrune::platform
