// ToolResult: what a native tool gives back to execute_tool: its output text,
// or the ToolRuntimeError that the engine shows the agent after "ERROR: ".
// Shaped like Result<T>: has_value(), operator bool, *, ->, value(), error().
#pragma once

#include "tools/common/tool_error.h"

#include <string>
#include <utility>
#include <variant>

namespace kestrune::tools {

class [[nodiscard]] ToolResult {
 public:
  ToolResult(std::string output) : v_(std::in_place_index<0>, std::move(output)) {}     // NOLINT: implicit
  ToolResult(const char* output) : v_(std::in_place_index<0>, output) {}                // NOLINT
  ToolResult(ToolRuntimeError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  std::string& value() & { return std::get<0>(v_); }
  const std::string& value() const& { return std::get<0>(v_); }
  std::string&& value() && { return std::get<0>(std::move(v_)); }
  std::string& operator*() & { return value(); }
  const std::string& operator*() const& { return value(); }
  std::string&& operator*() && { return std::move(*this).value(); }
  std::string* operator->() { return &value(); }
  const std::string* operator->() const { return &value(); }

  const ToolRuntimeError& error() const& { return std::get<1>(v_); }
  ToolRuntimeError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<std::string, ToolRuntimeError> v_;
};

}  // namespace kestrune::tools
