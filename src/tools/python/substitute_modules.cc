/*
 * Holds the Python text of two small modules as raw string literals and hands each out as a view.
 * The text has static storage, so a view stays valid for the whole run and a caller frees nothing.
 * C++ does not look inside the literals: a slip in the Python shows only when an interpreter
 * imports the module. A literal ends at the first closing parenthesis followed by PY and a double
 * quote, so the Python text must never contain that sequence.
 */
#include "tools/python/substitute_modules.h"

namespace kestrune::tools {

namespace {

// get and post only forward to request, which opens the URL and wraps the answer in a Response. An
// error status is an answer, not an exception: urlopen raises HTTPError for a 404, and the handler
// turns it into a Response with status_code 404, which raises only if the script calls
// raise_for_status. That handler must stay first, since HTTPError is a subclass of URLError and
// the second handler would take it. A refused connection or a time-out becomes RequestException.
// _body form-encodes a dict, so {"a": 1} is sent as a=1, and None sends no body.
constexpr std::string_view kRequests = R"PY("""Minimal stand-in for the requests package, built on urllib."""
import json as _json
import urllib.error
import urllib.parse
import urllib.request


class RequestException(Exception):
    """Base of this module's errors."""


class HTTPStatusError(RequestException):
    """Raised by Response.raise_for_status for statuses of 400 and above."""


class Response:
    def __init__(self, status_code, headers, url, content):
        self.status_code = status_code
        self.headers = dict(headers or {})
        self.url = url
        self.content = content
        self.text = content.decode("utf-8", errors="replace")

    def json(self):
        return _json.loads(self.text)

    def raise_for_status(self):
        if self.status_code >= 400:
            raise HTTPStatusError(f"HTTP {self.status_code} for {self.url}")


def _body(data):
    if data is None:
        return None
    if isinstance(data, bytes):
        return data
    if isinstance(data, str):
        return data.encode("utf-8")
    if isinstance(data, dict):
        return urllib.parse.urlencode(data).encode("utf-8")
    return str(data).encode("utf-8")


def request(method, url, data=None, headers=None, timeout=30):
    req = urllib.request.Request(
        url, data=_body(data), headers=dict(headers or {}), method=str(method).upper()
    )
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            return Response(resp.status, resp.headers.items(), resp.geturl(), resp.read())
    except urllib.error.HTTPError as err:
        body = err.read() if err.fp is not None else b""
        headers = err.headers.items() if err.headers is not None else {}
        return Response(err.code, headers, err.geturl() or url, body)
    except (urllib.error.URLError, ValueError, OSError) as err:
        raise RequestException(str(err)) from err


def get(url, headers=None, timeout=30):
    return request("GET", url, headers=headers, timeout=timeout)


def post(url, data=None, headers=None, timeout=30):
    return request("POST", url, data=data, headers=headers, timeout=timeout)
)PY";

// The builder's current is the innermost open element, where new nodes are added. A void element
// such as br never becomes current, because no end tag would close it. An end tag closes the
// nearest open element of its name and all inside it: in "<p>a<b>c</p>d" the </p> closes b and p,
// so d lands in the root. One that matches nothing is ignored, and the root is never closed. A
// selector is one tag name, one ".class" or a list of these. Tag.text must stay a property:
// through __getattr__ it would read the node's own text, which is empty for elements.
constexpr std::string_view kBs4 = R"PY("""Minimal stand-in for BeautifulSoup, built on html.parser."""
from html.parser import HTMLParser

_VOID_ELEMENTS = {
    "area", "base", "br", "col", "embed", "hr", "img", "input",
    "link", "meta", "param", "source", "track", "wbr",
}


class _Node:
    def __init__(self, name=None, attrs=None, parent=None, text=None):
        self.name = name
        self.attrs = dict(attrs or {})
        self.parent = parent
        self.children = []
        self.is_text = text is not None
        self.text = text if text is not None else ""
        self.removed = False


class _TreeBuilder(HTMLParser):
    def __init__(self, root):
        super().__init__(convert_charrefs=True)
        self.current = root

    def _element(self, tag, attrs):
        attrs = [(key, "" if value is None else value) for key, value in attrs]
        node = _Node(tag, attrs, self.current)
        self.current.children.append(node)
        return node

    def handle_starttag(self, tag, attrs):
        node = self._element(tag, attrs)
        if tag not in _VOID_ELEMENTS:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self._element(tag, attrs)

    def handle_endtag(self, tag):
        node = self.current
        while node is not None and node.parent is not None:
            if node.name == tag:
                self.current = node.parent
                return
            node = node.parent

    def handle_data(self, data):
        if data:
            self.current.children.append(_Node(parent=self.current, text=data))


def _descendants(node):
    for child in node.children:
        if child.removed:
            continue
        yield child
        yield from _descendants(child)


def _matches(node, selector):
    if node.is_text:
        return False
    if isinstance(selector, (list, tuple, set)):
        return any(_matches(node, s) for s in selector)
    if isinstance(selector, str) and selector.startswith("."):
        return selector[1:] in node.attrs.get("class", "").split()
    return node.name == selector


class Tag:
    def __init__(self, node):
        self._node = node

    def __getattr__(self, name):
        return getattr(self._node, name)

    def __call__(self, selector):
        return self.select(selector)

    def __repr__(self):
        return f"<Tag {self._node.name}>"

    @property
    def text(self):
        return self.get_text()

    def select(self, selector):
        return [Tag(n) for n in _descendants(self._node) if _matches(n, selector)]

    def select_one(self, selector):
        for n in _descendants(self._node):
            if _matches(n, selector):
                return Tag(n)
        return None

    def get_text(self, separator="", strip=False):
        parts = []
        for child in self._node.children:
            if child.removed:
                continue
            text = child.text if child.is_text else Tag(child).get_text(separator, strip)
            if text:
                parts.append(text)
        joined = separator.join(parts)
        return joined.strip() if strip else joined

    def get(self, key, default=None):
        return self._node.attrs.get(key, default)

    def decompose(self):
        self._node.removed = True
        self._node.children = []


class BeautifulSoup(Tag):
    def __init__(self, markup=None, parser="html.parser"):
        root = _Node("[document]")
        super().__init__(root)
        if markup is None:
            markup = ""
        if isinstance(markup, bytes):
            markup = markup.decode("utf-8", errors="replace")
        builder = _TreeBuilder(root)
        builder.feed(str(markup))
        builder.close()
)PY";

}  // namespace

// The view starts at the module's docstring and ends with a newline; its size leaves out the
// terminating null, so it can be written to a file as it is.
std::string_view requests_module_source() { return kRequests; }
std::string_view bs4_module_source() { return kBs4; }

}  // namespace kestrune::tools
