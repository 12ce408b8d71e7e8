// The outcome of running one tool: its output text, or the ToolRuntimeError
// whose message the engine shows the agent after "ERROR: ".
#pragma once

#include "engine/tools/tool_error.h"

#include <string>
#include <utility>
#include <variant>

namespace kestrune::tools {

class [[nodiscard]] ToolResult {
 public:
  ToolResult(std::string output) : v_(std::in_place_index<0>, std::move(output)) {}  // NOLINT: implicit
  ToolResult(ToolRuntimeError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  const std::string& value() const& { return std::get<0>(v_); }
  std::string&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& operator*() const& { return value(); }
  const ToolRuntimeError& error() const { return std::get<1>(v_); }

 private:
  std::variant<std::string, ToolRuntimeError> v_;
};

}  // namespace kestrune::tools
