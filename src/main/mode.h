// The mode switch of the program entry: the command line alone decides
// between the command-line shell and the desktop window.
#pragma once

#include <string>
#include <vector>

namespace kestrune::app {

enum class Mode { kShell, kDesktop };

// Shell when a first argument exists and is empty, exactly "--info", exactly
// "info", or does not begin with '-'. Case-sensitive, byte for byte.
Mode choose_mode(const std::vector<std::string>& args);

// The argument list in debug form: ["prog", "info"], each text quoted with
// escapes for quotes, backslashes and control characters.
std::string debug_string_list(const std::vector<std::string>& items);

}  // namespace kestrune::app
