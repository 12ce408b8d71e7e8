#include "tools/desktop/desktop_wiring.h"

#include "platform/desktop_test_support.h"
#include "tools/desktop/computer_gate.h"
#include "tools/desktop/desktop_module.h"
#include "tools/runtime/desktop_seam.h"
#include "tools/runtime/execute_tool.h"

#include <gtest/gtest.h>

namespace kestrune::tools {
namespace {

// With the emergency stop on, the gate refuses every desktop tool before it
// touches the desktop: that shows each one reaches the gate through the seam,
// whether the layer is linked in or opened as the module on first use.
TEST(DesktopWiring, EveryDesktopToolPassesTheGate) {
  db::Database db = testing::settings_database(
      {{"computer_session_state", "emergency_stopped"}, {"computer_supervision_mode", "trusted_auto_run"}});
  struct Install {
    const char* how;
    void (*install)(const db::Database&);
  };
  const Install installs[] = {
      {"linked", &install_desktop_layer},
      {"module", &install_desktop_layer_on_first_use},
  };
  struct Case {
    const char* name;
    Json args;
  };
  const Case cases[] = {
      {"os_tool", Json{{"action", "click"}, {"x", 1}, {"y", 2}}},
      {"vision_analysis", Json::object()},
      {"app_launcher", Json{{"app", "sh"}}},
      {"clipboard_read", Json::object()},
      {"clipboard_write", Json{{"input", "text"}}},
  };
  for (const auto& i : installs) {
    i.install(db);
    for (const auto& c : cases) {
      backend::ToolRecord tool;
      tool.name = c.name;
      tool.language = std::string(backend::native_tool_language);
      auto r = testing::run_sync(execute_tool(tool, c.args));
      ASSERT_FALSE(r) << i.how << ", " << c.name;
      EXPECT_EQ(r.error().tool(), c.name) << i.how;
      EXPECT_TRUE(r.error().details().starts_with(kGuardrailPrefix))
          << i.how << ", " << c.name << ": " << r.error().details();
    }
  }
  install_desktop_tools({});
}

}  // namespace
}  // namespace kestrune::tools
