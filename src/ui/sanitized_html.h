// SanitizedHtml: markup that is safe to insert into the page as it is. Only
// the markdown renderer and the HTML/SVG sanitizer (ui/sanitize.h) can make
// one, so holding a SanitizedHtml proves the text went through them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kestrune::ui {

class SanitizedHtml {
 public:
  SanitizedHtml() = default;
  const std::string& html() const { return html_; }
  friend bool operator==(const SanitizedHtml&, const SanitizedHtml&) = default;

 private:
  explicit SanitizedHtml(std::string html) : html_(std::move(html)) {}
  friend SanitizedHtml sanitize_html(std::string_view);
  friend SanitizedHtml sanitize_svg(std::string_view);
  friend SanitizedHtml render_markdown(std::string_view);
  std::string html_;
};

}  // namespace kestrune::ui
