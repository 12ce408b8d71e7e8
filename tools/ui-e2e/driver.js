// Drives headless Chromium for the UI runtime's page tests. Reads one JSON
// command a line on stdin and answers one JSON line on stdout ({rid, ...});
// messages the page posts to the host come out as {page: "<json>"} lines.
// Usage: node driver.js <path of assets/ui/runtime.js> [<built assets folder>]
// With an assets folder the page is the real boot page with the real
// stylesheets and fonts, served from that folder under /assets/ (nothing
// leaves the process: every request is answered from the folder or refused).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

function out(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch (e) { /* next */ }
    }
  }
  return null;
}

async function main() {
  const runtimeJs = fs.readFileSync(process.argv[2], 'utf8');
  // The real boot page, served from this built assets folder (see reset).
  const bootAssetsDir = process.argv[3] ? path.resolve(process.argv[3]) : null;
  const exe = findChromium();
  if (!exe) {
    out({ fatal: 'chromium not found on PATH' });
    return;
  }
  let chromium;
  try {
    chromium = require('playwright-core').chromium;
  } catch (e) {
    out({ fatal: 'playwright-core missing: ' + e.message });
    return;
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-ui-e2e-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, { executablePath: exe, headless: true, args });
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    out({ fatal: 'chromium did not start: ' + e.message.split('\n')[0] });
    return;
  }
  const cleanup = async () => {
    try { await context.close(); } catch (e) { /* already gone */ }
    fs.rmSync(profile, { recursive: true, force: true });
  };
  const page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (err) => out({ pageerror: String(err && err.message || err) }));
  await page.exposeBinding('__kestrunePost', (source, text) => {
    // Only the top frame's messages reach the host.
    if (source.frame !== page.mainFrame()) return;
    out({ page: text });
  });

  // With a built assets folder (load_assets) the page is the app's own: its
  // stylesheets, icon font, Prism bundle and scroll sync, served from that
  // folder under a private origin; otherwise a bare page with the applier.
  let assetsDir = null;
  const appOrigin = 'http://kestrune.test';
  if (!bootAssetsDir) await page.route(appOrigin + '/**', async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/') {
      const css = ['main.css', 'tailwind.css', 'prism/prism-tomorrow.min.css', 'material-icons/material-icons.css'];
      const js = ['prism/prism-bundle.min.js', 'code-editor.js', 'ui/runtime.js', 'ui/chart-capture.js'];
      const body = '<!doctype html><html><head><meta charset="utf-8">' +
        css.map((c) => '<link rel="stylesheet" href="/assets/' + c + '">').join('') +
        js.map((j) => '<script src="/assets/' + j + '"></script>').join('') +
        '</head><body><div id="kestrune-root"></div></body></html>';
      await route.fulfill({ status: 200, contentType: 'text/html', body });
      return;
    }
    const rel = decodeURIComponent(url.pathname.replace(/^\/assets\//, ''));
    const file = path.resolve(assetsDir || '/nonexistent', rel);
    if (!assetsDir || !file.startsWith(path.resolve(assetsDir) + path.sep) || !fs.existsSync(file)) {
      await route.fulfill({ status: 404, body: '' });
      return;
    }
    await route.fulfill({ status: 200, path: file });
  });

  // With a built assets folder on the command line the page is the real boot
  // page with the real stylesheets and fonts (nothing leaves the process:
  // every request is answered from the folder or refused).
  const kOrigin = 'http://kestrune.test';
  if (bootAssetsDir) {
    await context.route('**/*', async (route) => {
      const url = new URL(route.request().url());
      if (url.origin !== kOrigin || !url.pathname.startsWith('/assets/')) return route.abort();
      const file = path.resolve(bootAssetsDir, decodeURIComponent(url.pathname.slice('/assets/'.length)));
      if (!file.startsWith(bootAssetsDir + path.sep) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ path: file });
    });
    await page.setViewportSize({ width: 1280, height: 900 });
  }

  async function reset() {
    if (bootAssetsDir || assetsDir) {
      await page.goto(bootAssetsDir ? kOrigin + '/assets/index.html' : appOrigin + '/');
      await page.evaluate(() => document.fonts.ready);
      return;
    }
    await page.goto('about:blank');
    await page.setContent('<!doctype html><html><head><meta charset="utf-8"></head>' +
      '<body><div id="kestrune-root"></div></body></html>');
    await page.addScriptTag({ content: runtimeJs });
  }
  await reset();
  out({ ready: true });

  const handlers = {
    reset: async () => { await reset(); return {}; },
    load_assets: async (c) => {
      assetsDir = c.dir;
      if (c.width && c.height) await page.setViewportSize({ width: c.width, height: c.height });
      await reset();
      return {};
    },
    // The real stylesheets and page scripts (file paths), as the boot page has them.
    assets: async (c) => {
      for (const file of c.styles || []) await page.addStyleTag({ content: fs.readFileSync(file, 'utf8') });
      for (const file of c.scripts || []) await page.addScriptTag({ content: fs.readFileSync(file, 'utf8') });
      // Fonts travel inline: the blank page has no base to load them from.
      for (const f of c.fonts || []) {
        const data = fs.readFileSync(f.file).toString('base64');
        await page.addStyleTag({ content: '@font-face { font-family: "' + f.family + '"; font-style: normal; ' +
          'font-weight: 400; src: url(data:font/woff2;base64,' + data + ') format("woff2"); }' });
      }
      return {};
    },
    viewport: async (c) => { await page.setViewportSize({ width: c.width, height: c.height }); return {}; },
    patch: async (c) => {
      // The applier's own time per batch, for the page-side figures (window.__kestruneApplyMs).
      await page.evaluate((b) => {
        const t0 = performance.now();
        window.kestrune.apply(JSON.parse(b));
        (window.__kestruneApplyMs = window.__kestruneApplyMs || []).push(performance.now() - t0);
      }, c.batch);
      return {};
    },
    eval: async (c) => {
      await page.evaluate((js) => { (0, eval)(js); }, c.js);
      return {};
    },
    eval_value: async (c) => {
      try {
        const v = await page.evaluate(async (js) => {
          const fn = new Function('return (async () => {' + js + '\n})()');
          const r = await fn();
          if (typeof r === 'string') return { kind: 'string', value: r };
          if (r === null || r === undefined) return { kind: 'null', value: '' };
          let text;
          try { text = JSON.stringify(r); } catch (e) { text = String(r); }
          return { kind: 'other', value: text === undefined ? String(r) : text };
        }, c.js);
        return v;
      } catch (e) {
        return { kind: 'error', value: String(e.message || e).split('\n')[0] };
      }
    },
    html: async () => ({ html: await page.evaluate(() => document.getElementById('kestrune-root').innerHTML) }),
    // The root's DOM in the form of the C++ model of the page (tests/ui/fake_dom.h).
    canon: async () => ({ html: await page.evaluate(() => {
      const props = (n) => {
        const out = [];
        const tag = n.tagName;
        if ((tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') && n.value) out.push(['value', n.value]);
        for (const p of ['checked', 'disabled', 'selected']) if (n[p] === true) out.push([p, 'true']);
        return out.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
      };
      const canon = (n) => {
        if (n.nodeType === 3) return n.data;
        let s = '<' + n.tagName.toLowerCase();
        const attrs = [...n.attributes].map((a) => [a.name, a.value]).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
        for (const [k, v] of attrs) s += ' ' + k + '="' + v + '"';
        for (const [k, v] of props(n)) s += ' prop:' + k + '="' + v + '"';
        for (const k of Object.keys(n.__kl || {}).sort()) s += ' on:' + k + '="' + n.__kl[k] + '"';
        s += '>';
        for (const c of n.childNodes) s += canon(c);
        return s + '</' + n.tagName.toLowerCase() + '>';
      };
      return [...document.getElementById('kestrune-root').childNodes].map(canon).join('');
    }) }),
    js: async (c) => ({ value: await page.evaluate((js) => (0, eval)(js), c.js) }),
    click: async (c) => { await page.click(c.selector, { timeout: 5000, force: !!c.force }); return {}; },
    focus: async (c) => { await page.focus(c.selector, { timeout: 5000 }); return {}; },
    hover: async (c) => { await page.hover(c.selector, { timeout: 5000 }); return {}; },
    move_to: async (c) => { await page.mouse.move(c.x, c.y); return {}; },
    type: async (c) => { await page.keyboard.type(c.text); return {}; },
    press: async (c) => { await page.keyboard.press(c.key); return {}; },
    // A stylesheet of the built assets; the files it names (fonts) go in as
    // data URLs, since the test page has no origin to load them from.
    style: async (c) => {
      const dir = path.dirname(c.path);
      const types = { '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf', '.svg': 'image/svg+xml' };
      const css = fs.readFileSync(c.path, 'utf8').replace(/url\(([^)]+)\)/g, (whole, ref) => {
        const file = ref.replace(/["']/g, '').split(/[?#]/)[0];
        if (file.startsWith('data:')) return whole;
        try {
          const bytes = fs.readFileSync(path.join(dir, file));
          return 'url(data:' + (types[path.extname(file)] || 'application/octet-stream') + ';base64,' +
            bytes.toString('base64') + ')';
        } catch (e) {
          return whole;
        }
      });
      await page.addStyleTag({ content: css });
      return {};
    },
    screenshot: async (c) => {
      if (c.width) await page.setViewportSize({ width: c.width, height: c.height });
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: c.path, fullPage: !!(c.full || c.full_page) });
      return {};
    },
    // Two animation frames: lets the page's posted messages come out first.
    settle: async () => {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return {};
    },
    quit: async () => { await cleanup(); return {}; },
  };

  const rl = readline.createInterface({ input: process.stdin });
  for await (const line of rl) {
    if (!line.trim()) continue;
    let c;
    try { c = JSON.parse(line); } catch (e) { continue; }
    const h = handlers[c.cmd];
    let reply;
    try {
      reply = h ? await h(c) : { error: 'unknown command ' + c.cmd };
    } catch (e) {
      reply = { error: String(e.message || e).split('\n')[0] };
    }
    out(Object.assign({ rid: c.rid }, reply));
    if (c.cmd === 'quit') break;
  }
  await cleanup();
  process.exit(0);
}

main().catch((e) => {
  out({ fatal: String(e && e.message || e) });
  process.exit(0);
});
