/*
 * Resolves the user's folders from environment variables first, then from the password database or
 * the user-dirs file. The lookups share one reader that rejects unusable variables, and the cache
 * and download lookups build on the home folder when their own variable gives nothing. Nothing is
 * cached, so each call sees the current environment, and no folder is created or checked for
 * existence.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace kestrune::platform {

namespace fs = std::filesystem;

namespace {

// Unset, empty and relative values all give nullopt, so callers need a single fallback path.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// One value of user-dirs.dirs: a double-quoted text that is "$HOME" followed
// by a relative part, or an absolute path; backslash escapes one character.
std::optional<fs::path> parse_user_dir_value(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  // The size test comes first: a lone quote would otherwise count as both the opening and the
  // closing one.
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::nullopt;
  v = v.substr(1, v.size() - 2);
  std::string text;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    text += v[i];
  }
  constexpr std::string_view kHome = "$HOME";
  // The character after $HOME must be a slash or the end, so "$HOMEX/a" is not expanded and ends
  // up rejected below.
  if (text.rfind(kHome, 0) == 0 && (text.size() == kHome.size() || text[kHome.size()] == '/')) {
    const fs::path home = home_dir();
    if (home.empty()) return std::nullopt;
    // Leading slashes have to go, because joining a path with an absolute one discards the left
    // side. With home /home/user, "$HOME/Downloads" becomes /home/user/Downloads.
    std::string rest = text.substr(kHome.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return rest.empty() ? home : home / rest;
  }
  if (!text.empty() && text.front() == '/') return fs::path(text);
  return std::nullopt;
}

}  // namespace

fs::path home_dir() {
  if (auto h = absolute_env("HOME")) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

// With no home folder known, the system's temporary folder is used instead.
fs::path user_cache_dir() {
  if (auto c = absolute_env("XDG_CACHE_HOME")) return *c;
  const fs::path home = home_dir();
  return home.empty() ? fs::temp_directory_path() : home / ".cache";
}

std::optional<fs::path> user_runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

std::optional<fs::path> xdg_download_dir() {
  fs::path config;
  if (auto c = absolute_env("XDG_CONFIG_HOME")) {
    config = *c;
  } else {
    const fs::path home = home_dir();
    if (home.empty()) return std::nullopt;
    config = home / ".config";
  }
  // A missing file needs no check: the first getline fails and the result is nullopt.
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // The key must start the line after blanks, so a line commented out with # is skipped. The
    // first match decides, even when its value cannot be parsed.
    if (l.rfind(kKey, 0) != 0) continue;
    return parse_user_dir_value(l.substr(kKey.size()));
  }
  return std::nullopt;
}

}  // namespace kestrune::platform
