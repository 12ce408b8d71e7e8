// Keeps a code editor's highlighted copy (the PRE right after its text area)
// scrolled with the text area. One capturing listener sees every element scroll.
document.addEventListener('scroll', function (e) {
  var t = e.target;
  if (!t || !t.classList || !t.classList.contains('code-editor-textarea')) return;
  var pre = t.nextElementSibling;
  if (!pre || pre.tagName !== 'PRE') return;
  pre.scrollTop = t.scrollTop;
  pre.scrollLeft = t.scrollLeft;
}, true);
