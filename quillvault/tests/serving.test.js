'use strict';
// The running service under clients that misbehave and a storage folder that
// changes while it serves: cancelled and unread HTTP/2 streams, idle
// connections, a root or a font swapped for a link or a FIFO, opens that
// fail, and requests that no route may take.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http2 = require('http2');
const path = require('path');
const tls = require('tls');
const { Worker } = require('worker_threads');
const { execFileSync } = require('child_process');
const h = require('./harness');

const work = h.tempDir('quillvault-serving-');
const certificate = h.makeCertificate(work);
const ca = fs.readFileSync(certificate.cert);
const storage = path.join(work, 'appdata', 'Brenmark 11');
const staticFolder = path.join(storage, 'static');
// Over 1 MiB: streamed from its descriptor rather than read whole.
const BIG = '/fonts/static/NotoColorEmoji-Regular.ttf';
const STREAM_LIMIT = 100;
const IDLE_CLOSE_MS = 72 * 1000;

let service;
// HTTP/1.1 connections left idle from the start; the last test waits for
// them to close, so that wait overlaps the other tests.
const idle = [];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(condition, ms) {
  const until = Date.now() + ms;
  while (!condition() && Date.now() < until) await sleep(100);
  return condition();
}

const descriptors = () => fs.readdirSync(`/proc/${service.child.pid}/fd`).length;

// The service's descriptor count once it has stopped changing.
async function settledDescriptors() {
  let last = descriptors();
  for (let i = 0; i < 50; i++) {
    await sleep(200);
    const now = descriptors();
    if (now === last) return now;
    last = now;
  }
  return last;
}

function connect() {
  return new Promise((resolve, reject) => {
    const session = http2.connect(service.url, { ca });
    session.once('remoteSettings', (settings) => resolve({ session, settings }));
    session.once('error', reject);
  });
}

// One whole HTTP/2 request: { status, headers, body }, or a rejection after
// `ms`.
function h2request(session, headers, { body, ms = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const req = session.request(headers);
    const timer = setTimeout(() => {
      req.close(http2.constants.NGHTTP2_CANCEL);
      reject(new Error(`no answer to ${headers[':path']} within ${ms} ms`));
    }, ms);
    const chunks = [];
    let head;
    req.on('response', (h2) => { head = h2; });
    req.on('data', (d) => chunks.push(d));
    req.on('end', () => {
      clearTimeout(timer);
      if (!head) return reject(new Error(`${headers[':path']} ended without an answer`));
      resolve({ status: head[':status'], headers: head, body: Buffer.concat(chunks) });
    });
    req.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    req.end(body);
  });
}

async function h2get(urlPath, headers = {}) {
  const { session } = await connect();
  try {
    return await h2request(session, { ':path': urlPath, ...headers });
  } finally {
    session.close();
  }
}

function tlsConnect() {
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port: service.port, ca, ALPNProtocols: ['http/1.1'] },
      () => resolve(socket));
    socket.once('error', reject);
  });
}

// Writes `text` on a new HTTP/1.1 connection and collects what comes back
// until the service closes it: { status, headers, body, raw }.
async function rawRequest(text) {
  const socket = await tlsConnect();
  return new Promise((resolve, reject) => {
    const chunks = [];
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`the connection stayed open: ${Buffer.concat(chunks).toString('latin1')}`));
    }, 20000);
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      const raw = Buffer.concat(chunks).toString('latin1');
      const split = raw.indexOf('\r\n\r\n');
      const lines = raw.slice(0, split).split('\r\n');
      const headers = {};
      for (const line of lines.slice(1)) {
        const at = line.indexOf(':');
        headers[line.slice(0, at).toLowerCase()] = line.slice(at + 1).trim();
      }
      resolve({ status: Number(lines[0].split(' ')[1]), headers, body: raw.slice(split + 4), raw });
    });
    socket.write(text);
  });
}

function idleConnection(request) {
  return tlsConnect().then((socket) => {
    const entry = { name: request ? 'after a keep-alive request' : 'without a request', lastActive: Date.now() };
    entry.closed = new Promise((resolve) => socket.on('close', () => resolve(Date.now())));
    socket.on('data', () => { entry.lastActive = Date.now(); });
    socket.on('error', () => {});
    if (request) socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
    entry.socket = socket;
    return entry;
  });
}

