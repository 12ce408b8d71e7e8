/*
 * Turns the loosely shaped arguments of a desktop tool call into values that its actions can use.
 * File search splits a lower-cased query into tokens, scores each listed line against them and
 * ranks what scored. Key input is split into tokens first, and each token is then resolved to a
 * named key or a single character. For typing, the text is read first and the words naming an
 * element are cut off afterwards, by the same marker search that decides whether an element was
 * named. No state is kept between calls.
 */
#include "tools/desktop/desktop_helpers.h"

#include "core/text.h"
#include "tools/desktop/desktop_args.h"
#include "tools/desktop/desktop_text.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kestrune::tools {

namespace {

using desktop_args::arg_string;
using desktop_text::contains;
using desktop_text::starts_with;
using desktop_text::ulower;
using desktop_text::utrim;
using platform::Key;
using platform::NamedKey;

// Compared exactly with pieces of an already lower-cased query, so entries must be lower case. An
// entry under 3 bytes would have no effect, because the length check drops such pieces first.
constexpr std::string_view kStopWords[] = {"the", "find", "path", "file", "files", "computer"};

bool is_query_separator(char c) {
  return c == ' ' || c == ',' || c == '.' || c == '/' || c == ':' || c == ';' || c == '?' || c == '\\';
}

// Tokens must be lower case: parse_key_token lower-cases its input and then compares it exactly
// with each row.
struct NamedKeyRow {
  std::string_view token;
  NamedKey key;
};
// clang-format off
constexpr NamedKeyRow kKeyNames[] = {
    {"ctrl", NamedKey::Control},   {"control", NamedKey::Control},  {"alt", NamedKey::Alt},
    {"option", NamedKey::Alt},     {"shift", NamedKey::Shift},      {"win", NamedKey::Meta},
    {"cmd", NamedKey::Meta},       {"meta", NamedKey::Meta},        {"super", NamedKey::Meta},
    {"windows", NamedKey::Meta},   {"command", NamedKey::Meta},     {"enter", NamedKey::Enter},
    {"return", NamedKey::Enter},   {"tab", NamedKey::Tab},          {"esc", NamedKey::Escape},
    {"escape", NamedKey::Escape},  {"del", NamedKey::Delete},       {"delete", NamedKey::Delete},
    {"backspace", NamedKey::Backspace}, {"space", NamedKey::Space}, {"up", NamedKey::Up},
    {"down", NamedKey::Down},      {"left", NamedKey::Left},        {"right", NamedKey::Right},
    {"home", NamedKey::Home},      {"end", NamedKey::End},          {"pageup", NamedKey::PageUp},
    {"page_up", NamedKey::PageUp}, {"pagedown", NamedKey::PageDown}, {"page_down", NamedKey::PageDown},
    {"f1", NamedKey::F1},   {"f2", NamedKey::F2},   {"f3", NamedKey::F3},   {"f4", NamedKey::F4},
    {"f5", NamedKey::F5},   {"f6", NamedKey::F6},   {"f7", NamedKey::F7},   {"f8", NamedKey::F8},
    {"f9", NamedKey::F9},   {"f10", NamedKey::F10}, {"f11", NamedKey::F11}, {"f12", NamedKey::F12},
};
// clang-format on

// Decodes one UTF-8 character; false when s is not exactly one.
bool single_code_point(std::string_view s, char32_t& out) {
  if (s.empty()) return false;
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The lead byte alone gives the length, and 0 marks a byte that cannot start a character.
  // Requiring the whole string to have that length is what rejects longer tokens such as "ab".
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || s.size() != len) return false;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29 =
    // 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return true;
}

bool fits_i32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Matches on a lower-cased copy but cuts the rest from s itself, so the caller gets the original
// case back. The rest is not trimmed.
std::optional<std::string> rest_after_phrase(const std::string& s, std::initializer_list<std::string_view> phrases) {
  const std::string l = ascii_lower(s);
  for (auto p : phrases) {
    if (starts_with(l, p)) return s.substr(p.size());
  }
  return std::nullopt;
}

// Words that make " in ..." name a control rather than a place.
constexpr std::string_view kControlWords[] = {
    "box",   "field", "input", "edit", "bar",      "palette",   "button", "checkbox", "check box", "toggle",  "switch",
    "radio", "tab",   "link",  "menu", "dropdown", "drop-down", "item",   "section",  "control",   "element", "editor",
};

