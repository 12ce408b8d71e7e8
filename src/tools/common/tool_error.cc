/*
 * Builds tool errors and turns them into text. A factory stores a kind with one or two texts, or a
 * time-out, and both message() and debug() switch on that kind to choose the wording: message()
 * gives a sentence, debug() a structured form with its texts escaped by quoted(). The
 * os_tool_errors functions all go through os(), so they share one kind and one tool name and
 * differ only in their details. invalid_chart_request_from adds a usage hint to a reader's
 * message.
 */
#include "tools/common/tool_error.h"

#include <fmt/format.h>

namespace kestrune::tools {

namespace {
// Quoted and escaped, as the debug form shows texts.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  // The bytes are taken as unsigned so that those from 0x80 up fail the c < 0x20 test and UTF-8
  // text passes through unchanged; as negative chars they would be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}
}  // namespace

using K = ToolRuntimeError::Kind;

// The single-text factories put their text in first_, whatever it means for the kind: a tool, a
// language, a name or details.
ToolRuntimeError ToolRuntimeError::missing_executable(std::string tool) {
  return {K::MissingExecutable, std::move(tool)};
}
ToolRuntimeError ToolRuntimeError::missing_python(std::string details) {
  return {K::MissingPython, std::move(details)};
}
ToolRuntimeError ToolRuntimeError::invalid_chart_request(std::string text) {
  return {K::InvalidChartRequest, std::move(text)};
}
ToolRuntimeError ToolRuntimeError::unsupported_language(std::string language) {
  return {K::UnsupportedLanguage, std::move(language)};
}
ToolRuntimeError ToolRuntimeError::native_not_implemented(std::string name) {
  return {K::NativeNotImplemented, std::move(name)};
}
// The order matters, as both arguments are strings: the tool goes to first_ and the details to
// second_, where message() and debug() expect them.
ToolRuntimeError ToolRuntimeError::execution_failed(std::string tool, std::string details) {
  return {K::ExecutionFailed, std::move(tool), std::move(details)};
}
ToolRuntimeError ToolRuntimeError::timed_out(std::string tool, uint64_t timeout_ms) {
  // The empty braces fill the place of the details, so that the time-out lands in timeout_ms_.
  return {K::TimedOut, std::move(tool), {}, timeout_ms};
}

std::string ToolRuntimeError::message() const {
  // With no default case, compilers that check enum switches can warn here and in debug() when a
  // kind is added without a text.
  switch (kind_) {
    case K::MissingExecutable:
      return fmt::format("No executable path could be resolved for tool '{}'.", first_);
    case K::MissingPython:
      return fmt::format("Python runtime unavailable: {}", first_);
    case K::InvalidChartRequest:
      return fmt::format("Invalid chart request format: {}", first_);
    case K::UnsupportedLanguage:
      return fmt::format("Unsupported tool language: {}", first_);
    case K::NativeNotImplemented:
      return fmt::format("Native tool '{}' is not implemented in this build.", first_);
    case K::ExecutionFailed:
      return fmt::format("Tool '{}' failed: {}", first_, second_);
    case K::TimedOut:
      // timed_out("shell", 5000) reads "Tool 'shell' timed out after 5000 ms."
      return fmt::format("Tool '{}' timed out after {} ms.", first_, timeout_ms_);
  }
  return {};
}

std::string ToolRuntimeError::debug() const {
  switch (kind_) {
    case K::MissingExecutable:
      // Kinds with named fields are written with braces, those with a bare value in parentheses,
      // as in UnsupportedLanguage("perl").
      return fmt::format("MissingExecutable {{ tool: {} }}", quoted(first_));
    case K::MissingPython:
      return fmt::format("MissingPython {{ details: {} }}", quoted(first_));
    case K::InvalidChartRequest:
      return fmt::format("InvalidChartRequest({})", quoted(first_));
    case K::UnsupportedLanguage:
      return fmt::format("UnsupportedLanguage({})", quoted(first_));
    case K::NativeNotImplemented:
      return fmt::format("NativeNotImplemented({})", quoted(first_));
    case K::ExecutionFailed:
      return fmt::format("ExecutionFailed {{ tool: {}, details: {} }}", quoted(first_), quoted(second_));
    case K::TimedOut:
      // The number stands unquoted: TimedOut { tool: "shell", timeout_ms: 5000 }.
      return fmt::format("TimedOut {{ tool: {}, timeout_ms: {} }}", quoted(first_), timeout_ms_);
  }
  return {};
}

namespace os_tool_errors {
namespace {
// Because the kind is ExecutionFailed, message() puts "Tool 'os_tool' failed: " before each text
// below.
ToolRuntimeError os(std::string details) { return ToolRuntimeError::execution_failed("os_tool", std::move(details)); }
}  // namespace

ToolRuntimeError click_requires_coordinates(std::string_view action) {
  // The action opens the sentence exactly as passed, so the caller chooses its capital letter:
  // "Double click" gives "Double click action requires `x` and `y` coordinates."
  return os(fmt::format("{} action requires `x` and `y` coordinates.", action));
}
ToolRuntimeError move_requires_coordinates() { return os("Move mouse requires `x` and `y` coordinates."); }
ToolRuntimeError press_key_requires_key() { return os("Press key requires a `key` value."); }
ToolRuntimeError unsupported_key_token(std::string_view token) {
  return os(fmt::format("Unsupported key token '{}'.", token));
}
ToolRuntimeError hotkey_requires_two_tokens() { return os("Hotkey requires at least two key tokens, like `Ctrl+L`."); }
ToolRuntimeError type_text_requires_text() { return os("Type text requires a `text` value."); }
ToolRuntimeError open_file_requires_path() { return os("Open file action requires a target path."); }
ToolRuntimeError read_file_requires_path() { return os("Read file action requires a target path."); }
ToolRuntimeError focus_requires_title() { return os("Focus action requires a target window title."); }
ToolRuntimeError launch_requires_app() { return os("Launch action requires an app or command."); }
ToolRuntimeError open_url_requires_url() { return os("Open URL action requires a target URL."); }
// In the failed_ functions c is the cause, added after the colon as it stands.
ToolRuntimeError failed_move(std::string_view c) { return os(fmt::format("Failed to move mouse: {}", c)); }
ToolRuntimeError failed_click(std::string_view c) { return os(fmt::format("Failed to click mouse: {}", c)); }
ToolRuntimeError failed_double_click(std::string_view c) {
  return os(fmt::format("Failed to complete double click: {}", c));
}
ToolRuntimeError failed_scroll(std::string_view c) { return os(fmt::format("Failed to scroll: {}", c)); }
ToolRuntimeError failed_press_key(std::string_view c) { return os(fmt::format("Failed to press key: {}", c)); }
ToolRuntimeError failed_type_text(std::string_view c) { return os(fmt::format("Failed to type text: {}", c)); }
// Kept apart from failed_type_text so the reader can tell that an element had been focused before
// typing failed.
ToolRuntimeError failed_type_after_focus(std::string_view c) {
  return os(fmt::format("Failed to type text after focusing element: {}", c));
}
// A hotkey has a text for each of its three stages, modifier press, trigger and modifier release,
// so the message shows how far it got.
ToolRuntimeError failed_hotkey_modifier_press(std::string_view c) {
  return os(fmt::format("Failed to press hotkey modifier: {}", c));
}
ToolRuntimeError failed_hotkey_trigger(std::string_view c) {
  return os(fmt::format("Failed to trigger hotkey: {}", c));
}
ToolRuntimeError failed_hotkey_modifier_release(std::string_view c) {
  return os(fmt::format("Failed to release hotkey modifier: {}", c));
}
}  // namespace os_tool_errors

ToolRuntimeError invalid_chart_request_from(std::string_view reader_message) {
  // A full stop is added after reader_message, so it should come without one. The doubled braces
  // print as single ones, which makes the hint read as a JSON object.
  return ToolRuntimeError::invalid_chart_request(
      fmt::format("{}. Provide {{\"chart_type\":\"bar|line|pie\",\"title\":\"...\",\"labels\":[...],\"data\":[...]}}",
                  reader_message));
}

}  // namespace kestrune::tools