test.before(async () => {
  service = await h.startService(h.serviceEnv(certificate, { APPDATA: path.dirname(storage), VITE_ORVANE_FONTS_PORT: undefined }));
  assert.ok(service.port, service.output());
  idle.push(await idleConnection(true), await idleConnection(false));
});
test.after(() => {
  for (const c of idle) c.socket.destroy();
  h.stopService(service);
  fs.rmSync(work, { recursive: true, force: true });
});

test('HTTP/2 requests for a large font cancelled or cut off leave no descriptor open', async () => {
  // Warm: the first answer opens what the service keeps for good.
  assert.equal((await h2get(BIG)).status, 200);
  const baseline = await settledDescriptors();
  const { session } = await connect();
  const cancelled = [];
  for (let i = 0; i < 25; i++) {
    // RST_STREAM right behind the HEADERS, and after the answer's head.
    const early = session.request({ ':path': BIG });
    early.close(http2.constants.NGHTTP2_CANCEL);
    const late = session.request({ ':path': BIG });
    late.once('response', () => late.close(http2.constants.NGHTTP2_CANCEL));
    for (const req of [early, late]) {
      req.on('error', () => {});
      cancelled.push(new Promise((resolve) => req.once('close', resolve)));
    }
  }
  await Promise.all(cancelled);
  session.close();
  // Connections closed while their request is under way.
  for (let i = 0; i < 10; i++) {
    const { session: cut } = await connect();
    const req = cut.request({ ':path': BIG });
    req.on('error', () => {});
    // Cut off before the answer, or while it is being sent.
    await (i % 2 ? new Promise((resolve) => req.once('response', resolve)) : sleep(10));
    cut.destroy();
  }
  const back = await waitFor(() => descriptors() <= baseline, 15000);
  assert.ok(back, `${descriptors()} descriptors open, ${baseline} before`);
});

test('HTTP/2 SETTINGS limit the streams, and unread streams hold no more than that', async () => {
  const baseline = await settledDescriptors();
  const { session, settings } = await connect();
  assert.equal(settings.maxConcurrentStreams, STREAM_LIMIT);
  // Three times the limit of a 10 MB font, none of them read: each open one
  // holds its file while flow control stops the answer.
  const streams = [];
  for (let i = 0; i < 3 * STREAM_LIMIT; i++) {
    const req = session.request({ ':path': BIG });
    req.on('error', () => {});
    streams.push(req);
  }
  await waitFor(() => descriptors() >= baseline + STREAM_LIMIT / 2, 15000);
  const held = await settledDescriptors();
  // One descriptor for the connection, one per open stream.
  assert.ok(held <= baseline + 1 + STREAM_LIMIT, `${held - baseline} descriptors held by one connection`);
  session.destroy();
  const back = await waitFor(() => descriptors() <= baseline, 15000);
  assert.ok(back, `${descriptors()} descriptors open after the connection closed, ${baseline} before`);
});

test('a root swapped for a link while serving still serves only its own folder', async () => {
  const outside = path.join(work, 'outside');
  fs.mkdirSync(outside);
  fs.writeFileSync(path.join(outside, 'passwd'), 'root:x:0:0');
  fs.renameSync(staticFolder, `${staticFolder}.real`);
  fs.symlinkSync(outside, staticFolder);
  try {
    for (const [protocol, get] of [['HTTP/2', h2get], ['HTTP/1.1', (u) => rawRequest(`GET ${u} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`)]]) {
      const secret = await get('/fonts/static/passwd');
      assert.equal(secret.status, 404, protocol);
      assert.doesNotMatch(secret.body.toString(), /root:x/, protocol);
      // The folder the service opened at start, wherever it is now.
      assert.equal((await get('/fonts/static/Lato-Regular.ttf')).status, 200, protocol);
    }
  } finally {
    fs.unlinkSync(staticFolder);
    fs.renameSync(`${staticFolder}.real`, staticFolder);
  }
});

// Renames a regular file and a FIFO in and out of `name` until told to stop
// (or for a few seconds at most), so that a lookup sees a regular file and
// the open that follows meets the FIFO.
const SWAPPER = `
const { workerData } = require('worker_threads');
const fs = require('fs');
const { name, regular, fifo, flag } = workerData;
const stop = new Int32Array(flag);
const until = Date.now() + 6000;
while (Atomics.load(stop, 0) === 0 && Date.now() < until) {
  fs.renameSync(regular, name);
  fs.renameSync(name, regular);
  fs.renameSync(fifo, name);
  fs.renameSync(name, fifo);
}`;

