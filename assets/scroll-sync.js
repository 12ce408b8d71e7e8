// Keeps a code editor's highlighted copy scrolled with its text area: the PRE
// right after a "code-editor-textarea", or the "prism-mirror" PRE right
// before a "prism-textarea" (the layered editor). One capturing listener sees
// every element scroll.
document.addEventListener('scroll', function (e) {
  var t = e.target;
  if (!t || !t.classList) return;
  var pre = null;
  if (t.classList.contains('code-editor-textarea')) {
    pre = t.nextElementSibling;
  } else if (t.classList.contains('prism-textarea')) {
    pre = t.previousElementSibling;
    if (pre && !pre.classList.contains('prism-mirror')) pre = null;
  }
  if (!pre || pre.tagName !== 'PRE') return;
  pre.scrollTop = t.scrollTop;
  pre.scrollLeft = t.scrollLeft;
}, true);

// Highlights one element (a layered editor's mirror) by its id; the host
// passes the id as a JSON literal. Without Prism the text stays plain.
window.kestruneHighlight = function (id) {
  var el = typeof id === 'string' ? document.getElementById(id) : null;
  if (!el || !window.Prism || !window.Prism.highlightElement) return;
  window.Prism.highlightElement(el);
};
