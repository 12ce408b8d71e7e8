// ToolResult: what running one tool gives back, its output text or the
// ToolRuntimeError that stopped it. Shaped like Result<T>, but the failure is
// the tool error value itself so callers can show its message or its variant.
#pragma once

#include "engine/tools/tool_error.h"

#include <string>
#include <utility>
#include <variant>

namespace kestrune::tools {

class [[nodiscard]] ToolResult {
 public:
  ToolResult(std::string text) : v_(std::in_place_index<0>, std::move(text)) {}  // NOLINT: implicit
  ToolResult(const char* text) : v_(std::in_place_index<0>, text) {}             // NOLINT
  ToolResult(ToolRuntimeError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  const std::string& value() const& { return std::get<0>(v_); }
  std::string& value() & { return std::get<0>(v_); }
  std::string&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& operator*() const& { return value(); }
  const std::string* operator->() const { return &value(); }

  const ToolRuntimeError& error() const& { return std::get<1>(v_); }
  ToolRuntimeError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<std::string, ToolRuntimeError> v_;
};

}  // namespace kestrune::tools
