// Small operations under the desktop tool's actions: file-search tokens and
// scoring, key tokens and key names, pointer coordinates, scroll defaults,
// the text to type, and reading an element script's JSON answer.
#pragma once

#include "platform/keys.h"
#include "tools/common/tool_error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune::tools {

using Json = nlohmann::ordered_json;

// File search ----------------------------------------------------------------
// Splits the (trimmed, lower-cased) query at blanks and , . / : ; ? \ and keeps
// pieces of at least 3 bytes that are not stop words. May be empty.
std::vector<std::string> find_files_query_tokens(std::string_view query);

struct FileCandidate {
  std::filesystem::path path;
  int32_t score = 0;
};
// One line of the file listing under root; nothing when it scores below 1.
std::optional<FileCandidate> score_file_line(const std::filesystem::path& root, std::string_view line,
                                             std::string_view lowered_query, const std::vector<std::string>& tokens);
// Highest score first, ties by path bytes; equal neighbours dropped; at most `limit`.
std::vector<FileCandidate> rank_file_candidates(std::vector<FileCandidate> candidates, size_t limit = 20);

// Keys -----------------------------------------------------------------------
std::vector<std::string> split_key_text(std::string_view text);
std::vector<std::string> json_string_items(const Json& array);
std::optional<platform::Key> parse_key_token(std::string_view token);
// parse_key_token, or "Unsupported key token '{}'.".
std::variant<platform::Key, ToolRuntimeError> check_key_token(std::string_view token);
// "keys" array, else "key"/"shortcut"/"combo", else a leading "press "/"hotkey "... in "input".
std::vector<std::string> key_tokens(const Json& args);

// Pointer and scroll ---------------------------------------------------------
struct Point {
  int32_t x = 0;
  int32_t y = 0;
};
// x/left and y/top, else a "coords" array of two integers. Values that do not
// fit a 32-bit screen coordinate count as missing.
std::optional<Point> pointer_coordinates(const Json& args);
// -3 when the direction (or the request text) says "up", otherwise 3.
int64_t default_scroll_amount(std::optional<int64_t> amount, const Json& args);
std::string default_scroll_axis(std::optional<std::string> axis);
bool is_horizontal_axis(std::string_view axis_text);

// Typing ---------------------------------------------------------------------
// "text"/"value"/"content", else the rest of a leading "type "/"enter text "/
// "input text " in "input".
std::optional<std::string> text_to_type(const Json& args);

// Whether a type_text call names the element to type into. Only then does it
// go through the element search; a plain "type hello" types on the keyboard.
bool type_text_names_element(const Json& args);
// For "type hello into the search box" the text is "hello": the part before
// the marker that named the element.
std::optional<std::string> text_before_element_marker(const Json& args, const std::string& text);

// An element script's answer as JSON; text that is not JSON is an empty object.
Json parse_uia_answer(std::string_view text);

}  // namespace kestrune::tools
