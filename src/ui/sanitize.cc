/*
 * Rebuilds HTML, SVG or Markdown as new markup drawn from allowlists. Gumbo parses the input into
 * a tree, and Sanitizer walks the body and appends to one output string: tag and attribute names
 * come from the tables here, while text and attribute values are escaped again. An element is
 * either dropped with its content, unwrapped to its children, or kept with filtered attributes.
 * With svg_only set, the walk also discards what lies outside SVG. Markdown is rendered by
 * cmark-gfm first and then takes the same path as HTML.
 */
#include "ui/sanitize.h"

#include "ui/url_policy.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kestrune::ui {
namespace {

// Deepest level written. Children of the body are at level 1, so a node at 200 is kept and one at
// 201 is skipped with its subtree. Unwrapped elements use up a level too, which bounds the
// recursion through node, element and children.
constexpr int kMaxDepth = 200;

// Element tables: lower-case name as parsed, name as written out.
struct Name {
  std::string_view lower;
  std::string_view canonical;
};

// Entries must be lower-case, because they are compared with the result of element_name. An HTML
// element missing both here and in kDroppedWhole loses its tags but keeps its content.
constexpr std::string_view kHtmlElements[] = {
    "p",      "br",         "hr",         "h1",      "h2",      "h3",      "h4",     "h5",      "h6",
    "strong", "em",         "b",          "i",       "u",       "s",       "del",    "ins",     "code",
    "pre",    "blockquote", "ul",         "ol",      "li",      "a",       "img",    "table",   "thead",
    "tbody",  "tfoot",      "tr",         "th",      "td",      "caption", "span",   "div",     "sup",
    "sub",    "small",      "mark",       "kbd",     "dl",      "dt",      "dd",     "details", "summary",
    "input",  "figure",     "figcaption", "section", "article", "header",  "footer",
};
constexpr std::string_view kVoidElements[] = {"br", "hr", "img", "input"};

// The parsed name is lowered before the lookup, so the second column restores the mixed case that
// SVG defines: clippath is written as clipPath.
constexpr Name kSvgElements[] = {
    {"svg", "svg"},
    {"g", "g"},
    {"path", "path"},
    {"rect", "rect"},
    {"circle", "circle"},
    {"ellipse", "ellipse"},
    {"line", "line"},
    {"polyline", "polyline"},
    {"polygon", "polygon"},
    {"text", "text"},
    {"tspan", "tspan"},
    {"textpath", "textPath"},
    {"defs", "defs"},
    {"clippath", "clipPath"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"stop", "stop"},
    {"title", "title"},
    {"desc", "desc"},
    {"mask", "mask"},
    {"pattern", "pattern"},
    {"marker", "marker"},
    {"symbol", "symbol"},
    {"use", "use"},
    {"image", "image"},
};

// Removed with everything inside them.
constexpr std::string_view kDroppedWhole[] = {
    "script",        "style",    "iframe",   "object",        "embed",
    "foreignobject", "noscript", "template", "textarea",      "select",
    "form",          "button",   "math",     "frame",         "frameset",
    "applet",        "animate",  "set",      "animatemotion", "animatetransform",
    "audio",         "video",    "source",   "track",         "link",
    "meta",          "base",     "head",
};

// Event attributes and style are absent, so HTML elements lose them. The href, src and input
// attributes depend on the tag and are checked in write_attrs instead.
constexpr std::string_view kHtmlAttrs[] = {
    "class", "title", "alt", "width", "height", "colspan", "rowspan", "align", "start", "open",
};

// Both href and xlink:href map to href, so one check in write_attrs covers the two spellings.
constexpr Name kSvgAttrs[] = {
    {"viewbox", "viewBox"},
    {"width", "width"},
    {"height", "height"},
    {"x", "x"},
    {"y", "y"},
    {"x1", "x1"},
    {"y1", "y1"},
    {"x2", "x2"},
    {"y2", "y2"},
    {"cx", "cx"},
    {"cy", "cy"},
    {"r", "r"},
    {"rx", "rx"},
    {"ry", "ry"},
    {"d", "d"},
    {"points", "points"},
    {"fill", "fill"},
    {"fill-opacity", "fill-opacity"},
    {"fill-rule", "fill-rule"},
    {"stroke", "stroke"},
    {"stroke-width", "stroke-width"},
    {"stroke-opacity", "stroke-opacity"},
    {"stroke-linecap", "stroke-linecap"},
    {"stroke-linejoin", "stroke-linejoin"},
    {"stroke-dasharray", "stroke-dasharray"},
    {"stroke-dashoffset", "stroke-dashoffset"},
    {"stroke-miterlimit", "stroke-miterlimit"},
    {"opacity", "opacity"},
    {"transform", "transform"},
    {"font-family", "font-family"},
    {"font-size", "font-size"},
    {"font-weight", "font-weight"},
    {"font-style", "font-style"},
    {"text-anchor", "text-anchor"},
    {"dominant-baseline", "dominant-baseline"},
    {"alignment-baseline", "alignment-baseline"},
    {"letter-spacing", "letter-spacing"},
    {"offset", "offset"},
    {"stop-color", "stop-color"},
    {"stop-opacity", "stop-opacity"},
    {"gradientunits", "gradientUnits"},
    {"gradienttransform", "gradientTransform"},
    {"clip-path", "clip-path"},
    {"clippathunits", "clipPathUnits"},
    {"mask", "mask"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"xmlns", "xmlns"},
    {"version", "version"},
    {"id", "id"},
    {"class", "class"},
    {"style", "style"},
    {"visibility", "visibility"},
    {"display", "display"},
    {"paint-order", "paint-order"},
    {"dx", "dx"},
    {"dy", "dy"},
    {"rotate", "rotate"},
    {"spreadmethod", "spreadMethod"},
    {"fx", "fx"},
    {"fy", "fy"},
    {"patternunits", "patternUnits"},
    {"markerwidth", "markerWidth"},
    {"markerheight", "markerHeight"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"orient", "orient"},
    {"marker-start", "marker-start"},
    {"marker-end", "marker-end"},
    {"marker-mid", "marker-mid"},
    {"vector-effect", "vector-effect"},
    {"shape-rendering", "shape-rendering"},
    {"text-rendering", "text-rendering"},
    {"href", "href"},
    {"xlink:href", "href"},
    {"title", "title"},
};

// Changes ASCII letters only and ignores the locale, so bytes of UTF-8 sequences pass through
// untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <class Table>
bool in(const Table& table, std::string_view name) {
  return std::find(std::begin(table), std::end(table), name) != std::end(table);
}

// The name must already be lower-case. The result points into the table, or is null when the name
// is not listed.
const Name* find_name(const Name* begin, const Name* end, std::string_view lower_name) {
  for (const Name* n = begin; n != end; ++n) {
    if (n->lower == lower_name) return n;
  }
  return nullptr;
}

// Works in one pass, so the & of an entity it has just written is not escaped again; an entity
// already in the input is, and &amp; becomes &amp;amp;. Single quotes stay as they are, so
// attribute values must be written between double quotes.
void escape_into(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute) {
          out += "&quot;";
        } else {
          out += c;
        }
        break;
      default:
        out += c;
    }
  }
}

