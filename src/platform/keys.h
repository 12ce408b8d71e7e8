// The keys that the desktop tools can press: modifiers, named keys and single
// characters. Shared by the key-name parser and the input simulator.
#pragma once

#include <optional>
#include <string_view>

namespace kestrune::platform {

enum class NamedKey {
  Control,
  Alt,
  Shift,
  Meta,
  Enter,
  Tab,
  Escape,
  Delete,
  Backspace,
  Space,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

struct Key {
  std::optional<NamedKey> named;
  char32_t character = 0;  // when not named: the (lower-cased) character
  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace kestrune::platform
