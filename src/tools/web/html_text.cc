/*
 * Turns HTML fragments into plain text with patterns and plain searches, without building a tree.
 * html_to_text does the main work in a fixed order: whole script, style and comment blocks go
 * first, then single tags, then entities are decoded and white space is collapsed. extract_title
 * runs the title's content through the same steps.
 */
#include "tools/web/html_text.h"

#include "core/text.h"

#include "core/unicode_text.h"

#include <re2/re2.h>

namespace kestrune::tools {

namespace {

char ascii_tolower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

const RE2& script_re() {
  // The s flag lets the dot cross line ends, and the lazy .*? stops at the first closing tag; a
  // greedy one would also remove the page text between two scripts.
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
const RE2& title_re() {
  static const RE2 re("(?is)<title[^>]*>(.*?)</title>");
  return re;
}

// Only s is folded to lower case, so needle must be given in lower case.
bool contains_ascii_nocase(std::string_view s, std::string_view needle) {
  if (needle.size() > s.size()) return false;
  for (size_t i = 0; i + needle.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && ascii_tolower(s[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// Every match of "<[^>]+>" replaced by a blank: a "<", at least one byte that
// is not ">", then the first ">".
std::string replace_tags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == s.npos) break;
    size_t gt = s.find('>', lt + 1);
    if (gt == s.npos) break;  // no later "<" can close either
    if (gt == lt + 1) {       // "<>" is no tag
      out.append(s.substr(i, lt + 1 - i));
      i = lt + 1;
      continue;
    }
    out.append(s.substr(i, lt - i));
    // The blank keeps words apart: "one<br>two" becomes "one two", not "onetwo".
    out += ' ';
    i = gt + 1;
  }
  out.append(s.substr(i));
  return out;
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

std::string strip_tags(std::string_view html) { return replace_tags(html); }

std::string html_to_text(std::string_view html) {
  std::string s(html);
  // Cheap tests first: most fragments (titles, snippets) hold no script,
  // style or comment, and a pattern cannot match without its opening text.
  if (s.find('<') != std::string::npos) {
    if (contains_ascii_nocase(s, "<script")) RE2::GlobalReplace(&s, script_re(), " ");
    if (contains_ascii_nocase(s, "<style")) RE2::GlobalReplace(&s, style_re(), " ");
    if (s.find("<!--") != std::string::npos) RE2::GlobalReplace(&s, comment_re(), " ");
    s = replace_tags(s);
  }
  // Decoded only after the tags are gone, so "&lt;b&gt;" survives as the text "<b>" and is not
  // removed as a tag.
  if (s.find('&') != std::string::npos) s = decode_html_entities(s);
  return collapse_white_space(trim_unicode_view(s));
}

std::optional<std::string> extract_title(std::string_view html) {
  // Points into html without copying, so it is valid only as long as the caller's text.
  re2::StringPiece group;
  if (!RE2::PartialMatch(re2::StringPiece(html.data(), html.size()), title_re(), &group)) return std::nullopt;
  std::string text = html_to_text(std::string_view(group.data(), group.size()));
  if (text.empty()) return std::nullopt;
  return text;
}

// With a limit of 3, "abcdef" becomes "abc...": the dots come on top of the limit. Text that fits
// is returned unchanged.
std::string truncate_chars(std::string_view text, size_t limit) {
  std::string_view head = first_chars(text, limit);
  if (head.size() == text.size()) return std::string(text);
  return std::string(head) + "...";
}

}  // namespace kestrune::tools
