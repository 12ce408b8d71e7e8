// What the web-view host holds its page to, apart from GTK: the one page it
// shows, that page's content security policy (nothing remote, no inline
// script), the bridge through which only that page's top frame can talk to
// the host (every message carries a per-run secret that a user script gives
// to that frame alone), and which links go to the system's browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::window {

inline constexpr std::string_view kBootUri = "app://kestrune/";
// Also the boot page's meta element; sent as a header too, so it holds before
// the first byte is parsed.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self'; connect-src 'none'; media-src 'self' data: blob:; frame-src app-frame:; child-src 'none'; "
    "worker-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
// The policy of a chart frame: its own inline scripts and styles run, and it
// reaches nothing (no fetch, no remote picture, no frame, no form).
inline constexpr std::string_view kFrameContentSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; "
    "font-src data:; connect-src 'none'; media-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";
// The most frame documents held for their first load; older ones are dropped.
inline constexpr size_t kMaxPendingFrames = 64;

// The bridge script's note that the boot page has painted (kept by the host).
inline constexpr std::string_view kBootPaintedMessage = R"({"t":"boot_painted"})";

// The page's note that a key press reached it (its keydown ran): the host holds
// pointer presses back until the page has seen every key pressed before them.
inline constexpr std::string_view kKeySeenMessage = R"({"t":"key_seen"})";

// The boot page itself ("app://kestrune/" or ".../index.html").
bool is_boot_uri(std::string_view uri);
// "app-frame://{token}/": a frame document's single-use address.
std::string frame_uri(std::string_view token);
// The token of such an address, or nothing.
std::optional<std::string> frame_token(std::string_view uri);
// Anything served by our scheme.
bool is_app_uri(std::string_view uri);
// http:// and https:// only: what the system's browser may be asked to open.
bool is_web_url(std::string_view url);

// 128 random bits as hex.
std::string random_token();
// The message without its leading secret, or nothing when it does not carry it.
std::optional<std::string> strip_bridge_secret(std::string_view message, std::string_view token);
// The user script for the top frame: `window.__kestrunePost(text)` posts the
// secret and the text to the bridge; it is bound (its source, with the secret,
// cannot be read back) and cannot be replaced. It also reports the first
// paint. With `probe_ids` the page's typing probe is on: it reports each
// key's time to the next frame and the boxes of the elements with those test
// ids (the typing benchmark reads them).
std::string bridge_script(std::string_view token, const std::vector<std::string>& probe_ids = {});
// A message of the typing probe: logged by the host, never given to the runtime.
bool is_probe_message(std::string_view message);

}  // namespace kestrune::window
