// Standard Base64 with padding, as the model server takes image bytes.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::llm {

std::string base64_encode(std::string_view bytes);

}  // namespace kestrune::llm