// Gumbo has no enum value for tags it does not know, so their name is cut out of the source text:
// <linearGradient id="a"> gives lineargradient. That text points into the parsed input, which must
// still be alive here.
std::string element_name(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return lower(gumbo_normalized_tagname(e.tag));
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return lower(std::string_view(piece.data, piece.length));
}

// CSS or presentation values: only references into the same picture ("url(#id)").
bool safe_style_value(std::string_view v) {
  std::string l = lower(v);
  // Plain substring matches, so a value that merely contains one of these words is refused as
  // well. The backslash is listed because CSS escapes could spell a keyword in a form this search
  // would not find.
  for (std::string_view bad : {"expression", "@import", "javascript:", "behavior", "\\", "-moz-binding"}) {
    if (l.find(bad) != std::string::npos) return false;
  }
  // Checks each url( in the value, not just the first. For url(#a) url('#b') the matches are at 0
  // and 8; the second skips the quote at 12 and finds # at 13, so the value passes.
  for (std::size_t at = l.find("url("); at != std::string::npos; at = l.find("url(", at + 4)) {
    std::size_t i = at + 4;
    while (i < l.size() && (l[i] == ' ' || l[i] == '"' || l[i] == '\'')) ++i;
    // Reaching the end of the value counts as a failure too, so an unfinished url( is refused.
    if (i >= l.size() || l[i] != '#') return false;
  }
  return true;
}

