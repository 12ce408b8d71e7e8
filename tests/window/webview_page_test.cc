/*
 * Checks the rules that decide which addresses belong to the page, which messages from it are
 * accepted, and what its frames may load. The address checks are plain string predicates run over
 * tables of accepted and near-miss inputs. The message checks share one random token: it prefixes
 * a message, is stripped again on receipt, and is bound into the injected script. The same kind of
 * token names a chart frame, so building an address and parsing it back must agree.
 */
#include "window/webview_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::window {
namespace {

TEST(WebViewPage, OnlyTheBootPageIsThePageAndOnlyWebLinksLeave) {
  struct Case {
    const char* uri;
    bool boot, app, web;
  };
  const Case cases[] = {
      {"app://kestrune/", true, true, false},
      {"app://kestrune/index.html", true, true, false},
      {"app://kestrune/assets/main.css", false, true, false},
      {"app://kestrune", false, false, false},
      {"app://other/", false, false, false},
      {"app://kestrune.evil/", false, false, false},
      {"https://example.org/x", false, false, true},
      {"http://127.0.0.1:8080/", false, false, true},
      {"file:///etc/passwd", false, false, false},
      {"javascript:alert(1)", false, false, false},
      {"about:blank", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_boot_uri(c.uri), c.boot) << c.uri;
    EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
    EXPECT_EQ(is_web_url(c.uri), c.web) << c.uri;
  }
}

TEST(WebViewPage, MessagesWithoutTheRunsSecretAreRefused) {
  const std::string token = random_token();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A second call must give a different value, so the token cannot be a constant.
  EXPECT_NE(token, random_token());

  EXPECT_EQ(strip_bridge_secret(token + R"({"t":"event"})", token), std::optional<std::string>(R"({"t":"event"})"));
  // A message that is only the token is accepted with an empty body, which differs from the empty
  // optional that means refusal.
  EXPECT_EQ(strip_bridge_secret(token, token), std::optional<std::string>(""));
  std::string wrong = token;
  // Changes only the last of the 32 characters, and to another hex digit, so length and alphabet
  // stay valid and the comparison itself has to reject it.
  wrong[31] = wrong[31] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(strip_bridge_secret(wrong + "{}", token));
  EXPECT_FALSE(strip_bridge_secret(R"({"t":"event"})", token));
  EXPECT_FALSE(strip_bridge_secret(token.substr(0, 31), token));
  // Every string starts with the empty string, so a bare prefix test would accept this; an empty
  // secret has to match nothing.
  EXPECT_FALSE(strip_bridge_secret("anything", ""));
}

TEST(WebViewPage, BridgeScriptBindsTheSecretIntoAFixedFunction) {
  const std::string token = random_token();
  const std::string script = bridge_script(token);
  EXPECT_NE(script.find(".bind(null, '" + token + "')"), std::string::npos);
  EXPECT_EQ(script.find(token), script.rfind(token));  // once, inside the bound call
  EXPECT_NE(script.find("Object.defineProperty(window, '__kestrunePost'"), std::string::npos);
  EXPECT_NE(script.find("writable: false, configurable: false"), std::string::npos);
  EXPECT_NE(script.find(std::string(kBootPaintedMessage)), std::string::npos);
}

}  // namespace
}  // namespace kestrune::window

namespace kestrune::window {
namespace {

TEST(WebViewPage, ChartFrameAddressesAndTheirPolicy) {
  const std::string token = random_token();
  EXPECT_EQ(frame_uri(token), "app-frame://" + token + "/");
  EXPECT_EQ(frame_token(frame_uri(token)), token);
  EXPECT_EQ(frame_token("app-frame://" + token), token);
  // In order: another scheme, a token that is too short, one of 33 characters, an upper-case
  // scheme, and 32 characters that are not lower-case hex.
  for (const std::string& bad :
       std::vector<std::string>{"app://kestrune/", "app-frame://short/", "app-frame://" + token + "x/",
                                "APP-FRAME://" + token + "/", "app-frame://" + std::string(32, 'G') + "/"}) {
    EXPECT_FALSE(frame_token(bad)) << bad;
  }
  // The boot page may frame only chart frames; a chart frame reaches nothing.
  EXPECT_NE(std::string_view(kContentSecurityPolicy).find("frame-src app-frame:;"), std::string_view::npos);
  const std::string_view frame = kFrameContentSecurityPolicy;
  for (const char* word : {"default-src 'none'", "connect-src 'none'", "script-src 'unsafe-inline';",
                           "form-action 'none'", "img-src data: blob:;"}) {
    EXPECT_NE(frame.find(word), std::string_view::npos) << word;
  }
  // These are substring searches, so "http" rules out https sources too, and "*" rules out
  // wildcards inside host patterns.
  for (const char* word : {"http", "'self'", "*", "'unsafe-eval'"})
    EXPECT_EQ(frame.find(word), std::string_view::npos) << word;
}

}  // namespace
}  // namespace kestrune::window
