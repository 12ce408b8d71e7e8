// The boot page as built: its content security policy allows nothing remote
// and no inline script, it carries the splash and the scripts the page needs;
// and its code-editor script, run in a real engine (headless Chromium).
#include "fixtures/temp_dir.h"
#include "ui/browser_host.h"
#include "window/webview_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a test that reads one has
// to check for emptiness itself, as the first test does for index.html.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path built_assets() { return KESTRUNE_BUILT_ASSETS; }

// Takes the text between the key and the next double quote; the policy's own keywords use single
// quotes, so they do not end it early. The key has to match to the letter, attribute order
// included. Without a match the result is empty, which the caller asserts against.
std::string content_security_policy(const std::string& page) {
  const std::string key = "http-equiv=\"Content-Security-Policy\" content=\"";
  auto at = page.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return page.substr(at, page.find('"', at) - at);
}

TEST(BootPage, PolicyAllowsNothingRemoteAndNoInlineScript) {
  const std::string page = read(built_assets() / "index.html");
  ASSERT_FALSE(page.empty()) << "the boot page was not built";
  const std::string csp = content_security_policy(page);
  ASSERT_FALSE(csp.empty());
  // "http:" is not contained in "https:", so each scheme needs its own entry. The "*" also finds
  // wildcard hosts.
  for (const char* word : {"http:", "https:", "*", "'unsafe-eval'", "ws:"}) {
    EXPECT_EQ(csp.find(word), std::string::npos) << word << " in " << csp;
  }
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
  // The semicolon is part of the check: 'self' has to be the last source, so "script-src 'self'
  // 'unsafe-inline';" would not match.
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos) << csp;  // no inline script
  // Only a tag without attributes matches, so the scripts loaded through src pass.
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "inline script in the boot page";
  EXPECT_EQ(csp, window::kContentSecurityPolicy) << "the header the scheme sends and the meta element differ";
}

TEST(BootPage, CarriesTheSplashTheStylesheetsAndTheScripts) {
  const std::string page = read(built_assets() / "index.html");
  for (const char* part : {"KESTRUNE", "Initializing System", "Version 1.0.0 LTS", "id=\"kestrune-root\"",
                           "/assets/main.css", "/assets/tailwind.css", "/assets/prism/prism-tomorrow.min.css",
                           "/assets/prism/prism-bundle.min.js", "/assets/code-editor.js", "/assets/ui/runtime.js",
                           "/assets/material-icons/material-icons.css", "rel=\"icon\" href=\"/assets/kestrune.png\""}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // A path named in the page does not prove that the file was built. file_size throws for a
  // missing file, which also fails the test; the comparison catches empty ones.
  for (const char* file : {"main.css", "tailwind.css", "prism/prism-tomorrow.min.css", "prism/prism-bundle.min.js",
                           "code-editor.js", "ui/runtime.js", "material-icons/material-icons.css",
                           "material-icons/material-icons.woff2", "kestrune.png", "avatar.svg"}) {
    EXPECT_GT(fs::file_size(built_assets() / file), 0u) << file;
  }
  // Utility classes of our sources made it into the stylesheet.
  const std::string tailwind = read(built_assets() / "tailwind.css");
  // CSS escapes brackets, # and the dot in class names, and C++ doubles each backslash: the class
  // bg-[#f1f5f9] stands in the stylesheet as .bg-\[\#f1f5f9\].
  for (const char* klass : {".animate-pulse", ".w-16", ".bg-\\[\\#f1f5f9\\]", ".tracking-\\[0\\.3em\\]"}) {
    EXPECT_NE(tailwind.find(klass), std::string::npos) << klass;
  }
}

// Builds three editors from the same parts, of which only "synced" carries all three class names.
// The other two show that the script leaves alone a textarea outside such a box, and a box whose
// view lacks its class.
TEST(CodeEditorScript, KeepsTheViewOfACodeEditorScrolledAndTypedWithIt) {
  ui::testing::BrowserHost b;
  if (!b.ok()) GTEST_SKIP() << "Chromium unavailable: " << b.skip_reason();
  // The trailing 1 makes the evaluation end in a plain number, whatever the script's last
  // statement yields.
  b.js(read(testing::source_dir() / "assets/code-editor.js") + "; 1");
  b.js(R"((function () {
    var root = document.getElementById('kestrune-root');
    function editor(id, boxClass, inputClass, viewClass) {
      var box = document.createElement('div');
      box.className = boxClass;
      var t = document.createElement('textarea');
      t.id = id; t.className = inputClass; t.style.cssText = 'width:100px;height:40px;white-space:pre;overflow:scroll';
      t.value = Array(60).join('a long line of text that overflows\n');
      var s = document.createElement('pre');
      s.id = id + '-copy'; s.className = viewClass;
      s.style.cssText = 'width:100px;height:40px;overflow:scroll;white-space:pre;margin:0';
      var c = document.createElement('code');
      c.id = id + '-code'; c.setAttribute('data-tail', '\n');
      c.textContent = t.value + '\n';
      s.appendChild(c);
      box.appendChild(t); box.appendChild(s); root.appendChild(box);
    }
    editor('synced', 'code-layers', 'code-layer-input', 'code-layer-view');
    editor('plain', 'other', 'other', 'other');
    editor('no-view', 'code-layers', 'code-layer-input', 'other');
    ['synced', 'plain', 'no-view'].forEach(function (id) {
      var t = document.getElementById(id);
      t.value = t.value + 'typed ' + id; t.dispatchEvent(new Event('input', { bubbles: true }));
      t.scrollTop = 120; t.scrollLeft = 30;
    });
    return 1;
  })())");
  // A browser fires the scroll event with a later frame, not during the assignment to scrollTop,
  // so the copies can be compared only after the page has moved on.
  b.command({{"cmd", "settle"}});
  b.command({{"cmd", "settle"}});
  struct Case {
    const char* id;
    bool follows;
  };
  for (const Case c : {Case{"synced", true}, Case{"plain", false}, Case{"no-view", false}}) {
    const std::string id = c.id;
    // The copies start at 0 and the textareas were scrolled to 120. Any positive value counts as
    // following; the exact offset is not compared.
    EXPECT_EQ(b.js("document.getElementById('" + id + "-copy').scrollTop").get<int>() > 0, c.follows) << id;
    // The typed words went into the textarea alone, so they reach the copy only through the
    // script. The final newline is the one given in data-tail: "typed synced" has to end the copy
    // as "typed synced\n".
    EXPECT_EQ(
        b.js("document.getElementById('" + id + "-code').textContent.endsWith('typed " + id + "\\n')").get<bool>(),
        c.follows)
        << id;
  }
  // The incomplete editors must be passed over without a script error too.
  EXPECT_TRUE(b.page_errors().empty());
}

}  // namespace
}  // namespace kestrune
