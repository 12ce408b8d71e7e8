// Kestrune page runtime: applies the host's patch batches to the DOM and
// delegates events back to the host. Loaded once by the boot page; nothing
// else in the page runs our code. Texts and attribute values arrive as data
// and are applied with createTextNode/setAttribute; the only markup inserted
// is sanitized by the host (op 8). Opcodes match src/ui/patch.h.
(function () {
  'use strict';
  if (window.top !== window) return; // the bridge lives in the top frame only
  if (window.kestrune) return;

  var SVG_NS = 'http://www.w3.org/2000/svg';
  var REFUSED_TAGS = { script: 1, object: 1, embed: 1, base: 1, meta: 1, link: 1, frame: 1, frameset: 1,
    applet: 1, noscript: 1, template: 1 };
  var PREVENT_DEFAULT = 1, STOP_PROPAGATION = 2, PREVENT_ENTER = 4, HAS_HANDLER = 16;
  var EVENT_TYPES = ['click', 'mousedown', 'input', 'change', 'keydown', 'submit', 'dragover', 'dragleave',
    'drop', 'scroll', 'focusin', 'focusout', 'mouseenter', 'mouseleave'];
  // The pointer entering or leaving a child is not the element's own crossing.
  var OWN_TARGET_ONLY = { mouseenter: 1, mouseleave: 1 };

  var nodes = new Map();
  var root = null;
  var seq = 0;

  function post(msg) {
    var text = JSON.stringify(msg);
    if (typeof window.__kestrunePost === 'function') {
      window.__kestrunePost(text);
    } else if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge) {
      window.webkit.messageHandlers.bridge.postMessage(text);
    }
  }

  function rootNode() {
    if (!root || !root.isConnected) root = document.getElementById('kestrune-root') || document.body;
    return root;
  }

  function byId(id) {
    return id === 1 ? rootNode() : nodes.get(id);
  }

  function forget(n) {
    if (n.__kid !== undefined) nodes.delete(n.__kid);
    for (var c = n.firstChild; c; c = c.nextSibling) forget(c);
  }

  function safeAttr(name, value) {
    var lower = String(name).toLowerCase();
    if (lower.lastIndexOf('on', 0) === 0) return false;
    if ((lower === 'href' || lower === 'src' || lower === 'action' || lower === 'formaction' || lower === 'xlink:href') &&
        /^\s*(javascript|vbscript):/i.test(String(value))) return false;
    return true;
  }

  function setProp(el, name, value, hostSeq) {
    if (name === 'value' || name === 'checked') {
      // Never over typing the host has not seen yet, nor during IME composition.
      if ((el.__kseq || 0) > hostSeq || el.__kcomposing) return;
    }
    if (el[name] !== value) el[name] = value;
  }

  // ---- focus and scrolling helpers (declared on elements by the host) ----
  var traps = []; // {root, opener}, innermost last
  var FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), ' +
    'textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

  function focusables(root) {
    return Array.prototype.filter.call(root.querySelectorAll(FOCUSABLE), function (el) {
      return el.getClientRects().length > 0 || el === document.activeElement;
    });
  }

  function focusEl(el) {
    try { el.focus({ preventScroll: false }); } catch (e) { /* not focusable */ }
  }

  function scrollState() {
    var list = document.querySelectorAll('[data-keep-scroll], [data-stick-bottom]');
    var out = [];
    for (var i = 0; i < list.length; i++) {
      var el = list[i];
      out.push({ el: el, top: el.scrollTop, height: el.scrollHeight, first: el.firstElementChild,
        bottom: el.scrollHeight - el.scrollTop - el.clientHeight <= 24 });
    }
    return out;
  }

  function restoreScroll(saved) {
    for (var i = 0; i < saved.length; i++) {
      var s = saved[i], el = s.el;
      if (!el.isConnected) continue;
      if (el.hasAttribute('data-stick-bottom') && s.bottom) {
        el.scrollTop = el.scrollHeight;
      } else if (el.hasAttribute('data-keep-scroll') && s.first && s.first.isConnected &&
                 s.first.parentNode === el && el.firstElementChild !== s.first) {
        el.scrollTop = s.top + (el.scrollHeight - s.height); // rows prepended above: keep the view
      }
    }
  }

  function afterInsert(created, opener) {
    var target = null;
    for (var i = 0; i < created.length; i++) {
      var el = created[i];
      if (!el.isConnected || el.nodeType !== 1) continue;
      if (el.hasAttribute('data-focus-trap')) {
        traps.push({ root: el, opener: opener });
        if (!el.contains(document.activeElement)) {
          var inner = el.querySelector('[data-focus-on-mount]') || focusables(el)[0];
          target = inner || el;
          if (!inner && !el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
        }
      } else if (el.hasAttribute('data-focus-on-mount')) {
        target = el;
      }
    }
    if (target) focusEl(target);
  }

  function dropTraps() {
    // A trap that left the page gives the focus back to where it came from.
    for (var i = traps.length - 1; i >= 0; i--) {
      var t = traps[i];
      if (t.root.isConnected) continue;
      traps.splice(i, 1);
      var back = t.opener;
      if (back && back.isConnected && (!document.activeElement || document.activeElement === document.body ||
                                       !document.activeElement.isConnected)) focusEl(back);
    }
  }

  // The focus stays inside the innermost trap: WebKit does not focus a button
  // on click, and a patch may remove the focused element; either would leave
  // the focus on the body, where the dialog's keys (Escape, Tab) never arrive.
  function keepFocusInTrap(hint) {
    if (!traps.length) return;
    var root = traps[traps.length - 1].root;
    if (!root.isConnected) return;
    var at = document.activeElement;
    if (at && at !== document.body && root.contains(at)) return;
    if (at && at !== document.body && at.isConnected) return; // focus moved on purpose (another frame, a menu)
    var target = hint && root.contains(hint) && hint.closest ? hint.closest(FOCUSABLE) : null;
    if (!target || !root.contains(target)) {
      if (!root.hasAttribute('tabindex')) root.setAttribute('tabindex', '-1');
      target = root;
    }
    focusEl(target);
  }

  document.addEventListener('click', function (e) {
    if (!traps.length) return;
    var root = traps[traps.length - 1].root;
    if (root.isConnected && root.contains(e.target)) keepFocusInTrap(e.target);
  }, true);

  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Tab' || !traps.length) return;
    var root = traps[traps.length - 1].root;
    if (!root.isConnected) return;
    var list = focusables(root);
    if (!list.length) { e.preventDefault(); return; }
    var first = list[0], last = list[list.length - 1];
    var at = document.activeElement;
    if (e.shiftKey && (at === first || !root.contains(at))) { e.preventDefault(); focusEl(last); }
    else if (!e.shiftKey && (at === last || !root.contains(at))) { e.preventDefault(); focusEl(first); }
  }, true);

  function apply(batch) {
    var saved = scrollState();
    var created = [];
    var opener = document.activeElement;
    var active = document.activeElement;
    var selStart = null, selEnd = null, selDir = null;
    try {
      if (active && typeof active.selectionStart === 'number') {
        selStart = active.selectionStart; selEnd = active.selectionEnd; selDir = active.selectionDirection;
      }
    } catch (e) { /* inputs without a caret (checkbox) */ }

    for (var i = 0; i < batch.length; i++) {
      var op = batch[i];
      var n;
      switch (op[0]) {
        case 0: {
          var tag = String(op[2]);
          if (REFUSED_TAGS[tag.toLowerCase()]) tag = 'span';
          n = op[3] ? document.createElementNS(SVG_NS, tag) : document.createElement(tag);
          n.__kid = op[1];
          nodes.set(op[1], n);
          created.push(n);
          break;
        }
        case 1:
          n = document.createTextNode(op[2]);
          n.__kid = op[1];
          nodes.set(op[1], n);
          break;
        case 2:
          n = byId(op[1]);
          if (n && safeAttr(op[2], op[3])) n.setAttribute(op[2], op[3]);
          break;
        case 3:
          n = byId(op[1]);
          if (n) n.removeAttribute(op[2]);
          break;
        case 4:
          n = byId(op[1]);
          if (n) setProp(n, op[2], op[3], op[4]);
          break;
        case 5:
          n = byId(op[1]);
          if (!n) break;
          if (n.nodeType === 3) {
            if (n.data !== op[2]) n.data = op[2];
          } else {
            for (var c = n.firstChild; c; c = c.nextSibling) forget(c);
            n.textContent = op[2];
          }
          break;
        case 6: {
          var parent = byId(op[1]);
          n = byId(op[2]);
          var before = op[3] ? byId(op[3]) : null;
          if (parent && n) parent.insertBefore(n, before || null);
          break;
        }
        case 7:
          n = byId(op[1]);
          if (n) {
            if (n.parentNode) n.parentNode.removeChild(n);
            forget(n);
          }
          break;
        case 8:
          n = byId(op[1]);
          if (n) {
            for (var h = n.firstChild; h; h = h.nextSibling) forget(h);
            n.innerHTML = op[2]; // sanitized by the host; inserted scripts do not run
          }
          break;
        case 9:
          n = byId(op[1]);
          if (n) (n.__kl || (n.__kl = {}))[op[2]] = op[3];
          break;
        case 10:
          n = byId(op[1]);
          if (n && n.__kl) delete n.__kl[op[2]];
          break;
      }
    }

    // A moved node loses focus; give it back with its caret.
    if (active && active !== document.body && active.isConnected && document.activeElement !== active) {
      try {
        active.focus({ preventScroll: true });
        if (selStart !== null) active.setSelectionRange(selStart, selEnd, selDir || undefined);
      } catch (e) { /* not focusable any more */ }
    }
    dropTraps();
    afterInsert(created, opener && opener !== document.body ? opener : null);
    keepFocusInTrap(null);
    fitTextareas();
    restoreScroll(saved);
  }

  // A text area marked data-autosize is as tall as its text, wrapped lines
  // included, up to its CSS max-height; past that it scrolls.
  function fitTextarea(el) {
    el.style.height = 'auto';
    el.style.height = el.scrollHeight + 'px';
  }
  function fitTextareas() {
    var list = document.querySelectorAll('textarea[data-autosize]');
    for (var i = 0; i < list.length; i++) fitTextarea(list[i]);
  }
  document.addEventListener('input', function (e) {
    if (e.target && e.target.matches && e.target.matches('textarea[data-autosize]')) fitTextarea(e.target);
  }, true);
  window.addEventListener('resize', fitTextareas);

  function byAttrId(id) {
    return typeof id === 'string' ? document.getElementById(id) : null;
  }

  function focusById(id) {
    var el = byAttrId(id);
    if (el) focusEl(el);
  }

  function scrollToBottom(id) {
    var el = byAttrId(id);
    if (el) el.scrollTop = el.scrollHeight;
  }

  function isAtBottom(id, slack) {
    var el = byAttrId(id);
    if (!el) return false;
    return el.scrollHeight - el.scrollTop - el.clientHeight <= (typeof slack === 'number' ? slack : 24);
  }

  function fileToData(file) {
    return new Promise(function (resolve) {
      var reader = new FileReader();
      reader.onload = function () {
        var url = String(reader.result || '');
        resolve({ name: file.name, type: file.type, data: url.slice(url.indexOf(',') + 1) });
      };
      reader.onerror = function () { resolve({ name: file.name, type: file.type, data: '' }); };
      reader.readAsDataURL(file);
    });
  }

  function describe(e, target) {
    var msg = { t: 'event', node: target.__kid, type: e.type, seq: ++seq };
    var t = e.target;
    if (e.type === 'input' || e.type === 'change') {
      if (t && 'value' in t) msg.value = String(t.value);
      if (t && 'checked' in t) msg.checked = !!t.checked;
      if (t && t.nodeType === 1) t.__kseq = msg.seq;
    }
    if (e.type === 'keydown') {
      msg.key = e.key;
      // An input method's Enter (or any key of a composition) must not send.
      msg.composing = !!(e.isComposing || e.keyCode === 229);
    }
    if ('shiftKey' in e) {
      msg.shift = e.shiftKey; msg.ctrl = e.ctrlKey; msg.alt = e.altKey; msg.meta = e.metaKey;
    }
    if (e.type === 'mousedown' || e.type === 'click') {
      msg.button = e.button; msg.screenX = e.screenX; msg.screenY = e.screenY;
    }
    msg.time = e.timeStamp;
    if (e.type === 'scroll' && t && t.nodeType === 1) {
      msg.scrollTop = t.scrollTop; msg.scrollLeft = t.scrollLeft;
    }
    return msg;
  }

  function onEvent(e) {
    var type = e.type;
    var first = null;
    var wantsDrop = false;
    var last = OWN_TARGET_ONLY[type] && e.target ? e.target.parentNode : document;
    for (var n = e.target; n && n !== document && n !== last; n = n.parentNode) {
      var ls = n.__kl;
      if (!ls) continue;
      if (type === 'dragover' && ls.drop !== undefined) wantsDrop = true;
      var f = ls[type];
      if (f === undefined) continue;
      if (f & PREVENT_DEFAULT) e.preventDefault();
      if ((f & PREVENT_ENTER) && e.key === 'Enter' && !e.shiftKey && !e.isComposing && e.keyCode !== 229) {
        e.preventDefault();
      }
      if (!first && (f & HAS_HANDLER)) first = n;
      if (f & STOP_PROPAGATION) break;
    }
    if (wantsDrop) e.preventDefault(); // lets the drop happen
    if (type === 'drop' && first) e.preventDefault(); // never open the dropped file in the view
    if (type === 'click') {
      // Content can never make the view load a URL: the host navigates.
      var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
      if (a) {
        e.preventDefault();
        if (!first && /^https?:\/\//i.test(a.getAttribute('href') || '')) post({ t: 'link', href: a.getAttribute('href') });
      }
    }
    if (type === 'submit') e.preventDefault();
    if (!first) return;
    if (type === 'input' && (e.isComposing || (e.target && e.target.__kcomposing))) return;
    var msg = describe(e, first);
    var t = e.target;
    var files = null;
    if (type === 'drop' && e.dataTransfer) files = e.dataTransfer.files;
    if (type === 'change' && t && t.type === 'file') files = t.files;
    if (files && files.length) {
      Promise.all(Array.prototype.map.call(files, fileToData)).then(function (list) {
        msg.files = list;
        post(msg);
      });
      return;
    }
    post(msg);
  }

  // The typing probe, on when the host names elements to watch: each input
  // event's time against the next animation frame, and (shortly after
  // patches and focus changes) the boxes of the named elements, the length
  // and end of their values, and which element has the focus. Page times
  // are milliseconds since the epoch.
  var probe = Array.isArray(window.__kestruneProbe) ? window.__kestruneProbe : null;
  var probeTimer = 0;
  function testIdOf(el) {
    return el && el.getAttribute ? el.getAttribute('data-testid') : null;
  }
  function probeKey(e) {
    var t = e.target;
    var at = performance.timeOrigin + performance.now();
    var len = t && typeof t.value === 'string' ? t.value.length : -1;
    requestAnimationFrame(function () {
      post({ t: 'probe', kind: 'key', id: testIdOf(t), len: len, input: at,
        frame: performance.timeOrigin + performance.now() });
    });
  }
  function probeBoxes() {
    if (!probe || probeTimer) return;
    probeTimer = setTimeout(function () {
      probeTimer = 0;
      var boxes = {}, values = {};
      for (var i = 0; i < probe.length; i++) {
        var el = document.querySelector('[data-testid="' + CSS.escape(String(probe[i])) + '"]');
        if (!el) continue;
        var r = el.getBoundingClientRect();
        boxes[probe[i]] = [r.left, r.top, r.width, r.height];
        if (typeof el.value === 'string') values[probe[i]] = [el.value.length, el.value.slice(-400)];
      }
      post({ t: 'probe', kind: 'boxes', boxes: boxes, values: values, focus: testIdOf(document.activeElement) });
    }, 150);
  }
  if (probe) {
    document.addEventListener('input', probeKey, true);
    document.addEventListener('focusin', probeBoxes, true);
    var applyBatch = apply;
    apply = function (batch) {
      applyBatch(batch);
      probeBoxes();
    };
  }

  // Every key press is acknowledged to the host, which keeps a pointer press
  // behind the keys typed before it: a click never takes the focus away from
  // the field those keys were typed into while they are still on their way.
  document.addEventListener('keydown', function () { post({ t: 'key_seen' }); }, true);

  for (var i = 0; i < EVENT_TYPES.length; i++) document.addEventListener(EVENT_TYPES[i], onEvent, true);
  document.addEventListener('compositionstart', function (e) {
    if (e.target && e.target.nodeType === 1) e.target.__kcomposing = true;
  }, true);
  document.addEventListener('compositionend', function (e) {
    var t = e.target;
    if (!t || t.nodeType !== 1) return;
    t.__kcomposing = false;
    // The input events of the composition were held back: send the result once.
    onEvent({ type: 'input', target: t, isComposing: false, preventDefault: function () {}, timeStamp: e.timeStamp });
  }, true);

  // A hover menu marked data-keep-in-window opens above its button when there
  // is no room below, and moves left or right to stay inside the window.
  function keepMenusInWindow() {
    var menus = document.querySelectorAll('[data-keep-in-window]');
    for (var i = 0; i < menus.length; i++) {
      var m = menus[i];
      if (m.offsetParent === null) continue;  // hidden
      m.style.transform = '';
      m.style.top = '';
      m.style.bottom = '';
      var r = m.getBoundingClientRect();
      var holder = m.offsetParent.getBoundingClientRect();
      if (r.bottom > innerHeight - 8 && holder.top - r.height > 8) {
        m.style.top = 'auto';
        m.style.bottom = '100%';
        r = m.getBoundingClientRect();
      }
      var dx = Math.min(0, innerWidth - 8 - r.right);
      if (r.left + dx < 8) dx = 8 - r.left;
      if (dx) m.style.transform = 'translateX(' + dx + 'px)';
    }
  }
  document.addEventListener('mouseover', keepMenusInWindow, true);
  document.addEventListener('focusin', keepMenusInWindow, true);

  // A chart frame reports its content's height (a script the app puts into its
  // document); the frame takes that height, within bounds. Nothing else from a
  // frame is acted on.
  window.addEventListener('message', function (e) {
    var d = e.data;
    if (!d || typeof d !== 'object' || typeof d.kestruneFrameHeight !== 'number') return;
    var frames = document.querySelectorAll('iframe[data-fit-height]');
    for (var i = 0; i < frames.length; i++) {
      if (frames[i].contentWindow !== e.source) continue;
      var h = Math.max(120, Math.min(900, Math.ceil(d.kestruneFrameHeight)));
      frames[i].style.height = h + 'px';
    }
  });

  // The host numbers its calls to the page (patch batches and scripts) from 1
  // for each page: WebKit may deliver two of them out of order, so one that
  // comes early waits for those before it, and a script never runs before the
  // patches sent ahead of it. (A batch without a number is applied as it comes.)
  var nextCall = 1;
  var earlyCalls = {};
  function run(call) {
    if (!call.script) {
      apply(call.batch);
      return;
    }
    // A script's failure is its own caller's, never the batch's after it.
    try {
      Promise.resolve(call.script()).then(call.resolve, call.reject);
    } catch (e) {
      call.reject(e);
    }
  }
  function inOrder(n, call) {
    if (typeof n !== 'number') {
      run(call);
      return;
    }
    if (n > nextCall) {
      earlyCalls[n] = call;
      return;
    }
    if (n < nextCall) {
      if (call.script) call.reject(new Error('page call ' + n + ' came twice'));
      return;
    }
    var failure = null;
    for (;;) {
      try {
        run(call);
      } catch (e) {
        if (!failure) failure = e;
      }
      nextCall++;
      if (!Object.prototype.hasOwnProperty.call(earlyCalls, nextCall)) break;
      call = earlyCalls[nextCall];
      delete earlyCalls[nextCall];
    }
    if (failure) throw failure;
  }
  function applyInOrder(batch, n) {
    inOrder(n, { batch: batch });
  }
  // Runs `script` (a function) in its turn; resolves with what it returns.
  function runInOrder(n, script) {
    return new Promise(function (resolve, reject) {
      inOrder(n, { script: script, resolve: resolve, reject: reject });
    });
  }

  window.kestrune = Object.freeze({ apply: applyInOrder, runInOrder: runInOrder, focus: focusById,
    scrollToBottom: scrollToBottom, isAtBottom: isAtBottom });
})();
