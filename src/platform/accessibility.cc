/*
 * Finds controls in other applications over the AT-SPI accessibility bus, describes them as JSON,
 * and can invoke, focus or fill one of them. An operation takes the shared session's lock, makes
 * sure the client is initialised, locates the desktop and the active window's frame, then walks
 * descendants looking for a selector match. Searches widen step by step, from a hinted
 * application's window to the active window to the whole desktop. An action tries one AT-SPI
 * interface after another and then polls for a visible effect, so results report the method used
 * separately from whether it was confirmed.
 */
#include "platform/accessibility.h"

#include "platform/processes.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune::platform {

namespace {

using Acc = std::shared_ptr<AtspiAccessible>;

// Takes over one reference that the caller owns. A borrowed pointer needs g_object_ref first, as
// in focused_in, or the deleter would drop a reference held by someone else. Null gives an Acc
// that tests false.
Acc adopt(AtspiAccessible* a) {
  return Acc(a, [](AtspiAccessible* p) {
    if (p) g_object_unref(p);
  });
}

// State shared by all operations and guarded by mutex. Until initialisation succeeds, context is
// null and ready is false.
struct Session {
  std::mutex mutex;
  GMainContext* context = nullptr;
  bool ready = false;
};

Session& session() {
  static Session s;
  return s;
}

// Holds the AT-SPI lock for one operation and drains the client's queue after it.
class Lock {
 public:
  // The mutex is not recursive, so helpers called during an operation must not create a second
  // Lock.
  Lock() : guard_(session().mutex) {}
  ~Lock() {
    // This body runs before guard_ is destroyed, so the drain still happens under the mutex. Acc
    // objects declared after the Lock are released earlier still. The context is null if
    // initialisation has not succeeded yet.
    if (session().context) {
      while (g_main_context_iteration(session().context, FALSE)) {
      }
    }
  }

