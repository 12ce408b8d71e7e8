// What the chat tests read from a request to the fake model server.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace kestrune::testing {

// The system message of an /api/chat request body ("" when it has none).
inline std::string system_text(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("messages") || !j["messages"].is_array()) return {};
  for (const auto& m : j["messages"]) {
    if (m.is_object() && m.value("role", "") == "system") return m.value("content", "");
  }
  return {};
}

}  // namespace kestrune::testing