struct Marker {
  // Byte offset that also holds in the original text, since ASCII lower-casing changes no lengths.
  size_t at;
  size_t length;
};
// The marker of a free-text request that names the element to type into.
std::optional<Marker> element_marker(std::string_view text) {
  const std::string l = ascii_lower(text);
  // After "into" a non-blank rest is enough to count as an element, whatever it says.
  for (std::string_view m : {" into the ", " into "}) {
    const auto at = l.find(m);
    if (at != std::string::npos && !utrim(std::string_view(text).substr(at + m.size())).empty())
      return Marker{at, m.size()};
  }
  // "in" is common in ordinary text, so it counts only when a control word follows. "type hello in
  // the search box" gives at = 10, while "type hello in the morning" gives no marker.
  for (std::string_view m : {" in the ", " in "}) {
    const auto at = l.find(m);
    if (at == std::string::npos) continue;
    const std::string rest = utrim(std::string_view(l).substr(at + m.size()));
    for (auto w : kControlWords) {
      if (contains(rest, w)) return Marker{at, m.size()};
    }
  }
  return std::nullopt;
}

}  // namespace

// The query must arrive lower-cased, or "The" would slip past the stop words. "find the
// config.json" yields "config" and "json".
std::vector<std::string> find_files_query_tokens(std::string_view query) {
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the last byte, so the end of the query closes the final piece just as a
  // separator would.
  for (size_t i = 0; i <= query.size(); ++i) {
    if (i < query.size() && !is_query_separator(query[i])) continue;
    std::string piece = utrim(query.substr(start, i - start));
    start = i + 1;
    if (piece.size() < 3) continue;
    if (std::find(std::begin(kStopWords), std::end(kStopWords), piece) != std::end(kStopWords)) continue;
    out.push_back(std::move(piece));
  }
  return out;
}

std::optional<FileCandidate> score_file_line(const std::filesystem::path& root, std::string_view line,
                                             std::string_view lowered_query, const std::vector<std::string>& tokens) {
  const std::string trimmed = utrim(line);
  if (trimmed.empty()) return std::nullopt;
  // If the line holds an absolute path, operator/ drops root and keeps the line's own path.
  FileCandidate c{root / trimmed, 0};
  const std::string full = ulower(utf8_lossy(c.path.string()));
  const std::string name = c.path.has_filename() ? ulower(utf8_lossy(c.path.filename().string())) : std::string();
  int64_t score = 0;
  // Points add up. For the query "config.json" with tokens "config" and "json", the line
  // "src/config.json" gets 200 for the full name and 30 + 10 for each token, 280 before the
  // location bonuses.
  if (name == lowered_query) score += 200;
  for (const auto& token : tokens) {
    if (name == token) score += 80;
    if (contains(name, token)) score += 30;
    if (contains(full, token)) score += 10;
  }
  // The location bonuses need no token hit, so a path under kestrune/src stays a candidate on
  // these 40 points alone. Both slash styles are tested because the path keeps the separators it
  // was given.
  if (contains(full, "\\kestrune\\src\\") || contains(full, "/kestrune/src/")) score += 40;
  if (contains(full, "\\desktop\\") || contains(full, "/desktop/")) score += 5;
  if (score < 1) return std::nullopt;
  c.score = static_cast<int32_t>(std::min<int64_t>(score, std::numeric_limits<int32_t>::max()));
  return c;
}

std::vector<FileCandidate> rank_file_candidates(std::vector<FileCandidate> candidates, size_t limit) {
  // The path tie-break makes the order independent of the input order and puts equal paths with
  // equal scores side by side, which the duplicate check below relies on.
  std::sort(candidates.begin(), candidates.end(), [](const FileCandidate& a, const FileCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.path.string() < b.path.string();
  });
  std::vector<FileCandidate> out;
  for (auto& c : candidates) {
    // Compares with the last kept entry rather than the previous candidate, whose path may already
    // have been moved out.
    if (!out.empty() && out.back().path == c.path) continue;
    out.push_back(std::move(c));
    if (out.size() == limit) break;
  }
  return out;
}

// "ctrl+shift+p" becomes "ctrl", "shift", "p". Separators are consumed and empty pieces dropped,
// so the space bar has to be written as "space".
std::vector<std::string> split_key_text(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ' && text[i] != '+' && text[i] != ',') continue;
    std::string piece = utrim(text.substr(start, i - start));
    start = i + 1;
    if (!piece.empty()) out.push_back(std::move(piece));
  }
  return out;
}

