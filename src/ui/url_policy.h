// Which URLs may reach the page. Links: http(s) and app-internal paths
// ("/x", "#x"); never javascript:, data: or protocol-relative "//host".
// Sources (img src): the same plus data:image/ and blob: URLs and relative
// asset paths. Leading and embedded control characters are refused, as
// browsers strip them before reading the scheme.
#pragma once

#include <string_view>

namespace kestrune::ui {

// Chart frame documents: the scheme the host serves them under, and the
// start of every frame address.
inline constexpr char kFrameScheme[] = "app-frame";
inline constexpr std::string_view kFramePrefix = "app-frame://";

bool is_safe_link_url(std::string_view url);
bool is_safe_source_url(std::string_view url);
// ASCII case-insensitive prefix test (`prefix` in lower case).
bool starts_with_ignore_case(std::string_view s, std::string_view prefix);
// http:// or https:// (remote resources; the sanitizer drops remote images).
bool is_remote_url(std::string_view url);

}  // namespace kestrune::ui