test('a FIFO swapped in for a font does not stop other fonts being served', async () => {
  const name = path.join(staticFolder, 'Swapped-Regular.ttf');
  const regular = path.join(staticFolder, 'swap-regular');
  const fifo = path.join(staticFolder, 'swap-fifo');
  fs.writeFileSync(regular, 'a small font');
  execFileSync('mkfifo', [fifo]);
  const flag = new SharedArrayBuffer(4);
  const swapper = new Worker(SWAPPER, { eval: true, workerData: { name, regular, fifo, flag } });
  const done = new Promise((resolve, reject) => {
    swapper.once('exit', resolve);
    swapper.once('error', reject);
  });
  const { session } = await connect();
  const until = Date.now() + 3000;
  let inFlight = 0;
  while (Date.now() < until) {
    while (inFlight < 32) {
      inFlight += 1;
      const req = session.request({ ':path': '/fonts/static/Swapped-Regular.ttf' });
      req.on('error', () => {});
      req.resume();
      const timer = setTimeout(() => req.close(http2.constants.NGHTTP2_CANCEL), 1000);
      req.once('close', () => {
        clearTimeout(timer);
        inFlight -= 1;
      });
    }
    await sleep(5);
  }
  Atomics.store(new Int32Array(flag), 0, 1);
  await done;
  session.destroy();
  try {
    const other = await h2get('/fonts/static/Arvo-Regular.ttf').catch((e) => ({ error: e.message }));
    assert.equal(other.status, 200, other.error);
  } finally {
    // Wakes whatever still waits in an open of the FIFO.
    try {
      fs.closeSync(fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK));
    } catch (e) {
      if (e.code !== 'ENXIO') throw e;
    }
    for (const f of [fifo, regular]) fs.rmSync(f, { force: true });
  }
});

test('an open that fails for lack of descriptors is a server failure', async () => {
  const limits = fs.readFileSync(`/proc/${service.child.pid}/limits`, 'utf8');
  const [, soft, hard] = /Max open files\s+(\d+)\s+(\d+)/.exec(limits);
  const baseline = await settledDescriptors();
  const setLimit = (value) => execFileSync('prlimit', [`--pid=${service.child.pid}`, `--nofile=${value}:${hard}`]);
  const { session } = await connect();
  const limit = baseline + 8;
  setLimit(limit);
  try {
    // Unread streams of a large font take the descriptors that are left.
    for (let i = 0; i < 20; i++) session.request({ ':path': BIG }).on('error', () => {});
    assert.ok(await waitFor(() => descriptors() >= limit, 15000), `${descriptors()} descriptors open, limit ${limit}`);
    const r = await h2request(session, { ':path': '/fonts/static/Bitter-Regular.ttf' });
    assert.equal(r.status, 500);
    assert.equal(r.headers['access-control-allow-origin'], '*');
    assert.equal(JSON.parse(r.body).error, 'Internal Server Error');
    // The log says which request failed and why.
    assert.ok(await waitFor(() => /ERROR.*GET \/fonts\/static\/Bitter-Regular\.ttf answered 500: the font could not be opened: EMFILE/
      .test(service.output()), 2000), service.output());
  } finally {
    setLimit(soft);
    session.destroy();
  }
  assert.equal((await h2get('/fonts/static/Bitter-Regular.ttf')).status, 200);
});

const LONG = `/fonts/static/${'a'.repeat(120)}.ttf`;

