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
  const assetsDir = process.argv[3] ? path.resolve(process.argv[3]) : null;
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

  const kOrigin = 'http://kestrune.test';
  if (assetsDir) {
    await context.route('**/*', async (route) => {
      const url = new URL(route.request().url());
      if (url.origin !== kOrigin || !url.pathname.startsWith('/assets/')) return route.abort();
      const file = path.resolve(assetsDir, decodeURIComponent(url.pathname.slice('/assets/'.length)));
      if (!file.startsWith(assetsDir + path.sep) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ path: file });
    });
    await page.setViewportSize({ width: 1280, height: 900 });
  }

  async function reset() {
    if (assetsDir) {
      await page.goto(kOrigin + '/assets/index.html');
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
    screenshot: async (c) => { await page.screenshot({ path: c.path, fullPage: !!c.full_page }); return {}; },
    viewport: async (c) => { await page.setViewportSize({ width: c.width, height: c.height }); return {}; },
    patch: async (c) => {
      await page.evaluate((b) => window.kestrune.apply(JSON.parse(b)), c.batch);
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
    type: async (c) => { await page.keyboard.type(c.text); return {}; },
    press: async (c) => { await page.keyboard.press(c.key); return {}; },
    // Two animation frames: lets the page's posted messages come out first.
    settle: async () => {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return {};
    },
    screenshot: async (c) => { await page.screenshot({ path: c.path, fullPage: !!c.full }); return {}; },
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
