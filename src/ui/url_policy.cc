/*
 * Judges a URL by string tests alone, without parsing it: the link and the source check each
 * accept a few forms and share the helpers for schemes and control characters.
 */
#include "ui/url_policy.h"

namespace kestrune::ui {
namespace {

// The unsigned type matters: as signed char, UTF-8 bytes from 0x80 up would be negative and count
// as below 0x21.
bool has_control_or_space(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x21 || c == 0x7f) return true;
  }
  return false;
}

// A path without a scheme: no ':' before the first '/', '?' or '#'.
bool is_schemeless(std::string_view s) {
  // The first delimiter decides: "a/b:c" passes because '/' comes before ':', while "x:y" fails.
  for (char c : s) {
    if (c == '/' || c == '?' || c == '#') return true;
    if (c == ':') return false;
  }
  return true;
}

}  // namespace

bool starts_with_ignore_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_remote_url(std::string_view url) {
  return starts_with_ignore_case(url, "http://") || starts_with_ignore_case(url, "https://");
}

bool is_safe_link_url(std::string_view url) {
  if (url.empty() || has_control_or_space(url)) return false;
  if (is_remote_url(url)) return true;
  if (url[0] == '#') return true;
  // A lone "/" passes, but "//host" and "/\host" do not, since browsers read a backslash there as
  // a slash and would go to another host.
  return url[0] == '/' && (url.size() == 1 || (url[1] != '/' && url[1] != '\\'));
}

bool is_safe_source_url(std::string_view url) {
  if (url.empty()) return false;
  if (starts_with_ignore_case(url, "data:image/")) return true;  // an image cannot run script
  if (has_control_or_space(url)) return false;
  if (is_remote_url(url) || starts_with_ignore_case(url, "blob:")) return true;
  if (url.size() >= 2 && (url[0] == '/' || url[0] == '\\') && (url[1] == '/' || url[1] == '\\')) return false;
  return is_schemeless(url);
}

}  // namespace kestrune::ui