 private:
  std::lock_guard<std::mutex> guard_;
};

// Needs the lock. Our own main context keeps the client's bus traffic off
// whatever loop the rest of the process runs.
Result<void> ensure_atspi() {
  Session& s = session();
  if (s.ready) return {};
  // atspi_init returns 0 on a fresh start and 1 if it was already initialised, and both are fine.
  // On an error ready stays false, so the next operation tries again.
  if (atspi_init() > 1) return Error("The accessibility bus (AT-SPI) is not available.");
  s.context = g_main_context_new();
  atspi_set_main_context(s.context);
  // Both values are milliseconds: 2 s for a call, and 5 s of grace for an application that is
  // still starting. Without a bound, a hung application could hold up the operation and the mutex
  // with it.
  atspi_set_timeout(2000, 5000);
  s.ready = true;
  return {};
}

// Copies a GLib-allocated string and frees the original. A failed call that returned null becomes
// an empty string, which callers treat as "no value".
std::string take(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

std::string acc_name(AtspiAccessible* a) { return take(atspi_accessible_get_name(a, nullptr)); }

AtspiRole acc_role(AtspiAccessible* a) { return atspi_accessible_get_role(a, nullptr); }

struct RoleName {
  AtspiRole role;
  const char* control_type;
};
// clang-format off
constexpr RoleName kRoles[] = {
    {ATSPI_ROLE_PUSH_BUTTON, "ControlType.Button"},     {ATSPI_ROLE_PUSH_BUTTON_MENU, "ControlType.Button"},
    {ATSPI_ROLE_TOGGLE_BUTTON, "ControlType.CheckBox"},
    {ATSPI_ROLE_CHECK_BOX, "ControlType.CheckBox"},     {ATSPI_ROLE_RADIO_BUTTON, "ControlType.RadioButton"},
    {ATSPI_ROLE_TEXT, "ControlType.Edit"},              {ATSPI_ROLE_ENTRY, "ControlType.Edit"},
    {ATSPI_ROLE_PASSWORD_TEXT, "ControlType.Edit"},     {ATSPI_ROLE_SPIN_BUTTON, "ControlType.Spinner"},
    {ATSPI_ROLE_COMBO_BOX, "ControlType.ComboBox"},     {ATSPI_ROLE_LIST, "ControlType.List"},
    {ATSPI_ROLE_LIST_BOX, "ControlType.List"},          {ATSPI_ROLE_LIST_ITEM, "ControlType.ListItem"},
    {ATSPI_ROLE_TREE, "ControlType.Tree"},              {ATSPI_ROLE_TREE_TABLE, "ControlType.Tree"},
    {ATSPI_ROLE_TREE_ITEM, "ControlType.TreeItem"},     {ATSPI_ROLE_PAGE_TAB, "ControlType.TabItem"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "ControlType.Tab"},      {ATSPI_ROLE_LINK, "ControlType.Hyperlink"},
    {ATSPI_ROLE_MENU_ITEM, "ControlType.MenuItem"},     {ATSPI_ROLE_CHECK_MENU_ITEM, "ControlType.MenuItem"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "ControlType.MenuItem"}, {ATSPI_ROLE_MENU, "ControlType.Menu"},
    {ATSPI_ROLE_MENU_BAR, "ControlType.MenuBar"},       {ATSPI_ROLE_FRAME, "ControlType.Window"},
    {ATSPI_ROLE_WINDOW, "ControlType.Window"},          {ATSPI_ROLE_DIALOG, "ControlType.Window"},
    {ATSPI_ROLE_ALERT, "ControlType.Window"},           {ATSPI_ROLE_LABEL, "ControlType.Text"},
    {ATSPI_ROLE_STATIC, "ControlType.Text"},            {ATSPI_ROLE_HEADING, "ControlType.Text"},
    {ATSPI_ROLE_PARAGRAPH, "ControlType.Text"},         {ATSPI_ROLE_PANEL, "ControlType.Pane"},
    {ATSPI_ROLE_FILLER, "ControlType.Pane"},            {ATSPI_ROLE_SPLIT_PANE, "ControlType.Pane"},
    {ATSPI_ROLE_SCROLL_PANE, "ControlType.Pane"},       {ATSPI_ROLE_DESKTOP_FRAME, "ControlType.Pane"},
    {ATSPI_ROLE_SCROLL_BAR, "ControlType.ScrollBar"},   {ATSPI_ROLE_SLIDER, "ControlType.Slider"},
    {ATSPI_ROLE_PROGRESS_BAR, "ControlType.ProgressBar"}, {ATSPI_ROLE_TABLE, "ControlType.Table"},
    {ATSPI_ROLE_TABLE_CELL, "ControlType.DataItem"},    {ATSPI_ROLE_TOOL_BAR, "ControlType.ToolBar"},
    {ATSPI_ROLE_STATUS_BAR, "ControlType.StatusBar"},   {ATSPI_ROLE_IMAGE, "ControlType.Image"},
    {ATSPI_ROLE_ICON, "ControlType.Image"},             {ATSPI_ROLE_SEPARATOR, "ControlType.Separator"},
    {ATSPI_ROLE_DOCUMENT_FRAME, "ControlType.Document"}, {ATSPI_ROLE_DOCUMENT_WEB, "ControlType.Document"},
    {ATSPI_ROLE_TOOL_TIP, "ControlType.ToolTip"},       {ATSPI_ROLE_TITLE_BAR, "ControlType.TitleBar"},
    {ATSPI_ROLE_APPLICATION, "ControlType.Window"},
};
// clang-format on

std::string control_type(AtspiAccessible* a) {
  // The first row with the role wins. Several roles share one control type, for example toggle
  // buttons and check boxes, and a role outside the table becomes ControlType.Custom.
  const AtspiRole role = acc_role(a);
  for (const auto& r : kRoles) {
    if (r.role == role) return r.control_type;
  }
  return "ControlType.Custom";
}

std::string attribute(AtspiAccessible* a, const char* key) {
  GHashTable* attrs = atspi_accessible_get_attributes(a, nullptr);
  if (!attrs) return {};
  // The value belongs to the table, so it is copied before the table is released.
  const auto* v = static_cast<const char*>(g_hash_table_lookup(attrs, key));
  std::string out = v ? v : "";
  g_hash_table_unref(attrs);
  return out;
}

// Prefers the accessible id and falls back to the "id" object attribute when that is empty.
std::string automation_id(AtspiAccessible* a) {
  std::string id = take(atspi_accessible_get_accessible_id(a, nullptr));
  return id.empty() ? attribute(a, "id") : id;
}

// Without a "class" attribute the role name stands in, so a class_name selector can also match on
// role names.
std::string class_name(AtspiAccessible* a) {
  std::string cls = attribute(a, "class");
  return cls.empty() ? take(atspi_accessible_get_role_name(a, nullptr)) : cls;
}

// An element whose state set cannot be fetched counts as not having the state.
bool has_state(AtspiAccessible* a, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(a);
  if (!set) return false;
  const bool on = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return on;
}

// A null element becomes JSON null, which lets callers pass on a failed lookup without checking
// it. The rectangle stays null when the element has no component interface or reports no extents.
Json record(AtspiAccessible* a) {
  if (!a) return nullptr;
  Json r = Json::object();
  r["name"] = acc_name(a);
  r["automation_id"] = automation_id(a);
  r["class_name"] = class_name(a);
  r["control_type"] = control_type(a);
  r["process_id"] = atspi_accessible_get_process_id(a, nullptr);
  r["is_enabled"] = has_state(a, ATSPI_STATE_ENABLED) || has_state(a, ATSPI_STATE_SENSITIVE);
  r["has_keyboard_focus"] = has_state(a, ATSPI_STATE_FOCUSED);
  r["bounding_rectangle"] = nullptr;
  if (AtspiComponent* comp = atspi_accessible_get_component_iface(a)) {
    if (AtspiRect* rect = atspi_component_get_extents(comp, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
      r["bounding_rectangle"] = {{"left", rect->x}, {"top", rect->y}, {"width", rect->width}, {"height", rect->height}};
      g_free(rect);
    }
    g_object_unref(comp);
  }
  return r;
}

Json record(const Acc& a) { return record(a.get()); }

// Two proxies can stand for the same remote object, so differing pointers are compared by the
// owner's bus name and the object path. Null equals nothing, not even another null.
bool same_object(AtspiAccessible* a, AtspiAccessible* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  const AtspiObject* oa = &a->parent;
  const AtspiObject* ob = &b->parent;
  return oa->app && ob->app && oa->path && ob->path && g_strcmp0(oa->app->bus_name, ob->app->bus_name) == 0 &&
         g_strcmp0(oa->path, ob->path) == 0;
}

// Children that cannot be fetched are left out, so positions in the result may differ from the
// index in the parent.
std::vector<Acc> children(AtspiAccessible* a) {
  std::vector<Acc> out;
  const int n = atspi_accessible_get_child_count(a, nullptr);
  for (int i = 0; i < n; ++i) {
    if (auto c = adopt(atspi_accessible_get_child_at_index(a, i, nullptr))) out.push_back(std::move(c));
  }
  return out;
}

// Pre-order descendants of root (root itself excluded), at most limit.
std::vector<Acc> descendants(AtspiAccessible* root, size_t limit) {
  std::vector<Acc> out;
  if (!root) return out;
  // One level of the walk: the children fetched for a node and the next one to visit. An explicit
  // stack replaces recursion.
  struct Frame {
    std::vector<Acc> kids;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({children(root)});
  while (!stack.empty() && out.size() < limit) {
    Frame& top = stack.back();
    if (top.next == top.kids.size()) {
      stack.pop_back();
      continue;
    }
    // The child is copied out because the push_back on the stack below may reallocate it and
    // invalidate top.
    Acc child = top.kids[top.next++];
    out.push_back(child);
    // Limits the depth to 64 levels below root, which also ends a walk through a tree that loops
    // back on itself. Elements on the last level are returned but not expanded.
    if (stack.size() < 64) stack.push_back({children(child.get())});
  }
  return out;
}

// Nothing runs the client's event loop between operations, so cached values
// may be stale: every operation starts from a cleared cache.
Acc desktop() {
  auto d = adopt(atspi_get_desktop(0));
  if (d) atspi_accessible_clear_cache(d.get());
  return d;
}

// The AT-SPI frame of the active X window: a top-level object of the
// window's process with its title (else its active one, else its first).
Acc foreground(AtspiAccessible* desk, const std::optional<WindowInfo>& active) {
  if (!active || !desk) return nullptr;
  Acc fallback, active_frame;
  for (const auto& app : children(desk)) {
    // The process filter applies only when the window's pid is known. Otherwise the frames of all
    // applications are considered, by title or active state.
    if (active->pid > 0 && atspi_accessible_get_process_id(app.get(), nullptr) != active->pid) continue;
    for (const auto& frame : children(app.get())) {
      // An exact title match ends the search at once. The two weaker candidates are only
      // remembered, since a later frame may still match the title.
      if (!active->title.empty() && acc_name(frame.get()) == active->title) return frame;
      if (!active_frame && has_state(frame.get(), ATSPI_STATE_ACTIVE)) active_frame = frame;
      // With no known pid, the first frame could belong to any application, so it is not kept as a
      // fallback.
      if (!fallback && active->pid > 0) fallback = frame;
    }
  }
  return active_frame ? active_frame : fallback;
}

// Tests root itself first, because descendants leaves it out, and then up to 1000 elements below
// it. Null means that no focus was found within that range.
Acc focused_in(AtspiAccessible* root) {
  if (!root) return nullptr;
  if (has_state(root, ATSPI_STATE_FOCUSED)) return adopt(static_cast<AtspiAccessible*>(g_object_ref(root)));
  for (const auto& a : descendants(root, 1000)) {
    if (has_state(a.get(), ATSPI_STATE_FOCUSED)) return a;
  }
  return nullptr;
}

// A missing key and a value that is not a string both read as empty, and an empty field puts no
// condition on the search.
std::string field(const Json& sel, const char* key) {
  auto it = sel.find(key);
  return it != sel.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The four strings that selectors are compared with, fetched once per element because reading them
// goes through the accessibility client.
struct Props {
  std::string name, automation_id, class_name, control_type;
};
Props props(AtspiAccessible* a) { return {acc_name(a), automation_id(a), class_name(a), control_type(a)}; }

// Named fields must all match, while the free "selector" text needs to match just one of the four
// properties. Matching is by substring: a control_type of "button" accepts ControlType.Button and
// ControlType.RadioButton alike. A selector with no conditions accepts any element.
bool matches_selector(const Props& p, const Json& sel) {
  const std::string s = field(sel, "selector"), n = field(sel, "name"), id = field(sel, "automation_id"),
                    cls = field(sel, "class_name"), type = field(sel, "control_type");
  if (!n.empty() && !like_contains(p.name, n)) return false;
  if (!id.empty() && !like_contains(p.automation_id, id)) return false;
  if (!cls.empty() && !like_contains(p.class_name, cls)) return false;
  if (!type.empty() && !like_contains(p.control_type, type)) return false;
  if (!s.empty() && !like_contains(p.name, s) && !like_contains(p.automation_id, s) &&
      !like_contains(p.class_name, s) && !like_contains(p.control_type, s))
    return false;
  return true;
}

// Tries the element's own name and class first, and looks up the process name only if those fail.
bool matches_app_hint(AtspiAccessible* a, const std::string& hint) {
  if (hint.empty()) return false;
  if (like_contains(acc_name(a), hint) || like_contains(class_name(a), hint)) return true;
  const int pid = atspi_accessible_get_process_id(a, nullptr);
  return pid > 0 && like_contains(process_name(pid), hint);
}

// The first top-level window that matches the app hint.
Acc preferred_root(AtspiAccessible* desk, const std::string& hint) {
  if (hint.empty() || !desk) return nullptr;
  for (const auto& app : children(desk)) {
    // When the application's name matches, its first frame is taken whatever its title. Otherwise
    // each frame is tested by itself.
    const bool app_matches = like_contains(acc_name(app.get()), hint);
    for (const auto& frame : children(app.get())) {
      if (app_matches || matches_app_hint(frame.get(), hint)) return frame;
    }
  }
  return nullptr;
}

struct Root {
  Acc acc;
  const char* scope;
};

// Orders the roots from narrow to wide and drops a repeat, so the active window is not searched
// twice when it is also the hinted one. The scope string ends up in the result as search_scope.
std::vector<Root> search_roots(const Acc& preferred, const Acc& fg, const Acc& desk) {
  std::vector<Root> roots;
  if (preferred) roots.push_back({preferred, "preferred_app_window"});
  if (fg && !same_object(fg.get(), preferred.get())) roots.push_back({fg, "active_window"});
  if (desk && !same_object(desk.get(), fg.get())) roots.push_back({desk, "desktop_root"});
  return roots;
}

// Bytes outside A-Z pass through unchanged, so UTF-8 text survives, but matching ignores case for
// ASCII letters only.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Matches v from vi against the pattern p from pi, and both must be used up. '*' stands for any
// run, '?' for one byte and [...] for one byte from a set. Both sides are compared as given, so
// the caller folds case first.
bool like_at(std::string_view v, size_t vi, std::string_view p, size_t pi) {
  while (pi < p.size()) {
    const char pc = p[pi];
    if (pc == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      // Tries each possible end of the '*' run, the empty run and the whole rest included. For "ok
      // button" and "*but*" the recursive call first succeeds at k = 3.
      for (size_t k = vi; k <= v.size(); ++k) {
        if (like_at(v, k, p, pi)) return true;
      }
      return false;
    }
    if (vi >= v.size()) return false;
    if (pc == '?') {
      ++vi;
      ++pi;
      continue;
    }
    if (pc == '[') {
      const size_t close = p.find(']', pi + 1);
      // A '[' with no closing bracket falls through and is compared as an ordinary character.
      if (close != std::string_view::npos) {
        bool hit = false;
        for (size_t k = pi + 1; k < close; ++k) {
          // A range needs a character on both sides of the dash inside the brackets. "[a-c]"
          // accepts a, b and c, while in "[a-]" the dash is a plain member of the set.
          if (k + 2 < close && p[k + 1] == '-') {
            hit = hit || (v[vi] >= p[k] && v[vi] <= p[k + 2]);
            k += 2;
          } else {
            hit = hit || v[vi] == p[k];
          }
        }
        if (!hit) return false;
        ++vi;
        pi = close + 1;
        continue;
      }
    }
    if (v[vi] != pc) return false;
    ++vi;
    ++pi;
  }
  return vi == v.size();
}

// Expected states and actions ------------------------------------------------

int action_named(AtspiAccessible* a, std::initializer_list<const char*> names) {
  // Returns the index of the first action, in the element's own order, whose lower-cased name is
  // in the list, or -1. With actions "press", "click" and the list {"click", "press"} the result
  // is 0, so the list's order sets no priority.
  AtspiAction* act = atspi_accessible_get_action_iface(a);
  if (!act) return -1;
  int found = -1;
  const int n = atspi_action_get_n_actions(act, nullptr);
  for (int i = 0; i < n && found < 0; ++i) {
    const std::string name = lower_ascii(take(atspi_action_get_action_name(act, i, nullptr)));
    for (const char* want : names) {
      if (names.size() == 0 || name == want) found = i;
    }
  }
  // An empty list asks for the default action, which is index 0 if the element has any.
  if (found < 0 && names.size() == 0 && n > 0) found = 0;
  g_object_unref(act);
  return found;
}

bool do_action(AtspiAccessible* a, int index) {
  AtspiAction* act = atspi_accessible_get_action_iface(a);
  if (!act) return false;
  const bool ok = atspi_action_do_action(act, index, nullptr);
  g_object_unref(act);
  return ok;
}

bool grab_focus(AtspiAccessible* a) {
  AtspiComponent* comp = atspi_accessible_get_component_iface(a);
  if (!comp) return false;
  const bool ok = atspi_component_grab_focus(comp, nullptr);
  g_object_unref(comp);
  return ok;
}

bool is_role(AtspiAccessible* a, std::initializer_list<AtspiRole> roles) {
  const AtspiRole r = acc_role(a);
  return std::find(roles.begin(), roles.end(), r) != roles.end();
}

// Check boxes report CHECKED and toggle buttons may report PRESSED, so either one counts as "On".
std::optional<std::string> toggle_state(AtspiAccessible* a) {
  return has_state(a, ATSPI_STATE_CHECKED) || has_state(a, ATSPI_STATE_PRESSED) ? "On" : "Off";
}
std::optional<std::string> expand_state(AtspiAccessible* a) {
  return has_state(a, ATSPI_STATE_EXPANDED) ? "Expanded" : "Collapsed";
}

// Waits briefly for an effect that the application applies on its own loop.
bool settle(const std::function<bool()>& done) {
  // Checks up to 31 times with 10 ms pauses, so it gives up after about 300 ms plus the time the
  // checks take.
  for (int i = 0; i < 30; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Raises the X window that holds the element so that keyboard input lands in it.
void activate_owner_window(AtspiAccessible* a) {
  const int pid = atspi_accessible_get_process_id(a, nullptr);
  // The extra reference balances the one adopt will release, as the caller still owns a.
  Acc cur = adopt(static_cast<AtspiAccessible*>(g_object_ref(a)));
  std::string title;
  for (int depth = 0; cur && depth < 64; ++depth) {
    if (is_role(cur.get(), {ATSPI_ROLE_FRAME, ATSPI_ROLE_WINDOW, ATSPI_ROLE_DIALOG})) {
      title = acc_name(cur.get());
      break;
    }
    cur = adopt(atspi_accessible_get_parent(cur.get(), nullptr));
  }
  auto d = XDisplay::open();
  if (!d) return;
  for (const auto& w : top_level_windows(*d)) {
    // With no titled ancestor found, any window of the process will do. If nothing fits, no window
    // is raised, and callers learn of it only through their own focus check.
    if (w.pid == pid && (title.empty() || w.title == title)) {
      activate_window(*d, w.id);
      return;
    }
  }
}

std::string text_of(AtspiAccessible* a) {
  AtspiText* t = atspi_accessible_get_text_iface(a);
  if (!t) return {};
  std::string out = take(atspi_text_get_text(t, 0, -1, nullptr));
  g_object_unref(t);
  return out;
}

// Counts UTF-16 units in UTF-8 text. Continuation bytes are skipped, and a lead byte of 0xF0 or
// above counts as 2, for a surrogate pair. "é" (C3 A9) gives 1 and "a😀" gives 3.
size_t utf16_length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) == 0x80) continue;
    n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// What an action did: the method that was used, and whether its effect was seen. An unverified
// outcome is still a result, not an error.
struct Outcome {
  std::string method;
  bool verified = false;
  std::string verification = "not_checked";
};

// Tries the most specific way first and falls through when one is unsupported or refused: named
// action, selection through the parent, toggle, expand, first action, plain focus. It returns an
// outcome on all paths and no error.
Result<Outcome> invoke(AtspiAccessible* m) {
  Outcome o;
  // Elements with an on/off state skip the plain click, so that check boxes and toggles reach the
  // branch that verifies the state change.
  const bool invokable = !is_role(m, {ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_CHECK_MENU_ITEM,
                                      ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_RADIO_MENU_ITEM});
  if (int i = invokable ? action_named(m, {"click", "press", "activate", "jump"}) : -1; i >= 0 && do_action(m, i)) {
    o.method = "invoke_pattern";
  } else if (Acc parent = adopt(atspi_accessible_get_parent(m, nullptr));
             parent && has_state(m, ATSPI_STATE_SELECTABLE) && [&] {
               AtspiSelection* sel = atspi_accessible_get_selection_iface(parent.get());
               if (!sel) return false;
               const bool ok =
                   atspi_selection_select_child(sel, atspi_accessible_get_index_in_parent(m, nullptr), nullptr);
               g_object_unref(sel);
               return ok;
             }()) {
    o.method = "selection_item_pattern";
    o.verification = "selection_item_selected";
    o.verified = settle([&] { return has_state(m, ATSPI_STATE_SELECTED); });
    return o;
  } else if (is_role(m, {ATSPI_ROLE_CHECK_BOX, ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_CHECK_MENU_ITEM}) &&
             action_named(m, {}) >= 0) {
    // The state must be read before the action, since the check below looks for a difference from
    // it.
    const auto before = toggle_state(m);
    do_action(m, action_named(m, {"toggle", "click", "press", "activate"}) >= 0
                     ? action_named(m, {"toggle", "click", "press", "activate"})
                     : 0);
    o.method = "toggle_pattern";
    o.verified = settle([&] { return toggle_state(m) != before; });
    o.verification = "toggle_state_changed";
    return o;
  } else if (has_state(m, ATSPI_STATE_EXPANDABLE) && action_named(m, {}) >= 0) {
    const auto before = expand_state(m);
    // Prefers an action with a telling name and otherwise uses the first one, which exists because
    // the branch condition checked for it.
    const int i = action_named(m, {"expand or contract", "toggle", "activate", "click"});
    do_action(m, i >= 0 ? i : 0);
    o.method = "expand_collapse_pattern";
    o.verified = settle([&] { return expand_state(m) != before; });
    o.verification = "expand_collapse_state_changed";
    return o;
  } else if (int j = action_named(m, {}); j >= 0 && do_action(m, j)) {
    o.method = "legacy_default_action";
  } else {
    activate_owner_window(m);
    grab_focus(m);
    o.method = "focus_fallback";
  }
  // Reached after a named action, a default action or the focus fallback, none of which has a
  // state of its own to compare. Focus is the only evidence, so a button that works without taking
  // focus is reported as invoke_not_confirmed.
  o.verified = settle([&] { return has_state(m, ATSPI_STATE_FOCUSED); });
  o.verification = o.verified ? "focused_after_invoke" : "invoke_not_confirmed";
  return o;
}

// Replaces the element's whole content where it is editable. Otherwise it only focuses the element
// and types nothing: the method "focus_ready" tells the caller that the keyboard input is still to
// be sent.
Result<Outcome> prepare_text(AtspiAccessible* m, std::string_view text) {
  Outcome o;
  if (AtspiEditableText* edit = atspi_accessible_get_editable_text_iface(m)) {
    const std::string value(text);
    const bool set = atspi_editable_text_set_text_contents(edit, value.c_str(), nullptr);
    g_object_unref(edit);
    if (set) {
      o.method = "value_pattern";
      // Reads the text back, as the application may reject or reformat what was set. A difference
      // makes the outcome unconfirmed but does not trigger the focus route.
      o.verified = settle([&] { return text_of(m) == value; });
      o.verification = o.verified ? "value_pattern_roundtrip" : "value_pattern_unconfirmed";
      return o;
    }
  }
  activate_owner_window(m);
  if (!grab_focus(m)) return Error("Matched UI Automation element could not be prepared for text input.");
  o.method = "focus_ready";
  o.verified = settle([&] { return has_state(m, ATSPI_STATE_FOCUSED); });
  o.verification = o.verified ? "focused_for_keyboard_typing" : "keyboard_typing_unconfirmed";
  return o;
}

// A refused focus request is not an error here, unlike in prepare_text. It shows up as verified
// being false.
Outcome focus(AtspiAccessible* m) {
  Outcome o;
  activate_owner_window(m);
  grab_focus(m);
  o.method = "focus";
  o.verified = settle([&] { return has_state(m, ATSPI_STATE_FOCUSED); });
  o.verification = o.verified ? "focused_element_confirmed" : "focus_not_confirmed";
  return o;
}

// Describes a failed search so the caller can choose a better selector. Elements near the
// requested one are scored per matching field: for name "save" and control_type "button", a button
// called "Save As" gets 6 + 4 = 10.
Json blocked_report(std::string_view action, const Json& selector, const Acc& preferred, const Acc& fg, const Acc& desk,
                    const Acc& focused) {
  const std::string hint = field(selector, "app_hint");
  Json report = Json::object();
  report["action"] = action;
  report["selector"] = selector;
  report["app_hint"] = hint.empty() ? Json(nullptr) : Json(hint);
  report["search_scope"] = preferred ? "preferred_app_window" : "active_window";
  report["active_window"] = record(fg);
  report["focused_element"] = record(focused);
  const Acc& base = preferred ? preferred : fg ? fg : desk;
  struct Scored {
    Json rec;
    int score;
  };
  std::vector<Scored> taken;
  const std::string n = field(selector, "name"), s = field(selector, "selector"), id = field(selector, "automation_id"),
                    cls = field(selector, "class_name"), type = field(selector, "control_type");
  for (const auto& c : descendants(base.get(), 160)) {
    const Props p = props(c.get());
    int score = 0;
    if (!n.empty() && like_contains(p.name, n)) score += 6;
    if (!s.empty() && like_contains(p.name, s)) score += 4;
    if (!id.empty() && like_contains(p.automation_id, id)) score += 5;
    if (!cls.empty() && like_contains(p.class_name, cls)) score += 3;
    if (!type.empty() && like_contains(p.control_type, type)) score += 4;
    // Elements with a score are all kept. Named ones without a score are added only while fewer
    // than 8 are held, so the report offers some choices even if nothing comes close.
    if (score > 0 || (taken.size() < 8 && !p.name.empty())) {
      Json rec = record(c);
      rec["score"] = score;
      taken.push_back({std::move(rec), score});
    }
  }
  // A stable sort keeps tree order among equal scores, and the best 8 are then reported.
  std::stable_sort(taken.begin(), taken.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  Json candidates = Json::array();
  for (size_t i = 0; i < taken.size() && i < 8; ++i) candidates.push_back(std::move(taken[i].rec));
  report["candidates"] = std::move(candidates);
  report["retry_hint"] = hint.empty()
                             ? "Try inspecting accessibility for the current window, focusing the intended app first, "
                               "or using a more specific control name."
                             : "The requested control was not found in the preferred app window. Try a more specific "
                               "control name, or focus the correct window first.";
  return report;
}

}  // namespace

// The added stars turn the match into a substring search that ignores ASCII case, and wildcards in
// the pattern still work. An empty pattern matches anything, which is why callers test for empty
// fields first.
bool like_contains(std::string_view value, std::string_view pattern) {
  const std::string p = "*" + lower_ascii(pattern) + "*";
  return like_at(lower_ascii(value), 0, p, 0);
}

// The empty defaults are filled in first, so callers get the same keys when the accessibility bus
// is unavailable. At most 40 elements of the active window are listed.
Json accessibility_snapshot(const std::optional<WindowInfo>& active) {
  Json acc = Json::object();
  acc["active_window"] = nullptr;
  acc["focused_element"] = nullptr;
  acc["elements"] = Json::array();
  acc["element_count"] = 0;
  Lock lock;
  if (!ensure_atspi()) return acc;
  Acc desk = desktop();
  Acc fg = foreground(desk.get(), active);
  acc["active_window"] = record(fg);
  acc["focused_element"] = record(focused_in(fg.get()));
  Json elements = Json::array();
  for (const auto& e : descendants(fg.get(), 40)) elements.push_back(record(e));
  acc["element_count"] = elements.size();
  acc["elements"] = std::move(elements);
  return acc;
}

// Stops at the first root that has a match, so results from different scopes are not mixed. Up to
// 180 elements are examined per root.
Result<Json> inspect_elements(const Json& selector, const std::optional<WindowInfo>& active) {
  Lock lock;
  if (auto st = ensure_atspi(); !st) return st.error();
  Acc desk = desktop();
  Acc fg = foreground(desk.get(), active);
  Acc preferred = preferred_root(desk.get(), field(selector, "app_hint"));
  Acc focused = focused_in(fg.get());
  std::string scope = "active_window";
  Json matches = Json::array();
  size_t count = 0;
  for (const auto& root : search_roots(preferred, fg, desk)) {
    for (const auto& e : descendants(root.acc.get(), 180)) {
      if (!matches_selector(props(e.get()), selector)) continue;
      ++count;
      // Only 20 matches are described, while count goes on, so match_count can exceed the length
      // of matches.
      if (matches.size() < 20) matches.push_back(record(e));
    }
    if (count > 0) {
      scope = root.scope;
      break;
    }
  }
  Json out = Json::object();
  out["action"] = "inspect_accessibility";
  out["selector"] = selector;
  out["focused_element"] = record(focused);
  out["search_scope"] = scope;
  out["matches"] = std::move(matches);
  out["match_count"] = count;
  return out;
}

// Acts on the first match in tree order, looking at up to 220 elements per root. An action other
// than "invoke_element" or "type_text" is treated as a focus request.
Result<Json> act_on_element(const Json& selector, std::string_view action, std::string_view text,
                            const std::optional<WindowInfo>& active) {
  Lock lock;
  if (auto st = ensure_atspi(); !st) return st.error();
  Acc desk = desktop();
  Acc fg = foreground(desk.get(), active);
  if (!fg) return Error("No active window UI Automation root available.");
  Acc preferred = preferred_root(desk.get(), field(selector, "app_hint"));
  Acc match;
  std::string scope = "active_window";
  for (const auto& root : search_roots(preferred, fg, desk)) {
    for (const auto& e : descendants(root.acc.get(), 220)) {
      if (matches_selector(props(e.get()), selector)) {
        match = e;
        scope = root.scope;
        break;
      }
    }
    if (match) break;
  }
  if (!match) {
    // The report travels inside the error text, behind a prefix that callers can recognise. The
    // replace handler keeps invalid UTF-8 in a control's name from making dump throw.
    const Json report = blocked_report(action, selector, preferred, fg, desk, focused_in(fg.get()));
    return Error("UIA_BLOCKED:" + report.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // Recorded before the action, which may rename, disable or remove the element. The state
  // afterwards goes into post_action_element.
  const Json element = record(match);
  Outcome o;
  if (action == "invoke_element") {
    auto r = invoke(match.get());
    if (!r) return r.error();
    o = *r;
  } else if (action == "type_text") {
    auto r = prepare_text(match.get(), text);
    if (!r) return r.error();
    o = *r;
  } else {
    o = focus(match.get());
  }
  Json out = Json::object();
  out["action"] = action;
  out["selector"] = selector;
  out["search_scope"] = scope;
  out["method"] = o.method;
  out["element"] = element;
  // Focus is looked for in the window that was active at the start, so focus that has moved to
  // another window is not followed.
  out["post_action_focused_element"] = record(focused_in(fg.get()));
  out["post_action_element"] = record(match);
  out["verification"] = o.verification;
  out["verified"] = o.verified;
  out["text_length"] = action == "type_text" ? Json(utf16_length(text)) : Json(nullptr);
  // Means that the action ran without an error. Whether its effect was seen is told by verified.
  out["ok"] = true;
  return out;
}

}  // namespace kestrune::platform
