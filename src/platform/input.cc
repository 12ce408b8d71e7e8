/*
 * Turns key, text, pointer and wheel requests into XTest events on an X display. Keys become
 * keysyms and then key codes, and key_event is the common route for them all: it adds Shift where
 * needed and borrows an unused key code for characters the keyboard lacks. Keys sent through press
 * are kept in held_ until release, and the destructor lets go of what is left and undoes the
 * borrowed mapping.
 */
#include "platform/input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kestrune::platform {

namespace {

// A remapped key code needs the client to see the new map before the key.
constexpr auto kRemapSettle = std::chrono::milliseconds(25);
constexpr auto kKeyGap = std::chrono::milliseconds(2);
// A wheel turn of billions of steps would never end.
constexpr int32_t kMaxScrollSteps = 10000;

// Latin-1 characters are their own keysyms. Others get the Unicode form with 0x01000000 added, so
// "€" (U+20AC) becomes 0x010020AC.
KeySym keysym_of(const Key& key) {
  if (key.named) {
    switch (*key.named) {
      case NamedKey::Control:
        return XK_Control_L;
      case NamedKey::Alt:
        return XK_Alt_L;
      case NamedKey::Shift:
        return XK_Shift_L;
      case NamedKey::Meta:
        return XK_Super_L;
      case NamedKey::Enter:
        return XK_Return;
      case NamedKey::Tab:
        return XK_Tab;
      case NamedKey::Escape:
        return XK_Escape;
      case NamedKey::Delete:
        return XK_Delete;
      case NamedKey::Backspace:
        return XK_BackSpace;
      case NamedKey::Space:
        return XK_space;
      case NamedKey::Up:
        return XK_Up;
      case NamedKey::Down:
        return XK_Down;
      case NamedKey::Left:
        return XK_Left;
      case NamedKey::Right:
        return XK_Right;
      case NamedKey::Home:
        return XK_Home;
      case NamedKey::End:
        return XK_End;
      case NamedKey::PageUp:
        return XK_Prior;
      case NamedKey::PageDown:
        return XK_Next;
      // Counts on F1 to F12 standing in sequence in NamedKey: F3 gives XK_F1 + 2. Any other new
      // key needs a case of its own above.
      default:
        return XK_F1 + (static_cast<int>(*key.named) - static_cast<int>(NamedKey::F1));
    }
  }
  const char32_t c = key.character;
  if (c == '\n' || c == '\r') return XK_Return;
  if (c == '\t') return XK_Tab;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;
}

// "é" (C3 A9) gives 0x03 << 6 | 0x29 = 0xE9. A stray byte or a sequence cut off by the end of the
// text gives one U+FFFD per byte.
std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(len == 1 && b0 >= 0x80 ? 0xFFFD : cp);
    i += len;
  }
  return out;
}

}  // namespace

Result<InputSimulator> InputSimulator::create() {
  auto d = XDisplay::open();
  if (!d) return d.error();
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d->get(), &event, &error, &major, &minor))
    return Error("The XTest extension is not available on display '" + d->name() + "'.");
  return InputSimulator(std::move(*d));
}

InputSimulator::InputSimulator(XDisplay d) : display_(std::move(d)) {}

// Held keys and the borrowed mapping pass to the new object. The source is marked and emptied, or
// its destructor would release those keys and clear the mapping too early.
InputSimulator::InputSimulator(InputSimulator&& o) noexcept
    : display_(std::move(o.display_)),
      held_(std::move(o.held_)),
      spare_keycode_(o.spare_keycode_),
      spare_mapped_(o.spare_mapped_) {
  o.moved_from_ = true;
  o.spare_mapped_ = false;
  o.held_.clear();
}

InputSimulator::~InputSimulator() {
  if (moved_from_ || !display_.get()) return;
  // Best effort: a key that cannot be released has no one left to tell.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) (void)key_event(*it, false);
  // Comes after the releases, since a held key may be using the borrowed code.
  if (spare_mapped_) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_.get(), spare_keycode_, 2, none, 1);
  }
  XSync(display_.get(), False);
}

// XSync waits until the server has handled the requests, so the events have been processed before
// the caller goes on.
Result<void> InputSimulator::flush() {
  XSync(display_.get(), False);
  return {};
}

Result<void> InputSimulator::move_to(int32_t x, int32_t y) {
  // Screen -1 means the screen the pointer is on now.
  if (!XTestFakeMotionEvent(display_.get(), -1, x, y, CurrentTime)) return Error("the pointer could not be moved");
  return flush();
}

