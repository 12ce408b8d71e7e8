// ToolRuntimeError: the one error value of tool execution. Its display text is
// what the engine shows the agent after "ERROR: " and what the shell prints;
// the debug form names the variant and its fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::tools {

// How the computer-control gate's refusals begin (the details of an
// ExecutionFailed under the desktop tool's name).
inline constexpr std::string_view kGuardrailPrefix = "blocked by computer-control guardrails: ";

class ToolRuntimeError {
 public:
  enum class Kind {
    MissingExecutable,
    MissingPython,
    InvalidChartRequest,
    UnsupportedLanguage,
    NativeNotImplemented,
    ExecutionFailed,
    TimedOut,
  };

  static ToolRuntimeError missing_executable(std::string tool);
  static ToolRuntimeError missing_python(std::string details);
  static ToolRuntimeError invalid_chart_request(std::string text);
  static ToolRuntimeError unsupported_language(std::string language);
  static ToolRuntimeError native_not_implemented(std::string name);
  static ToolRuntimeError execution_failed(std::string tool, std::string details);
  static ToolRuntimeError timed_out(std::string tool, uint64_t timeout_ms);

  Kind kind() const { return kind_; }
  // The tool name of MissingExecutable, ExecutionFailed and TimedOut; the lone
  // text of the other variants.
  const std::string& tool() const { return first_; }
  const std::string& details() const { return second_; }
  uint64_t timeout_ms() const { return timeout_ms_; }

  std::string message() const;
  std::string debug() const;

  friend bool operator==(const ToolRuntimeError&, const ToolRuntimeError&) = default;

 private:
  ToolRuntimeError(Kind k, std::string a, std::string b = {}, uint64_t t = 0)
      : kind_(k), first_(std::move(a)), second_(std::move(b)), timeout_ms_(t) {}
  Kind kind_;
  std::string first_;
  std::string second_;
  uint64_t timeout_ms_;
};

// Ready-made errors of the desktop-action tool ("os_tool").
namespace os_tool_errors {
ToolRuntimeError click_requires_coordinates(std::string_view action);
ToolRuntimeError move_requires_coordinates();
ToolRuntimeError press_key_requires_key();
ToolRuntimeError unsupported_key_token(std::string_view token);
ToolRuntimeError hotkey_requires_two_tokens();
ToolRuntimeError type_text_requires_text();
ToolRuntimeError open_file_requires_path();
ToolRuntimeError read_file_requires_path();
ToolRuntimeError focus_requires_title();
ToolRuntimeError launch_requires_app();
ToolRuntimeError open_url_requires_url();
ToolRuntimeError failed_move(std::string_view cause);
ToolRuntimeError failed_click(std::string_view cause);
ToolRuntimeError failed_double_click(std::string_view cause);
ToolRuntimeError failed_scroll(std::string_view cause);
ToolRuntimeError failed_press_key(std::string_view cause);
ToolRuntimeError failed_type_text(std::string_view cause);
ToolRuntimeError failed_type_after_focus(std::string_view cause);
ToolRuntimeError failed_hotkey_modifier_press(std::string_view cause);
ToolRuntimeError failed_hotkey_trigger(std::string_view cause);
ToolRuntimeError failed_hotkey_modifier_release(std::string_view cause);
}  // namespace os_tool_errors

// The chart tool's error for an input that is not a chart request.
ToolRuntimeError invalid_chart_request_from(std::string_view reader_message);

}  // namespace kestrune::tools
