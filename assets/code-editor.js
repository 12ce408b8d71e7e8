// The code editors' page side: each transparent text area
// (".code-layer-input") lies over a highlighted view (".code-layer-view", a
// PRE of the same box whose CODE this script owns). The view follows the text
// area's scrolling, and its typing: a key shows in the view at once with the
// lines in sight highlighted, and the whole text is highlighted after a pause
// in typing, so no key waits for a whole-text highlight nor for the host. The
// host replaces the view's text only when the text changed otherwise (another
// row, a rollback) and then asks for a highlight by the view's id.
(function () {
  'use strict';
  var PAUSE_MS = 250;
  var MARGIN_LINES = 20;

  function boxOf(el) {
    return el && el.parentNode && el.parentNode.classList && el.parentNode.classList.contains('code-layers')
      ? el.parentNode : null;
  }
  function partOf(box, cls) {
    for (var c = box.firstElementChild; c; c = c.nextElementSibling) {
      if (c.classList.contains(cls)) return c;
    }
    return null;
  }
  function codeOf(view) {
    return view ? view.querySelector('code') : null;
  }
  function grammarOf(code) {
    var m = /(?:^|\s)language-([a-z0-9_-]+)/.exec(code.className);
    var P = window.Prism;
    if (!m || !P || !P.languages || !P.languages[m[1]]) return null;
    return { grammar: P.languages[m[1]], name: m[1] };
  }

  // The whole text, highlighted (after a pause; also when nothing is in sight).
  function highlightWhole(code) {
    code.__kPause = 0;
    if (window.Prism && window.Prism.highlightElement) window.Prism.highlightElement(code);
  }

  // Shows `text` in the view, highlighting the lines in sight of `input` now
  // and the whole text after a pause. Lines outside the sight stay plain
  // until then (they are scrolled out of view).
  function show(code, input, text) {
    if (code.__kPause) clearTimeout(code.__kPause);
    code.__kPause = setTimeout(function () { highlightWhole(code); }, PAUSE_MS);
    var g = grammarOf(code);
    if (!g) {
      if (code.textContent !== text) code.textContent = text;
      return;
    }
    var lines = text.split('\n');
    var lh = parseFloat(getComputedStyle(input).lineHeight) || 20;
    var first = Math.max(0, Math.floor(input.scrollTop / lh) - MARGIN_LINES);
    var last = Math.min(lines.length, first + Math.ceil(input.clientHeight / lh) + 2 * MARGIN_LINES);
    var out = document.createDocumentFragment();
    if (first > 0) out.appendChild(document.createTextNode(lines.slice(0, first).join('\n') + '\n'));
    var seen = document.createElement('span');
    // Prism escapes the text it wraps in its token spans.
    seen.innerHTML = window.Prism.highlight(lines.slice(first, last).join('\n'), g.grammar, g.name);
    out.appendChild(seen);
    if (last < lines.length) out.appendChild(document.createTextNode('\n' + lines.slice(last).join('\n')));
    code.textContent = '';
    code.appendChild(out);
  }

  document.addEventListener('input', function (e) {
    var input = e.target;
    if (!input || !input.classList || !input.classList.contains('code-layer-input')) return;
    var box = boxOf(input);
    var code = box && codeOf(partOf(box, 'code-layer-view'));
    if (!code) return;
    show(code, input, input.value + (code.getAttribute('data-tail') || ''));
  }, true);

  // One capturing listener sees every element scroll.
  document.addEventListener('scroll', function (e) {
    var input = e.target;
    if (!input || !input.classList || !input.classList.contains('code-layer-input')) return;
    var box = boxOf(input);
    var view = box && partOf(box, 'code-layer-view');
    if (!view) return;
    view.scrollTop = input.scrollTop;
    view.scrollLeft = input.scrollLeft;
  }, true);

  // The host replaced the text of the view with this id (a JSON literal).
  window.kestruneHighlight = function (id) {
    var code = typeof id === 'string' ? document.getElementById(id) : null;
    if (!code) return;
    var box = boxOf(code.parentNode);
    var input = box && partOf(box, 'code-layer-input');
    if (!input) {
      highlightWhole(code);
      return;
    }
    show(code, input, code.textContent);
  };
})();
