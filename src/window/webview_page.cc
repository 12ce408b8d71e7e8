/*
 * Sorts addresses by prefix, and builds and checks the tokens and script that tie the page to its
 * host. The script puts the token in front of each text it posts, and strip_bridge_secret compares
 * and removes that same prefix, so the caller must pass one token to both. Nothing is kept here
 * between calls; frame_token undoes frame_uri for a token of random_token's shape.
 */
#include "window/webview_page.h"

#include "ui/url_policy.h"

#include <nlohmann/json.hpp>

#include <random>

namespace kestrune::window {

bool is_boot_uri(std::string_view uri) { return uri == kBootUri || uri == "app://kestrune/index.html"; }

bool is_app_uri(std::string_view uri) { return uri.substr(0, kBootUri.size()) == kBootUri; }

bool is_web_url(std::string_view url) { return url.substr(0, 7) == "http://" || url.substr(0, 8) == "https://"; }

std::string random_token() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The modulus divides a 32-bit range evenly, so no digit is favoured.
  for (int i = 0; i < 32; ++i) out += kHex[rd() % 16];
  return out;
}

std::optional<std::string> strip_bridge_secret(std::string_view message, std::string_view token) {
  // An empty token would match any message, so it is refused; the length test keeps the loop from
  // reading past the message.
  if (token.empty() || message.size() < token.size()) return std::nullopt;
  unsigned diff = 0;  // the same time for every wrong secret
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned>(message[i] ^ token[i]);
  if (diff != 0) return std::nullopt;
  return std::string(message.substr(token.size()));
}

bool is_probe_message(std::string_view message) { return message.starts_with(R"({"t":"probe")"); }

std::string bridge_script(std::string_view token, const std::vector<std::string>& probe_ids) {
  const std::string t(token);  // hex only: safe inside the quotes
  const std::string painted(kBootPaintedMessage);
  std::string probe;
  if (!probe_ids.empty()) {
    // Dumped as JSON, the ids become a quoted and escaped array literal that the script can hold
    // directly.
    probe = "  Object.defineProperty(window, '__kestruneProbe', { value: Object.freeze(" +
            nlohmann::json(probe_ids).dump() + "), writable: false, configurable: false });\n";
  }
  return "(function () {\n"
         "  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge;\n"
         "  if (!h) return;\n"
         "  var post = function (t, text) { h.postMessage(t + String(text)); }.bind(null, '" +
         t +
         "');\n"
         "  Object.defineProperty(window, '__kestrunePost', { value: post, writable: false, configurable: false });\n" +
         probe +
         "  document.addEventListener('DOMContentLoaded', function () {\n"
         "    requestAnimationFrame(function () { setTimeout(function () { post('" +
         painted +
         "'); }, 0); });\n"
         "  });\n"
         "})();\n";
}

}  // namespace kestrune::window

namespace kestrune::window {

std::string frame_uri(std::string_view token) { return std::string(ui::kFramePrefix) + std::string(token) + "/"; }

std::optional<std::string> frame_token(std::string_view uri) {
  constexpr std::string_view prefix = ui::kFramePrefix;
  if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  const size_t end = rest.find('/');
  // Without a slash, end is npos and the whole rest is taken as the token; whatever follows a
  // slash is ignored.
  std::string_view token = rest.substr(0, end);
  if (token.size() != 32 || token.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
  return std::string(token);
}

}  // namespace kestrune::window
