// The code editors' page side: each transparent text area
// (".code-layer-input") lies over a highlighted view (".code-layer-view", a
// PRE of the same box whose CODE this script owns). The view follows the text
// area's scrolling, and its typing.
//
// The view's text is cut into blocks of lines (".code-chunk"). A key changes
// only the block or two its edit touches, highlighted on their own at once;
// the rest of the view is left alone, so the engine lays out and paints those
// few lines and not the whole text. After a pause in typing the whole text is
// highlighted (a token may span blocks, e.g. a long string) and the blocks
// whose markup changed are replaced. The host replaces the view's text only
// when the text changed otherwise (another row, a rollback) and then asks for
// a highlight by the view's id.
(function () {
  'use strict';
  var PAUSE_MS = 250;
  var CHUNK_LINES = 10;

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
    if (!m || !P || !P.languages || !P.languages[m[1]] || !P.tokenize) return null;
    return { grammar: P.languages[m[1]], name: m[1] };
  }

  function escapeText(s) {
    return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }
  function escapeAttr(s) {
    return escapeText(s).replace(/"/g, '&quot;');
  }

  // The lines a PRE shows for `text`: a last line break ends the last line
  // rather than opening an empty one.
  function linesOf(text) {
    var lines = text.split('\n');
    if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  }

  // Markup for each of `lines` (joined by line breaks they are `text`), every
  // line with its token spans closed at its end and opened again on the next,
  // so that any run of lines stands on its own.
  function markupLines(text, g) {
    if (!g) return linesOf(text).map(escapeText);
    var out = [];
    var line = '';
    var open = []; // the opening tags of the spans around the current point
    function newline() {
      for (var i = 0; i < open.length; i++) line += '</span>';
      out.push(line);
      line = open.join('');
    }
    function emit(s) {
      var parts = s.split('\n');
      for (var i = 0; i < parts.length; i++) {
        if (i > 0) newline();
        line += escapeText(parts[i]);
      }
    }
    function walk(t) {
      if (typeof t === 'string') { emit(t); return; }
      if (Array.isArray(t)) { for (var i = 0; i < t.length; i++) walk(t[i]); return; }
      var classes = ['token', t.type];
      if (t.alias) classes = classes.concat(t.alias);
      var tag = '<span class="' + escapeAttr(classes.join(' ')) + '">';
      line += tag;
      open.push(tag);
      walk(t.content);
      open.pop();
      line += '</span>';
    }
    walk(window.Prism.tokenize(text, g.grammar));
    out.push(line);
    var lines = linesOf(text);
    out.length = lines.length; // the empty piece after a last line break shows nothing
    return out;
  }

  // The element of a block, made when the block goes into the view.
  function elementOf(chunk) {
    if (!chunk.el) {
      chunk.el = document.createElement('span');
      chunk.el.className = 'code-chunk';
      // A block ends its line; a last line break inside it would open an empty one.
      chunk.el.innerHTML = chunk.last ? chunk.html : chunk.html + '\n';
    }
    return chunk.el;
  }

  // Blocks of CHUNK_LINES lines for the markup lines `all`.
  function chunksOf(all, lastOfText) {
    var out = [];
    for (var at = 0; at < all.length; at += CHUNK_LINES) {
      var end = Math.min(all.length, at + CHUNK_LINES);
      out.push({ el: null, lines: end - at, html: all.slice(at, end).join('\n'),
        last: lastOfText && end === all.length });
    }
    return out;
  }

  // `text` ends without a line break: its last block then ends without one
  // too, so that the view holds `text` exactly.
  function endsOpen(text) {
    return text.length > 0 && text[text.length - 1] !== '\n';
  }

  // Where line `line` of `s` starts (s.length when `s` has no such line).
  function lineOffset(s, line) {
    var at = 0;
    for (var n = 0; n < line; n++) {
      at = s.indexOf('\n', at);
      if (at === -1) return s.length;
      at++;
    }
    return at;
  }

  // The whole text, highlighted, as blocks; blocks whose markup did not change
  // stay in place.
  function renderWhole(code, text) {
    if (code.__kPause) clearTimeout(code.__kPause);
    code.__kPause = 0;
    var g = grammarOf(code);
    var all = text.length ? markupLines(text, g) : [];
    var fresh = chunksOf(all, endsOpen(text));
    var st = code.__kView;
    var old = st ? st.chunks : [];
    if (!st) code.textContent = '';
    var kept = [];
    var i = 0;
    for (; i < fresh.length; i++) {
      var o = old[i];
      if (o && o.lines === fresh[i].lines && o.html === fresh[i].html && o.last === fresh[i].last &&
          o.el.parentNode === code) {
        kept.push(o);
      } else {
        if (o && o.el.parentNode === code) code.replaceChild(elementOf(fresh[i]), o.el);
        else code.appendChild(elementOf(fresh[i]));
        kept.push(fresh[i]);
      }
    }
    for (; i < old.length; i++) {
      if (old[i].el.parentNode === code) code.removeChild(old[i].el);
    }
    code.__kView = { text: text, chunks: kept, grammar: g ? g.name : '' };
  }

  function countBreaks(s, from, to) {
    var n = 0;
    for (var at = s.indexOf('\n', from); at !== -1 && at < to; at = s.indexOf('\n', at + 1)) n++;
    return n;
  }

  // Shows `text` in the view: the blocks the edit touched are replaced now,
  // highlighted by themselves; the whole text follows after a pause.
  function show(code, text) {
    var st = code.__kView;
    var g = grammarOf(code);
    if (!st || st.grammar !== (g ? g.name : '') || !st.chunks.length || !text.length) {
      renderWhole(code, text);
      return;
    }
    var before = st.text;
    if (before === text) return;
    if (code.__kPause) clearTimeout(code.__kPause);
    code.__kPause = setTimeout(function () { renderWhole(code, code.__kView.text); }, PAUSE_MS);

    // The changed span: what lies between the common start and the common end.
    var shorter = Math.min(before.length, text.length);
    var head = 0;
    while (head < shorter && before.charCodeAt(head) === text.charCodeAt(head)) head++;
    var tail = 0;
    while (tail < shorter - head &&
           before.charCodeAt(before.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
    var firstLine = countBreaks(text, 0, head);
    var lastOld = firstLine + countBreaks(before, head, before.length - tail);
    var grown = countBreaks(text, head, text.length - tail) - (lastOld - firstLine);

    // The blocks holding lines firstLine..lastOld of the old text.
    var chunks = st.chunks;
    var start = 0, i0 = -1, i1 = -1, startOfI0 = 0;
    for (var i = 0; i < chunks.length; i++) {
      var end = start + chunks[i].lines; // exclusive
      if (i0 < 0 && (firstLine < end || i === chunks.length - 1)) { i0 = i; startOfI0 = start; }
      if (i0 >= 0 && (lastOld < end || i === chunks.length - 1)) { i1 = i; break; }
      start = end;
    }
    var endOfI1 = start + chunks[i1].lines;
    var last = i1 === chunks.length - 1;
    // Those lines in the new text (found without splitting the whole of it).
    var to = last ? text.length : lineOffset(text, endOfI1 + grown);
    var piece = text.slice(Math.min(lineOffset(text, startOfI0), to), to);
    // With a line break after it, the piece's last line counts even when empty.
    if (endsOpen(piece)) piece += '\n';
    var marked = piece.length ? markupLines(piece, g) : [];
    var fresh = chunksOf(marked, last && endsOpen(text));
    var next = i1 + 1 < chunks.length ? chunks[i1 + 1].el : null;
    for (var k = 0; k < fresh.length; k++) code.insertBefore(elementOf(fresh[k]), next);
    for (var r = i0; r <= i1; r++) {
      if (chunks[r].el.parentNode === code) code.removeChild(chunks[r].el);
    }
    st.chunks = chunks.slice(0, i0).concat(fresh, chunks.slice(i1 + 1));
    st.text = text;
    if (!st.chunks.length) renderWhole(code, text);
  }

  document.addEventListener('input', function (e) {
    var input = e.target;
    if (!input || !input.classList || !input.classList.contains('code-layer-input')) return;
    var box = boxOf(input);
    var code = box && codeOf(partOf(box, 'code-layer-view'));
    if (!code) return;
    var text = input.value + (code.getAttribute('data-tail') || '');
    // The first key of a frame shows at once; keys that follow it before the
    // frame is drawn (a page behind on a backlog of keys) are shown together
    // when it is.
    if (code.__kFrame) {
      code.__kPending = text;
      return;
    }
    show(code, text);
    code.__kFrame = requestAnimationFrame(function () {
      code.__kFrame = 0;
      var pending = code.__kPending;
      code.__kPending = null;
      if (pending != null) show(code, pending);
    });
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
    if (!box || !partOf(box, 'code-layer-input')) {
      if (window.Prism && window.Prism.highlightElement) window.Prism.highlightElement(code);
      return;
    }
    var text = code.textContent;
    code.__kView = null;
    code.__kPending = null; // typing the new text replaces
    renderWhole(code, text);
  };
})();