Result<void> InputSimulator::click(MouseButton button) {
  // X numbers the left button 1 and the right button 3.
  const unsigned b = button == MouseButton::Left ? 1 : 3;
  if (!XTestFakeButtonEvent(display_.get(), b, True, CurrentTime) ||
      !XTestFakeButtonEvent(display_.get(), b, False, CurrentTime))
    return Error("the button event was refused");
  return flush();
}

Result<void> InputSimulator::key_event(const Key& key, bool down) {
  Display* d = display_.get();
  const KeySym ks = keysym_of(key);
  // Code 0 means that no key on the current map gives this keysym.
  KeyCode code = XKeysymToKeycode(d, ks);
  bool shift = false;
  if (code != 0 && !key.named) {
    // Typed characters may sit on the shifted level of their key.
    if (XkbKeycodeToKeysym(d, code, 0, 0) != ks && XkbKeycodeToKeysym(d, code, 0, 1) == ks) shift = true;
  }
  if (code == 0) {
    // Searched once, from the highest code down, for a code with no keysym on any level. The same
    // code then serves every missing character and is remapped at each press.
    if (spare_keycode_ == 0) {
      int min = 0, max = 0, per = 0;
      XDisplayKeycodes(d, &min, &max);
      KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
      for (int kc = max; map && kc >= min && spare_keycode_ == 0; --kc) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(kc - min) * per + i] == NoSymbol;
        if (empty) spare_keycode_ = kc;
      }
      if (map) XFree(map);
      if (spare_keycode_ == 0) return Error("no spare key code to type the character with");
    }
    if (down) {
      // The same keysym on both levels keeps the character right even while Shift is held. The
      // release needs no remap, as the press has already set it.
      KeySym syms[2] = {ks, ks};
      XChangeKeyboardMapping(d, spare_keycode_, 2, syms, 1);
      XSync(d, False);
      spare_mapped_ = true;
      std::this_thread::sleep_for(kRemapSettle);
    }
    code = static_cast<KeyCode>(spare_keycode_);
  }
  // Shift goes down before the key and up after it, so that the key is read on its shifted level.
  const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  if (shift && down) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
  if (!XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime)) return Error("the key event was refused");
  if (shift && !down) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
  XSync(d, False);
  // Gives the client time to look up this key before the next character changes the map.
  if (code == spare_keycode_ && !down) std::this_thread::sleep_for(kRemapSettle);
  return {};
}

Result<void> InputSimulator::press(const Key& key) {
  auto r = key_event(key, true);
  // Only a press that was sent is recorded, so the destructor does not release keys that never
  // went down.
  if (r) held_.push_back(key);
  return r;
}

Result<void> InputSimulator::release(const Key& key) {
  auto r = key_event(key, false);
  // Removes the latest matching entry. A reverse iterator's base points one past its element,
  // hence the step with next before erase.
  if (auto it = std::find(held_.rbegin(), held_.rend(), key); it != held_.rend()) held_.erase(std::next(it).base());
  return r;
}

Result<void> InputSimulator::click_key(const Key& key) {
  if (auto r = key_event(key, true); !r) return r;
  return key_event(key, false);
}

// Stops at the first failure; characters before it stay typed. A line break is sent as Return.
Result<void> InputSimulator::type_text(std::string_view utf8) {
  for (char32_t c : decode_utf8(utf8)) {
    const Key key{std::nullopt, c};
    if (auto r = key_event(key, true); !r) return r;
    if (auto r = key_event(key, false); !r) return r;
    std::this_thread::sleep_for(kKeyGap);
  }
  return {};
}

Result<void> InputSimulator::scroll(int32_t amount, bool horizontal) {
  // The X wheel buttons are 4 up, 5 down, 6 left and 7 right.
  const unsigned button = horizontal ? (amount < 0 ? 6 : 7) : (amount < 0 ? 4 : 5);
  // Widened before the absolute value is taken, because that of the lowest int32 does not fit in
  // 32 bits. An amount of 0 sends nothing.
  const int64_t steps = std::min<int64_t>(std::llabs(static_cast<int64_t>(amount)), kMaxScrollSteps);
  for (int64_t i = 0; i < steps; ++i) {
    if (!XTestFakeButtonEvent(display_.get(), button, True, CurrentTime) ||
        !XTestFakeButtonEvent(display_.get(), button, False, CurrentTime))
      return Error("the wheel event was refused");
  }
  return flush();
}

}  // namespace kestrune::platform