test('requests that no route may take', async (t) => {
  const notFound = (method, url) => ({ message: `Route ${method}:${url} not found`, error: 'Not Found', statusCode: 404 });
  const close = 'Connection: close\r\n';
  const host = 'Host: 127.0.0.1\r\n';
  const json = '{"truncated": ';
  const cases = [
    { name: 'no Host', text: `GET / HTTP/1.1\r\n${close}\r\n`, status: 400 },
    { name: 'two Host fields', text: `GET / HTTP/1.1\r\n${host}Host: other\r\n${close}\r\n`, status: 400 },
    { name: 'two Host fields in HTTP/1.0', text: `GET / HTTP/1.0\r\n${host}${host}\r\n`, status: 400 },
    { name: 'HTTP/1.0 needs no Host', text: 'GET / HTTP/1.0\r\n\r\n', status: 200, body: 'Hello From Quillvault API' },
    { name: 'the asterisk target', text: `GET * HTTP/1.1\r\n${host}${close}\r\n`, status: 404, json: notFound('GET', '*') },
    { name: 'CONNECT', text: `CONNECT 127.0.0.1:1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n`, status: 404,
      json: notFound('CONNECT', '127.0.0.1:1') },
    { name: 'a JSON body that does not parse, to no route',
      text: `POST /nope HTTP/1.1\r\n${host}${close}Content-Type: application/json\r\nContent-Length: ${json.length}\r\n\r\n${json}`,
      status: 404, json: notFound('POST', '/nope') },
    { name: 'a request line that does not parse', text: 'NOT A REQUEST LINE\r\n\r\n', status: 400 },
    { name: 'headers past the size limit', text: `GET / HTTP/1.1\r\n${host}X-Big: ${'x'.repeat(20000)}\r\n\r\n`, status: 431 },
    { name: 'an expectation other than 100-continue', text: `GET / HTTP/1.1\r\n${host}${close}Expect: tea\r\n\r\n`, status: 417 },
    // Longer than any name the router takes: still the not-found reply, the path not echoed otherwise.
    { name: 'a file name of 120 characters', text: `GET ${LONG} HTTP/1.1\r\n${host}${close}\r\n`, status: 404,
      json: notFound('GET', LONG) },
  ];
  for (const c of cases) {
    await t.test(`HTTP/1.1: ${c.name}`, async () => {
      const r = await rawRequest(c.text);
      assert.equal(r.status, c.status, r.raw.slice(0, 300));
      assert.equal(r.headers['access-control-allow-origin'], '*');
      if (c.json) assert.deepEqual(JSON.parse(r.body), c.json);
      if (c.body) assert.equal(r.body, c.body);
    });
  }
  await t.test('HTTP/1.1: a font request pipelined before a malformed one gets its answer first', async () => {
    const r = await rawRequest(`GET /fonts/static/Lato-Regular.ttf HTTP/1.1\r\n${host}\r\nGET / HTTP/1.1\r\n${host}Bad Header\r\n\r\n`);
    assert.equal(r.status, 200, r.raw.slice(0, 300));
    const lato = fs.readFileSync(path.join(staticFolder, 'Lato-Regular.ttf'));
    assert.equal(Number(r.headers['content-length']), lato.length);
    const rest = r.raw.slice(r.raw.indexOf('\r\n\r\n') + 4 + lato.length);
    assert.match(rest, /^HTTP\/1\.1 400 Bad Request\r\n/);
  });
  const h2cases = [
    { name: 'CONNECT', headers: { ':method': 'CONNECT', ':authority': '127.0.0.1:1' }, status: 404,
      json: notFound('CONNECT', '127.0.0.1:1') },
    { name: 'a JSON body that does not parse, to no route',
      headers: { ':method': 'POST', ':path': '/nope', 'content-type': 'application/json' }, body: json, status: 404,
      json: notFound('POST', '/nope') },
    { name: 'a JSON body past the body limit, to no route',
      headers: { ':method': 'POST', ':path': '/nope', 'content-type': 'application/json' }, body: `"${'x'.repeat(2 << 20)}"`,
      status: 404, json: notFound('POST', '/nope') },
    { name: 'an expectation other than 100-continue', headers: { ':path': '/', expect: 'tea' }, status: 417 },
  ];
  for (const c of h2cases) {
    await t.test(`HTTP/2: ${c.name}`, async () => {
      const { session } = await connect();
      try {
        const r = await h2request(session, c.headers, { body: c.body });
        assert.equal(r.status, c.status);
        assert.equal(r.headers['access-control-allow-origin'], '*');
        if (c.json) assert.deepEqual(JSON.parse(r.body), c.json);
      } finally {
        session.destroy();
      }
    });
  }
});

test('idle HTTP/1.1 connections close after the keep-alive time', async () => {
  for (const c of idle) {
    const bound = Math.max(0, c.lastActive + IDLE_CLOSE_MS + 30000 - Date.now());
    const closedAt = await Promise.race([c.closed, sleep(bound).then(() => null)]);
    assert.ok(closedAt !== null, `the connection ${c.name} is still open`);
    const idleFor = closedAt - c.lastActive;
    assert.ok(idleFor >= IDLE_CLOSE_MS - 1000, `the connection ${c.name} closed after ${idleFor} ms idle`);
  }
});