class Sanitizer {
 public:
  explicit Sanitizer(bool svg_only) : svg_only_(svg_only) {}

  // in_svg describes the parent element, not the node itself; it decides whether text is kept in
  // svg_only mode.
  void node(const GumboNode* n, bool in_svg, int depth) {
    if (depth > kMaxDepth) return;
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // Gumbo has already decoded entities in this text, so it must be escaped again or a
        // decoded &lt; would come out as a real tag.
        if (!svg_only_ || in_svg) escape_into(out_, n->v.text.text, false);
        return;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        element(n->v.element, in_svg, depth);
        return;
      default:
        return;  // comments, the document
    }
  }

  void children(const GumboVector& kids, bool in_svg, int depth) {
    for (unsigned i = 0; i < kids.length; ++i) node(static_cast<const GumboNode*>(kids.data[i]), in_svg, depth + 1);
  }

  // Moves the result out, so call it once, after the walk.
  std::string take() { return std::move(out_); }

 private:
  void element(const GumboElement& e, bool in_svg, int depth) {
    std::string name = element_name(e);
    // Must come before the allowlist lookups: an unlisted element is unwrapped, which would print
    // the source of a script or style as visible text. The namespace is not looked at, so a style
    // inside an SVG goes as well.
    if (in(kDroppedWhole, name)) return;
    const bool svg = e.tag_namespace == GUMBO_NAMESPACE_SVG;
    // Stays empty unless a table lists the element, and empty means unwrap below.
    std::string_view canonical;
    if (svg) {
      const Name* found = find_name(std::begin(kSvgElements), std::end(kSvgElements), name);
      if (found) canonical = found->canonical;
    } else if (e.tag_namespace == GUMBO_NAMESPACE_HTML && in(kHtmlElements, name)) {
      canonical = *std::find(std::begin(kHtmlElements), std::end(kHtmlElements), name);
    }
    // For <div>Hi<svg>...</svg></div> the div is unwrapped, "Hi" is dropped because its parent is
    // not SVG, and the svg is written.
    if (svg_only_ && !svg) canonical = {};  // outside the picture: keep only nested SVG
    if (canonical.empty()) {
      children(e.children, svg, depth);  // unwrap unknown elements
      return;
    }

    // Collected apart from out_, so an element refused halfway through its attributes leaves no
    // partial tag behind.
    std::string attrs;
    if (!write_attrs(e, canonical, svg, attrs)) {
      // An element that cannot be kept safely (remote image): show its alt text.
      if (canonical == "img") {
        const GumboAttribute* a = gumbo_get_attribute(&e.attributes, "alt");
        if (a && (!svg_only_ || in_svg)) escape_into(out_, a->value, false);
      }
      return;
    }
    out_ += '<';
    out_ += canonical;
    out_ += attrs;
    out_ += '>';
    // Void HTML elements have no end tag or content. SVG elements get an explicit end tag even
    // when empty, as in <path></path>.
    if (!svg && in(kVoidElements, canonical)) return;
    children(e.children, svg, depth);
    out_ += "</";
    out_ += canonical;
    out_ += '>';
  }

  // Writes the kept attributes; false when the element must go.
  bool write_attrs(const GumboElement& e, std::string_view tag, bool svg, std::string& out) {
    bool has_src = false;
    // Skipping an attribute with continue keeps the element, while returning false gives up the
    // whole element and its children.
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      std::string name = lower(a->name);
      std::string_view value = a->value;
      std::string_view canonical;
      if (svg) {
        const Name* found = find_name(std::begin(kSvgAttrs), std::end(kSvgAttrs), name);
        if (!found) continue;
        canonical = found->canonical;
        if (canonical == "href") {
          // Only references into the same picture; <image> may embed a data: image.
          bool local = !value.empty() && value[0] == '#';
          // The prefix is 11 characters long, and substr copes with shorter values. Leading white
          // space makes the comparison fail.
          bool data_image = tag == "image" && lower(value.substr(0, 11)) == "data:image/";
          if (!local && !data_image) continue;
        } else if (!safe_style_value(value)) {
          continue;
        }
      } else if (in(kHtmlAttrs, name)) {
        canonical = *std::find(std::begin(kHtmlAttrs), std::end(kHtmlAttrs), name);
      } else if (tag == "a" && name == "href") {
        // A link that fails either check loses its href but stays an <a> around its text.
        if (!is_remote_url(value) || !is_safe_link_url(value)) continue;
        canonical = "href";
      } else if (tag == "img" && name == "src") {
        if (lower(value.substr(0, 11)) != "data:image/") return false;  // no remote fetches
        has_src = true;
        canonical = "src";
      } else if (tag == "input" && (name == "type" || name == "checked" || name == "disabled")) {
        // Other input types would put a working form control on the page, so the element goes.
        if (name == "type" && lower(value) != "checkbox") return false;
        canonical = *std::find(std::begin(kInputAttrs), std::end(kInputAttrs), name);
      } else {
        continue;
      }
      if (canonical == "style" && !safe_style_value(value)) continue;
      out += ' ';
      out += canonical;
      out += "=\"";
      escape_into(out, value, true);
      out += '"';
    }
    // An img without src is refused here, which makes element() show its alt text.
    if (tag == "img" && !has_src) return false;
    // Neither target nor rel is in kHtmlAttrs, so values from the source cannot clash with these.
    // With noopener the opened page gets no handle on this window.
    if (tag == "a" && !svg) out += " target=\"_blank\" rel=\"noopener noreferrer\"";
    if (tag == "input") {
      // HTML treats an input without a type as a text field, so a missing type is refused like a
      // wrong one.
      if (!gumbo_get_attribute(&e.attributes, "type")) return false;
      out += " disabled=\"\"";  // task-list boxes only show state
    }
    return true;
  }

  static constexpr std::string_view kInputAttrs[] = {"type", "checked", "disabled"};
  bool svg_only_;
  std::string out_;
};