// Items are trimmed but not split, so "ctrl+c" as one array item stays one token, which
// parse_key_token does not accept.
std::vector<std::string> json_string_items(const Json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& item : array) {
    if (!item.is_string()) continue;
    std::string t = utrim(item.get_ref<const std::string&>());
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Names are tried before single characters. The token is lower-cased first, so "A" gives the
// character 'a' with no shift implied.
std::optional<Key> parse_key_token(std::string_view token) {
  const std::string t = ulower(utrim(token));
  if (t.empty()) return std::nullopt;
  for (const auto& row : kKeyNames) {
    if (row.token == t) return Key{row.key, 0};
  }
  char32_t cp = 0;
  if (single_code_point(t, cp)) return Key{std::nullopt, cp};
  return std::nullopt;
}

std::variant<Key, ToolRuntimeError> check_key_token(std::string_view token) {
  if (auto key = parse_key_token(token)) return *key;
  return os_tool_errors::unsupported_key_token(token);
}

std::vector<std::string> key_tokens(const Json& args) {
  if (args.is_object()) {
    if (auto it = args.find("keys"); it != args.end() && it->is_array()) {
      auto tokens = json_string_items(*it);
      // An array without usable strings does not end the search; the text fields below still get
      // their turn.
      if (!tokens.empty()) return tokens;
    }
  }
  if (auto text = arg_string(args, {"key", "shortcut", "combo"})) return split_key_text(*text);
  if (auto input = arg_string(args, {"input"})) {
    if (auto rest = rest_after_phrase(*input, {"press ", "hotkey ", "shortcut ", "key combo ", "combo "}))
      return split_key_text(*rest);
  }
  return {};
}

std::optional<Point> pointer_coordinates(const Json& args) {
  auto x = desktop_args::arg_i64(args, {"x", "left"});
  auto y = desktop_args::arg_i64(args, {"y", "top"});
  if (x && y) {
    // An out-of-range pair ends the lookup here, without trying "coords". A lone x or y, by
    // contrast, is ignored and "coords" is read.
    if (!fits_i32(*x) || !fits_i32(*y)) return std::nullopt;
    return Point{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
  }
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("coords");
  if (it == args.end() || !it->is_array() || it->size() < 2) return std::nullopt;
  const auto& a = (*it)[0];
  const auto& b = (*it)[1];
  auto as_i64 = [](const Json& v) -> std::optional<int64_t> {
    // Must come before the is_number_integer test, which is also true for unsigned values. Without
    // it 18446744073709551615 would convert to -1 and pass as a valid coordinate.
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
  };
  auto ax = as_i64(a);
  auto ay = as_i64(b);
  if (!ax || !ay || !fits_i32(*ax) || !fits_i32(*ay)) return std::nullopt;
  return Point{static_cast<int32_t>(*ax), static_cast<int32_t>(*ay)};
}

int64_t default_scroll_amount(std::optional<int64_t> amount, const Json& args) {
  // A given amount passes unchanged, zero included; the direction is consulted only without one.
  if (amount) return *amount;
  std::string direction = arg_string(args, {"direction"}).value_or(desktop_args::request_text(args));
  return contains(ulower(direction), "up") ? -3 : 3;
}

std::string default_scroll_axis(std::optional<std::string> axis) { return axis.value_or("vertical"); }

bool is_horizontal_axis(std::string_view axis_text) {
  const std::string l = ulower(axis_text);
  return l == "x" || l == "horizontal";
}

// The result may still contain the element: "type hello into the search box" gives "hello into the
// search box", which text_before_element_marker reduces to "hello".
std::optional<std::string> text_to_type(const Json& args) {
  if (auto t = arg_string(args, {"text", "value", "content"})) return t;
  if (auto input = arg_string(args, {"input"})) {
    if (auto rest = rest_after_phrase(*input, {"type ", "enter text ", "input text "})) {
      std::string t = utrim(*rest);
      if (!t.empty()) return t;
    }
  }
  return std::nullopt;
}

bool type_text_names_element(const Json& args) {
  if (arg_string(args, {"selector", "name", "automation_id", "automationid", "class_name", "classname", "control_type",
                        "controltype", "target"}))
    return true;
  auto input = arg_string(args, {"input"});
  return input && element_marker(*input).has_value();
}

std::optional<std::string> text_before_element_marker(const Json& args, const std::string& text) {
  // Text from an explicit field is typed in full, even if it contains " into ". These names must
  // match the ones text_to_type reads, or literal text would be cut.
  if (arg_string(args, {"text", "value", "content"})) return text;
  auto marker = element_marker(text);
  if (!marker) return text;
  std::string before = utrim(std::string_view(text).substr(0, marker->at));
  if (before.empty()) return std::nullopt;
  return before;
}

Json parse_uia_answer(std::string_view text) {
  // The false argument turns off exceptions, so a parse error yields a discarded value. Valid JSON
  // of another kind, such as an array, is returned as it is, so callers cannot assume an object.
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return Json::object();
  return v;
}

}  // namespace kestrune::tools
