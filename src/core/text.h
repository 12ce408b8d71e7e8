// Small text helpers shared across areas. White space here is ASCII white
// space; Unicode-aware trimming lives with the code that needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

std::string_view trim_view(std::string_view s);
std::string trim(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::vector<std::string> split(std::string_view s, char sep);
bool is_blank(std::string_view s);
// A signed decimal within 64 bits: an optional '+' or '-', then digits only
// (no white space, no other character); anything else is nothing.
std::optional<int64_t> parse_i64_strict(std::string_view text);
// Substring search; long texts use a skipping search.
bool contains(std::string_view haystack, std::string_view needle);
// Lines as a text reader sees them: split at LF, a CR before the LF dropped,
// no empty line after a final LF.
std::vector<std::string_view> text_lines(std::string_view s);
// Every occurrence of `from` (not empty) replaced by `to`, left to right.
void replace_all(std::string& text, std::string_view from, std::string_view to);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// How deep JSON read from outside text (model replies, tool arguments, stored
// records) may nest. The JSON library copies, compares and writes values
// recursively, so a reply nested a million levels deep would overflow the
// stack; deeper text is read as invalid JSON instead.
inline constexpr size_t kMaxJsonNesting = 128;
// True when the arrays and objects of a JSON text (brackets inside strings do
// not count) nest deeper than `max_depth`. The text need not be valid JSON.
bool json_nesting_exceeds(std::string_view text, size_t max_depth = kMaxJsonNesting);

}  // namespace kestrune