// Shared by the public functions; it returns a plain string, and they wrap it because only they
// are friends of SanitizedHtml.
std::string sanitize(std::string_view html, bool svg_only) {
  GumboOutput* doc = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  Sanitizer s(svg_only);
  // The fragment is the content of <body> (and anything the parser put in <head>).
  const GumboNode* root = doc->root;
  for (unsigned i = 0; i < root->v.element.children.length; ++i) {
    const auto* part = static_cast<const GumboNode*>(root->v.element.children.data[i]);
    if (part->type != GUMBO_NODE_ELEMENT) continue;
    // Only the body is walked, so a leading <title> or <style> that the parser moves into the head
    // yields no output. Starting outside SVG at depth 0 puts the top nodes at level 1.
    if (part->v.element.tag == GUMBO_TAG_BODY) s.children(part->v.element.children, false, 0);
  }
  // Comes after the walk, which reads strings owned by the tree. The output holds its own copies.
  gumbo_destroy_output(&kGumboDefaultOptions, doc);
  return s.take();
}

}  // namespace

SanitizedHtml sanitize_html(std::string_view html) { return SanitizedHtml(sanitize(html, false)); }

SanitizedHtml sanitize_svg(std::string_view svg) { return SanitizedHtml(sanitize(svg, true)); }

// Quotes are escaped too, so the result fits both in element text and in a double-quoted
// attribute.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text, true);
  return out;
}

// A remote image such as ![cat](...) is rendered as an img with that src, which the sanitizer then
// replaces with the text "cat".
SanitizedHtml render_markdown(std::string_view markdown) {
  static std::once_flag registered;
  // Extensions live in a global cmark-gfm registry and must be registered before they can be
  // looked up by name; call_once covers concurrent first calls.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  // CMARK_OPT_DEFAULT leaves raw HTML out and strips dangerous link schemes.
  const int options = CMARK_OPT_DEFAULT;
  cmark_parser* parser = cmark_parser_new(options);
  for (const char* ext : {"table", "strikethrough", "autolink", "tasklist"}) {
    // Must happen before any text is fed, since the extensions take part in parsing. A name that
    // is not found is skipped, and its syntax stays plain text.
    if (cmark_syntax_extension* e = cmark_find_syntax_extension(ext)) cmark_parser_attach_syntax_extension(parser, e);
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* doc = cmark_parser_finish(parser);
  // The extension list belongs to the parser, so rendering has to come before cmark_parser_free.
  char* html = cmark_render_html(doc, options, cmark_parser_get_syntax_extensions(parser));
  // Copied so that the C buffer can be freed at once; a null result becomes an empty string.
  std::string rendered = html ? html : "";
  std::free(html);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  // The renderer's own output goes through the allowlist too (links, images).
  return SanitizedHtml(sanitize(rendered, false));
}

}  // namespace kestrune::ui
