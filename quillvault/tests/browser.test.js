'use strict';
// A real browser loads a page from another origin whose @font-face rule
// points at the service, and renders text in that font; the same page tries
// to read a file outside the service's roots and gets the not-found reply.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFile } = require('child_process');
const h = require('./harness');

const CHROMIUM = process.env.QUILLVAULT_CHROMIUM || '/usr/bin/chromium';
// Chromium will not start as root with its sandbox on; a user's run keeps it.
const SANDBOX = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
const work = h.tempDir('quillvault-browser-');
const tls = h.makeCertificate(work);
let service;
let page;

function pageHtml(fontUrl, outsideUrls) {
  return `<!doctype html><html><head><meta charset="utf-8"><style>
@font-face { font-family: "Vault"; src: url("${fontUrl}") format("truetype"); }
span { font-size: 32px; white-space: nowrap; }
#font { font-family: "Vault", monospace; } #fallback { font-family: monospace; }
</style></head><body>
<span id="font">Quillvault</span><br><span id="fallback">Quillvault</span>
<pre id="result">pending</pre>
<script>
const width = (id) => document.getElementById(id).getBoundingClientRect().width;
const outside = (url) => fetch(url).then(async (r) => ({ url, status: r.status, body: await r.text() }),
  (e) => ({ url, error: String(e) }));
Promise.all([document.fonts.load('32px "Vault"'), Promise.all(${JSON.stringify(outsideUrls)}.map(outside))]).then(([faces, outside]) => {
  document.getElementById('result').textContent = JSON.stringify({
    faces: faces.length, check: document.fonts.check('32px "Vault"'), font: width('font'), fallback: width('fallback'), outside });
}, (e) => { document.getElementById('result').textContent = JSON.stringify({ error: String(e) }); });
</script></body></html>`;
}

test.before(async () => {
  service = await h.startService(h.serviceEnv(tls, { APPDATA: path.join(work, 'appdata'), VITE_ORVANE_FONTS_PORT: undefined }));
  assert.ok(service.port, service.output());
  // The static root is work/appdata/Brenmark 11/static.
  fs.writeFileSync(path.join(work, 'secret.txt'), 'outside the roots');
  const up = '..%2f..%2f..%2f';
  const html = pageHtml(`${service.url}/fonts/static/PressStart2P-Regular.ttf`, [
    `${service.url}/fonts/%73tatic/${up}secret.txt`,
    `${service.url}/fonts/%76ariable/${up}secret.txt`,
    `${service.url}/fonts/static/${up}secret.txt`,
  ]);
  page = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(html);
  });
  await new Promise((resolve) => page.listen(0, '127.0.0.1', resolve));
});
test.after(() => {
  h.stopService(service);
  if (page) page.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test('headless Chromium renders a font served across origins and reads nothing outside the roots', { skip: !fs.existsSync(CHROMIUM) && 'no chromium' }, async () => {
  const args = ['--headless', ...SANDBOX, '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${path.join(work, 'profile')}`,
    // The service's throw-away certificate is trusted by nothing else.
    '--ignore-certificate-errors', '--virtual-time-budget=15000', '--dump-dom',
    `http://127.0.0.1:${page.address().port}/`];
  const dom = await new Promise((resolve, reject) => {
    execFile(CHROMIUM, args, { timeout: 90000, maxBuffer: 8 * 1024 * 1024 }, (error, stdout, stderr) => {
      if (error && !stdout) return reject(new Error(`${error.message}\n${stderr}`));
      resolve(stdout);
    });
  });
  const m = /<pre id="result">([^<]*)<\/pre>/.exec(dom);
  assert.ok(m, dom);
  const result = JSON.parse(m[1].replace(/&quot;/g, '"'));
  assert.equal(result.error, undefined, JSON.stringify(result));
  assert.equal(result.faces, 1);
  assert.equal(result.check, true);
  // The pixel font sets this text far wider than the monospace fallback.
  assert.ok(result.font > result.fallback * 1.2, JSON.stringify(result));
  assert.equal(result.outside.length, 3);
  for (const r of result.outside) {
    assert.equal(r.status, 404, JSON.stringify(r));
    assert.equal(JSON.parse(r.body).statusCode, 404);
    assert.doesNotMatch(r.body, /outside the roots/);
  }
});
