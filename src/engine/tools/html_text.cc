/*
 * Turns HTML fragments into plain text by pattern replacement, without building a document tree.
 * html_to_text is the full path, and a page title is passed through it as well. strip_tags does
 * the tag step alone, so script bodies, entities and white space stay in its result.
 */
#include "engine/tools/html_text.h"

#include "engine/tools/unicode_text.h"

#include <re2/re2.h>

namespace kestrune::tools {

namespace {

const RE2& script_re() {
  // (?s) lets the dot cross line breaks, and the lazy match stops at the first closing tag, so
  // text between two scripts survives.
  static const RE2 re("(?is)<script[^>]*>.*?</script>");
  return re;
}
const RE2& style_re() {
  static const RE2 re("(?is)<style[^>]*>.*?</style>");
  return re;
}
const RE2& comment_re() {
  static const RE2 re("(?is)<!--.*?-->");
  return re;
}
const RE2& tag_re() {
  static const RE2 re("(?is)<[^>]+>");
  return re;
}
const RE2& title_re() {
  static const RE2 re("(?is)<title[^>]*>(.*?)</title>");
  return re;
}

// The searched text must not be empty, or pos would stop advancing. Inserted text is not searched
// again within the same call.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  s = std::move(out);
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string s(text);
  replace_all(s, "&amp;", "&");
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&#39;", "'");
  replace_all(s, "&nbsp;", " ");
  return s;
}

std::string strip_tags(std::string_view html) {
  std::string s(html);
  RE2::GlobalReplace(&s, tag_re(), " ");
  return s;
}

std::string html_to_text(std::string_view html) {
  std::string s(html);
  // Cheap tests first: most fragments (titles, snippets) hold none of these.
  if (s.find('<') != std::string::npos) {
    // Order matters: the tag pattern alone would leave script and style bodies as text, and would
    // end a comment at its first ">".
    RE2::GlobalReplace(&s, script_re(), " ");
    RE2::GlobalReplace(&s, style_re(), " ");
    RE2::GlobalReplace(&s, comment_re(), " ");
    RE2::GlobalReplace(&s, tag_re(), " ");
  }
  // Entities come after the tags, so "&lt;b&gt;" keeps its angle brackets as visible text and is
  // not removed as a tag.
  if (s.find('&') != std::string::npos) s = decode_html_entities(s);
  return collapse_white_space(trim_unicode_view(s));
}

std::optional<std::string> extract_title(std::string_view html) {
  re2::StringPiece group;
  // The group points into html, so nothing is copied until the title is cleaned.
  if (!RE2::PartialMatch(re2::StringPiece(html.data(), html.size()), title_re(), &group)) return std::nullopt;
  std::string text = html_to_text(std::string_view(group.data(), group.size()));
  if (text.empty()) return std::nullopt;
  return text;
}

std::string truncate_chars(std::string_view text, size_t limit) {
  std::string_view head = first_chars(text, limit);
  if (head.size() == text.size()) return std::string(text);
  // The dots come on top of the limit; a text that fits is returned without them.
  return std::string(head) + "...";
}

}  // namespace kestrune::tools
