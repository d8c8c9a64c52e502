'use strict';
// A real browser shows a render in a plain <img>, then reads it with fetch()
// and <img crossorigin>. From a loopback page that works, also when the
// <img> has put the render in the browser's cache first (the reply varies
// with Origin); from a public page the service refuses to be read. The
// public name is mapped to 127.0.0.1 inside the browser; the pages come from
// a server of their own, so only the requests to plotforge meet its rules.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawn, execFile } = require('child_process');

const CHROMIUM = process.env.PLOTFORGE_CHROMIUM || '/usr/bin/chromium';
// Chromium will not start as root with its sandbox on; a user's run keeps it.
const SANDBOX = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
const BIN = process.env.PLOTFORGE_BIN;
const PUBLIC = 'plots.example';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'plotforge-browser-'));
let service;
let output = '';
let pages;
let renders;

// Starts plotforge on plain HTTP and a free port; resolves with its base address.
function startPlotforge() {
  return new Promise((resolve, reject) => {
    const env = { PATH: process.env.PATH, HOME: process.env.HOME, ORVANE_GRAPHICS_PROTOCOL: 'http',
      ORVANE_GRAPHICS_PORT: '0', PLOTFORGE_LOG: 'info' };
    for (const k of ['TSAN_OPTIONS', 'ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
      if (process.env[k]) env[k] = process.env[k];
    }
    service = spawn(BIN, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const timer = setTimeout(() => reject(new Error(`plotforge did not listen: ${output}`)), 60000);
    const take = (d) => {
      output += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    service.stdout.on('data', take);
    service.stderr.on('data', take);
    service.on('exit', (code) => reject(new Error(`plotforge ended with ${code}: ${output}`)));
  });
}

function pageHtml(shown, unseen) {
  return `<!doctype html><html><body><pre id="result">pending</pre><script>
const load = (url, crossOrigin) => new Promise((resolve) => {
  const img = new Image();
  if (crossOrigin) img.crossOrigin = 'anonymous';
  img.onload = () => resolve({ width: img.naturalWidth });
  img.onerror = () => resolve({ error: 'no image' });
  img.src = url;
});
const read = (url) => fetch(url).then(async (r) => ({ status: r.status, type: r.headers.get('content-type'),
  bytes: (await r.arrayBuffer()).byteLength }), (e) => ({ error: String(e) }));
(async () => {
  const plain = await load(${JSON.stringify(shown)}, false);
  const cached = await read(${JSON.stringify(shown)});
  const crossorigin = await load(${JSON.stringify(shown)}, true);
  const fresh = await read(${JSON.stringify(unseen)});
  document.getElementById('result').textContent = JSON.stringify({ plain, cached, crossorigin, fresh });
})().catch((e) => { document.getElementById('result').textContent = JSON.stringify({ error: String(e) }); });
</script></body></html>`;
}

// Loads `url` in a fresh headless profile and returns the page's result.
async function runPage(url, profile) {
  const args = ['--headless', ...SANDBOX, '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${path.join(work, profile)}`,
    `--host-resolver-rules=MAP ${PUBLIC} 127.0.0.1`, '--disable-features=HttpsUpgrades',
    '--virtual-time-budget=30000', '--dump-dom', url];
  const dom = await new Promise((resolve, reject) => {
    execFile(CHROMIUM, args, { timeout: 120000, maxBuffer: 8 * 1024 * 1024 }, (error, stdout, stderr) => {
      if (error && !stdout) return reject(new Error(`${error.message}\n${stderr}`));
      resolve(stdout);
    });
  });
  const m = /<pre id="result">([^<]*)<\/pre>/.exec(dom);
  assert.ok(m, dom);
  const result = JSON.parse(m[1].replace(/&quot;/g, '"'));
  assert.equal(result.error, undefined, JSON.stringify(result));
  return result;
}

test.before(async () => {
  if (!BIN) throw new Error('PLOTFORGE_BIN must name the built plotforge executable');
  const base = await startPlotforge();
  // A 16 x 16 histogram, stored without an Origin as the application does.
  const values = Array.from({ length: 256 }, (_, i) => i % 7);
  const stored = await fetch(`${base}/graph`, { method: 'PUT', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ histograms: [{ inner: values, res: 16, compressed: false }] }) });
  assert.equal(stored.status, 200);
  const id = encodeURIComponent((await stored.json()).ids[0]);
  const render = (side) => `${base}/graph?ids=${id}&pixel_ratio=1&width=${side}&height=${side}`;
  // Each page shows its own renders, so that neither meets the other's in a cache.
  renders = { loopback: [render(64), render(65)], public: [render(66), render(67)] };
  pages = http.createServer((req, res) => {
    const which = req.url.startsWith('/public') ? renders.public : renders.loopback;
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(pageHtml(...which));
  });
  await new Promise((resolve) => pages.listen(0, '127.0.0.1', resolve));
});
test.after(() => {
  if (service) service.kill('SIGKILL');
  if (pages) pages.close();
  fs.rmSync(work, { recursive: true, force: true });
});

const skip = !fs.existsSync(CHROMIUM) && 'no chromium';

test('a loopback page shows a render, then reads it with fetch() and <img crossorigin>', { skip }, async () => {
  const r = await runPage(`http://127.0.0.1:${pages.address().port}/loopback`, 'loopback');
  assert.ok(r.plain.width > 0, JSON.stringify(r));
  // The same render, which the <img> above has just put in the cache.
  assert.deepEqual(r.cached, { status: 200, type: 'image/png', bytes: r.cached.bytes }, JSON.stringify(r));
  assert.ok(r.cached.bytes > 8, JSON.stringify(r));
  assert.equal(r.crossorigin.width, r.plain.width, JSON.stringify(r));
  assert.equal(r.fresh.status, 200, JSON.stringify(r));
});

test('a public page can show a render but cannot read one', { skip }, async () => {
  const origin = `http://${PUBLIC}:${pages.address().port}`;
  const r = await runPage(`${origin}/public`, 'public');
  // A plain <img> sends no Origin: the page may show what it cannot read.
  assert.ok(r.plain.width > 0, JSON.stringify(r));
  assert.match(r.cached.error || '', /TypeError/, JSON.stringify(r));
  assert.deepEqual(r.crossorigin, { error: 'no image' }, JSON.stringify(r));
  assert.match(r.fresh.error || '', /TypeError/, JSON.stringify(r));
  // Refused by the service itself, by name.
  assert.ok(output.includes(`OriginNotAllowed("${origin}")`), output);
});
