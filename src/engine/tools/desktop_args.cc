/*
 * Reads loosely shaped tool arguments: the getters try their keys in the given order and pass over
 * a value of the wrong kind instead of failing on it. A rejected value is not reported; the caller
 * sees the first usable one or nullopt. The request text has a last resort instead, so it has an
 * answer for values that are not objects too.
 */
#include "engine/tools/desktop_args.h"

#include "engine/tools/desktop_text.h"

#include <charconv>
#include <limits>

namespace kestrune::tools::desktop_args {

using desktop_text::utrim;

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<std::string> arg_string(const Json& args, std::initializer_list<std::string_view> keys) {
  if (!args.is_object()) return std::nullopt;
  for (auto key : keys) {
    auto it = args.find(std::string(key));
    if (it == args.end() || !it->is_string()) continue;
    std::string t = utrim(it->get_ref<const std::string&>());
    if (!t.empty()) return t;
  }
  return std::nullopt;
}

namespace {
// The sign is taken off by hand because from_chars refuses a leading "+". The digit test then
// rejects texts such as "--5", "1.5" and "1 2".
std::optional<int64_t> parse_signed(std::string_view t) {
  if (t.empty()) return std::nullopt;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude as unsigned so that the most negative value fits.
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) {
    if (magnitude > max) return std::nullopt;
    return static_cast<int64_t>(magnitude);
  }
  // -9223372036854775808 has the magnitude max + 1, which int64_t cannot hold as a positive
  // number, so it is answered directly and not by negation.
  if (magnitude > max + 1) return std::nullopt;
  if (magnitude == max + 1) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}
}  // namespace

std::optional<int64_t> arg_i64(const Json& args, std::initializer_list<std::string_view> keys) {
  if (!args.is_object()) return std::nullopt;
  for (auto key : keys) {
    auto it = args.find(std::string(key));
    if (it == args.end()) continue;
    // is_number_integer() is true for unsigned values as well, so this test has to come first.
    // 9223372036854775808 is one too large, and the search moves on to the next key.
    if (it->is_number_unsigned()) {
      const auto v = it->get<uint64_t>();
      if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(v);
      continue;
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_string()) {
      if (auto v = parse_signed(utrim(it->get_ref<const std::string&>()))) return v;
    }
  }
  return std::nullopt;
}

std::string request_text(const Json& args) {
  if (args.is_object()) {
    if (auto it = args.find("input"); it != args.end()) {
      // "input" wins whatever its kind: null gives the text "null", and an empty string is
      // returned as it is.
      return it->is_string() ? it->get<std::string>() : compact(*it);
    }
    for (const char* key : {"query", "url", "app"}) {
      auto it = args.find(key);
      if (it != args.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return compact(args);
}

}  // namespace kestrune::tools::desktop_args
