/*
 * Talks to the X server through Xlib to find, list and activate windows. Opening a display
 * installs the process-wide error handler once, and the window functions then work on that
 * connection. Queries try the window manager's root properties first and walk the plain window
 * tree when these give nothing. Failed requests show up as empty properties or zero results, which
 * the helpers turn into empty values, so a window that vanishes midway does not end the process.
 */
#include "platform/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kestrune::platform {

namespace {

// Xlib's default handlers end the process; ours keep going and let the
// request's own result say that it failed.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }
// Replaces the default exit handler, which would call exit; by returning, it lets the failed Xlib
// call return to its caller.
void io_error_exit(Display*, void*) {}

// XInitThreads has to run before other Xlib calls, so XDisplay::open calls this first. The error
// handler is global to the process, not tied to one display.
void init_xlib_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(ignore_x_error);
  });
}

// False makes the server create a name it does not know yet, so asking for a property nobody has
// set still yields a usable atom.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Reads a whole property; empty when absent or of another type.
std::vector<unsigned char> property(Display* d, Window w, Atom prop, Atom type, int& format, unsigned long& items) {
  Atom actual = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  items = 0;
  format = 0;
  // The length counts 32-bit units, so this asks for at most 4 MiB. Absent properties leave data
  // null and items at 0.
  if (XGetWindowProperty(d, w, prop, 0, 1 << 20, False, type, &actual, &format, &items, &after, &data) != Success ||
      !data) {
    return {};
  }
  // Xlib hands out format 32 items as C longs, whatever their width: on a 64-bit system 3 items
  // take 24 bytes, not 12.
  const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  std::vector<unsigned char> out(data, data + items * unit);
  XFree(data);
  // On a type mismatch format keeps the actual value, so callers must also look at items or at the
  // returned bytes.
  if (type != AnyPropertyType && actual != type) {
    items = 0;
    return {};
  }
  return out;
}

// Returns the first item only; a missing property, another type or another format gives nullopt.
std::optional<unsigned long> cardinal(Display* d, Window w, const char* name, Atom type) {
  int format = 0;
  unsigned long items = 0;
  auto bytes = property(d, w, atom(d, name), type, format, items);
  if (format != 32 || items < 1) return std::nullopt;
  unsigned long v = 0;
  std::memcpy(&v, bytes.data(), sizeof(long));
  return v;
}

// Stops at a zero byte. Codes from 0x80 up become two bytes: 0xE9 turns into 0xC3 0xA9.
std::string latin1_to_utf8(const unsigned char* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && s[i]; ++i) {
    if (s[i] < 0x80) {
      out += static_cast<char>(s[i]);
    } else {
      out += static_cast<char>(0xC0 | (s[i] >> 6));
      out += static_cast<char>(0x80 | (s[i] & 0x3F));
    }
  }
  return out;
}

// An empty UTF-8 title also falls through to WM_NAME.
std::string window_title(Display* d, Window w) {
  int format = 0;
  unsigned long items = 0;
  auto utf8 = property(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), format, items);
  if (format == 8 && !utf8.empty()) return std::string(utf8.begin(), utf8.end());
  auto plain = property(d, w, XA_WM_NAME, XA_STRING, format, items);
  if (format == 8) return latin1_to_utf8(plain.data(), plain.size());
  return {};
}

WindowInfo info_of(Display* d, Window w) {
  WindowInfo info;
  info.id = w;
  info.title = window_title(d, w);
  info.pid = static_cast<int64_t>(cardinal(d, w, "_NET_WM_PID", XA_CARDINAL).value_or(0));
  return info;
}

// False for a mapped window whose ancestor is unmapped, and when the attributes cannot be read.
bool viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The child of the root window that contains w.
Window top_level_of(Display* d, Window w) {
  // Climbs one parent at a time. Under a window manager that wraps clients in frames, this ends at
  // the frame. Gives 0 for the root itself or when a query fails.
  const Window root = DefaultRootWindow(d);
  while (w != 0 && w != root) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root) return w;
    w = parent;
  }
  return 0;
}

}  // namespace

void XDisplay::Closer::operator()(_XDisplay* d) const {
  if (d) XCloseDisplay(d);
}

Result<XDisplay> XDisplay::open() {
  init_xlib_once();
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return Error("No X display is available (DISPLAY is not set).");
  Display* d = XOpenDisplay(name);
  if (!d) return Error(std::string("Cannot open X display '") + name + "'.");
  // A lost connection must not end the process.
  XSetIOErrorExitHandler(d, io_error_exit, nullptr);
  return XDisplay(d);
}

std::string XDisplay::name() const { return DisplayString(get()); }

std::optional<WindowInfo> active_window(const XDisplay& xd) {
  Display* d = xd.get();
  const Window root = DefaultRootWindow(d);
  // A value of 0 means no window is active, so the keyboard focus is asked next.
  if (auto w = cardinal(d, root, "_NET_ACTIVE_WINDOW", XA_WINDOW); w && *w != 0) return info_of(d, *w);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // Both are special focus values, not windows, and cannot be climbed from.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  const Window top = top_level_of(d, focus);
  if (top == 0) return std::nullopt;
  return info_of(d, top);
}

std::vector<WindowInfo> top_level_windows(const XDisplay& xd) {
  Display* d = xd.get();
  const Window root = DefaultRootWindow(d);
  std::vector<WindowInfo> out;
  int format = 0;
  unsigned long items = 0;
  auto list = property(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW, format, items);
  // An absent or empty client list leads to the tree walk below.
  if (format == 32 && items > 0) {
    for (unsigned long i = 0; i < items; ++i) {
      unsigned long w = 0;
      std::memcpy(&w, list.data() + i * sizeof(long), sizeof(long));
      out.push_back(info_of(d, w));
    }
    return out;
  }
  Window r = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &r, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    if (!viewable(d, children[i])) continue;
    WindowInfo info = info_of(d, children[i]);
    if (!info.title.empty()) out.push_back(std::move(info));
  }
  if (children) XFree(children);
  return out;
}

// Errors from these requests, such as focusing a window that is not viewable, go to the ignoring
// handler; the caller gets no result.
void activate_window(const XDisplay& xd, uint64_t id) {
  Display* d = xd.get();
  const Window root = DefaultRootWindow(d);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // from a pager-like tool: honoured without focus stealing checks
  ev.xclient.data.l[1] = CurrentTime;
  // Goes to the root with these masks because that is where a window manager listens for such
  // requests.
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XRaiseWindow(d, id);
  XSetInputFocus(d, id, RevertToParent, CurrentTime);
  // Sends the buffered requests and waits until the server has handled them, so they take effect
  // before the caller closes the display.
  XSync(d, False);
}

}  // namespace kestrune::platform
