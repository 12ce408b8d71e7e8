/*
 * Turns URL text into a Route and back, and picks the component to draw for it. parse_route cuts
 * the URL down to its path, splits it into decoded segments and tries the rows of kRouteTable in
 * order; the first match returns, and otherwise the collected reasons become one error text.
 * render_route_outlet is asked once per nesting level and answers with the layout, a screen or the
 * blog page. Blog builds its links with Route::path, whose output parse_route can read back.
 */
#include "state/route.h"

#include <charconv>
#include <string>
#include <vector>

namespace kestrune::state {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts only well-formed UTF-8; an empty string passes.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Number of continuation bytes the lead byte calls for. Stray continuation bytes, 0xC0 and
    // 0xC1 (which could only start overlong forms) and anything above 0xF4 give -1.
    int extra = c < 0x80                   ? 0
                : (c >= 0xC2 && c <= 0xDF) ? 1
                : (c & 0xF0) == 0xE0       ? 2
                : (c >= 0xF0 && c <= 0xF4) ? 3
                                           : -1;
    if (extra < 0) return false;
    if (i + static_cast<std::size_t>(extra) >= s.size()) return false;  // cut short
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three further bytes.
    uint32_t cp = extra == 0 ? c : (c & (0x7F >> (extra + 1)));
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Catches what the lead byte alone cannot show: E0 80 80 decodes to 0, an overlong form; ED A0
    // 80 to the surrogate 0xD800; F4 90 80 80 to 0x110000, past the last code point.
    bool overlong_or_bad = (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                           (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF));
    if (overlong_or_bad) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// Percent-decoded; the segment as written when the bytes are not UTF-8.
std::string decode_segment(std::string_view seg) {
  std::string out;
  out.reserve(seg.size());
  for (std::size_t i = 0; i < seg.size(); ++i) {
    // Needs two characters after the percent sign. An incomplete or non-hex escape such as "%4" or
    // "%zz" is copied as it stands.
    if (seg[i] == '%' && i + 2 < seg.size()) {
      int hi = hex_value(seg[i + 1]);
      int lo = hex_value(seg[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += seg[i];
  }
  // All or nothing: one bad byte, as from "%FF", brings back the whole segment undecoded.
  return valid_utf8(out) ? out : std::string(seg);
}

std::string join_segments(const std::vector<std::string>& segs, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < segs.size(); ++i) {
    if (i > from) out += '/';
    out += segs[i];
  }
  return out;
}

std::string trailing(const std::vector<std::string>& segs, std::size_t from) {
  return "Found additional trailing segments: " + join_segments(segs, from);
}

// The i32 parser's complaint, worded after the usual integer parse errors.
std::string int_error(std::string_view text) {
  // Meant for text that parse_i32 has already refused. That is why a string of nothing but digits
  // can only be out of range at the end: "2147483648" is too large, "-2147483649" too small.
  if (text.empty()) return "cannot parse integer from empty string";
  std::string_view digits = text;
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty()) return "invalid digit found in string";
  for (char c : digits) {
    if (c < '0' || c > '9') return "invalid digit found in string";
  }
  return text[0] == '-' ? "number too small to fit in target type" : "number too large to fit in target type";
}

std::optional<int32_t> parse_i32(std::string_view text) {
  std::string_view t = text;
  // from_chars takes a leading minus but no plus, so a plus is dropped first and "+7" reads as 7.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t[0] == '+') return std::nullopt;
  int32_t v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The pointer test refuses leftovers: "12x" parses as 12 but stops before the end.
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view Route::variant_name() const { return kRouteTable[index()].variant; }
std::string_view Route::pattern() const { return kRouteTable[index()].path; }

// The blog route alone carries a parameter, so its table pattern cannot serve as a real path.
std::string Route::path() const {
  if (kind == RouteKind::kBlog) return "/blog/" + std::to_string(id);
  return std::string(pattern());
}

Result<Route> parse_route(std::string_view url) {
  std::string_view path = url;
  // The fragment goes first, so a question mark inside it disappears with it. One trailing slash
  // is then dropped: "/blog/7/" equals "/blog/7", and "/" becomes empty, giving no segments.
  if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);

  std::vector<std::string> attempts;
  auto failure = [&attempts] {
    std::string text = "Route did not match:\nAttempted Matches:\n";
    for (std::size_t i = 0; i < attempts.size(); ++i) text += std::to_string(i + 1) + ") " + attempts[i] + "\n";
    return Error(text);
  };
  // Tests the original URL, since "/" has already become an empty path. No row has been tried yet,
  // so the error lists no attempts.
  if (url.empty() || url[0] != '/') return failure();

  std::vector<std::string> segs;
  std::size_t start = 1;  // after the leading "/"
  if (!path.empty()) {
    for (;;) {
      std::size_t slash = path.find('/', start);
      // Splitting comes before decoding, so "a%2Fb" stays one segment with the value "a/b".
      segs.push_back(decode_segment(path.substr(start, slash == std::string_view::npos ? slash : slash - start)));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }

  for (const auto& row : kRouteTable) {
    std::string why;
    if (row.kind == RouteKind::kConversations) {
      if (segs.empty()) return Route{};
      why = trailing(segs, 0);
    } else if (row.kind == RouteKind::kBlog) {
      if (segs.empty() || segs[0] != "blog") {
        why = "Static segment 'blog' did not match instead found '" + (segs.empty() ? std::string() : segs[0]) + "'";
      } else if (segs.size() < 2) {
        why = "Dynamic segment '(id:i32)' was missing";
      } else if (auto id = parse_i32(segs[1]); !id) {
        // The id is judged before any extra segments, so "/blog/x/y" reports the bad number, not
        // the trailing "y".
        why = "Dynamic segment '(id:i32)' did not match: " + int_error(segs[1]);
      } else if (segs.size() > 2) {
        why = trailing(segs, 2);
      } else {
        return Route::blog(*id);
      }
    } else {
      // Every other row is treated as a single fixed segment: its path without the leading slash
      // must equal the first segment exactly, including case.
      std::string_view want = row.path.substr(1);
      if (segs.empty() || segs[0] != want) {
        why = "Static segment '" + std::string(want) + "' did not match instead found '" +
              (segs.empty() ? std::string() : segs[0]) + "'";
      } else if (segs.size() > 1) {
        why = trailing(segs, 1);
      } else {
        return Route{row.kind, 0};
      }
    }
    attempts.push_back("Route '" + std::string(row.variant) + "' ('" + std::string(row.path) + "') did not match:\n" +
                       why);
  }
  return failure();
}

// Level 0 is the outermost outlet. The blog page is drawn there without the layout, while other
// routes draw the layout at level 0 and their screen at level 1. Deeper levels, and components
// that are not set, give an empty element.
ui::Element render_route_outlet(const Route& route, int level, const RouteComponents& components) {
  if (level == 0) {
    if (route.kind == RouteKind::kBlog) return ui::component(Blog, BlogProps{route.id});
    return components.layout ? ui::component(components.layout) : ui::Element();
  }
  if (level == 1 && route.kind != RouteKind::kBlog) {
    // Indexed by route.index(), so the screens must be in the order that index follows.
    auto screen = components.screens[static_cast<std::size_t>(route.index())];
    return screen ? ui::component(screen) : ui::Element();
  }
  return {};
}

ui::Element Blog(const BlogProps& props) {
  using namespace ui;
  const int32_t id = props.id;
  // Neighbours wrap at the ends of the i32 range instead of overflowing.
  const auto prev = static_cast<int32_t>(static_cast<uint32_t>(id) - 1u);
  // At 2147483647 the unsigned sum is 2147483648, which converts back to -2147483648.
  const auto next = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
  return div(id_attr("blog"), h1("This is blog #" + std::to_string(id) + "!"),
             p("In blog #" + std::to_string(id) +
               ", we show how the router works and how URL parameters can be passed as properties to the "
               "route component."),
             link_to(Route::blog(prev).path(), "Previous"), " <---> ", link_to(Route::blog(next).path(), "Next"));
}

}  // namespace kestrune::state
