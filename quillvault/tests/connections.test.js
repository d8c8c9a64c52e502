'use strict';
// What connections may hold: downloads whose client stalls and then leaves,
// handshakes that never finish, more connections than descriptors, and the
// TLS suites offered. Each service here is started for the case at hand.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http2 = require('http2');
const net = require('net');
const path = require('path');
const tls = require('tls');
const { spawn } = require('child_process');
const h = require('./harness');

const work = h.tempDir('quillvault-connections-');
const certificate = h.makeCertificate(work);
const ca = fs.readFileSync(certificate.cert);
// Over 1 MiB, so streamed from its descriptor, and larger than what the
// socket buffers of a connection take in.
const BIG = '/fonts/static/NotoColorEmoji-Regular.ttf';
const IDLE_CLOSE_MS = 72 * 1000;
const HANDSHAKE_DEADLINE_MS = 5 * 1000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const services = [];

async function waitFor(condition, ms) {
  const until = Date.now() + ms;
  while (!condition() && Date.now() < until) await sleep(200);
  return condition();
}

async function start(name, { exe } = {}) {
  const s = await h.startService(h.serviceEnv(certificate, {
    APPDATA: path.join(work, name), VITE_ORVANE_FONTS_PORT: undefined,
  }), 60000, exe);
  services.push(s);
  assert.ok(s.port, s.output());
  s.descriptors = () => fs.readdirSync(`/proc/${s.child.pid}/fd`);
  // The count once it has stopped changing.
  s.settled = async () => {
    let last = s.descriptors().length;
    for (let i = 0; i < 50; i++) {
      await sleep(200);
      const now = s.descriptors().length;
      if (now === last) return now;
      last = now;
    }
    return last;
  };
  // What the open descriptors are, for a failure's message.
  s.describe = () => s.descriptors().map((fd) => {
    try {
      return fs.readlinkSync(`/proc/${s.child.pid}/fd/${fd}`);
    } catch (e) {
      return '?';
    }
  }).join(', ');
  return s;
}

test.after(() => {
  for (const s of services) h.stopService(s);
  fs.rmSync(work, { recursive: true, force: true });
});

// curl downloading at 100 KB/s until `maxTime`, or until it is killed
// (which resets its connection: it leaves unread bytes behind).
function slowCurl(url, protocol, { maxTime = 2, kill = false } = {}) {
  return new Promise((resolve) => {
    const args = ['-sk', protocol, '--limit-rate', '100k', '-o', '/dev/null', url + BIG];
    if (!kill) args.push('--max-time', String(maxTime));
    const child = spawn('curl', args, { stdio: 'ignore' });
    if (kill) setTimeout(() => child.kill('SIGKILL'), maxTime * 1000);
    child.on('exit', resolve);
  });
}

// A Node client whose stream takes nothing once the answer has begun (flow
// control stops the service), then leaves by `how`. Resolves once it has;
// `held` gets what must be let go of at the end.
function stalledNodeClient(url, how, held) {
  return new Promise((resolve, reject) => {
    let tcp;
    const session = http2.connect(url, {
      createConnection: () => {
        tcp = net.connect(new URL(url).port, '127.0.0.1');
        return tls.connect({ socket: tcp, host: '127.0.0.1', ca, ALPNProtocols: ['h2'] });
      },
    });
    held.push(session);
    const req = session.request({ ':path': BIG });
    const fail = (e) => reject(new Error(`the ${how} client got no answer: ${e.message}`));
    session.on('error', fail);
    req.on('error', fail);
    req.once('response', () => {
      req.pause();
      session.off('error', fail);
      req.off('error', fail);
      session.on('error', () => {});
      req.on('error', () => {});
      setTimeout(() => {
        if (how === 'GOAWAY') session.goaway(http2.constants.NGHTTP2_NO_ERROR);
        else if (how === 'close') session.close();
        else if (how === 'RST_STREAM') req.close(http2.constants.NGHTTP2_CANCEL);
        else if (how === 'TCP reset') tcp.resetAndDestroy();
        resolve();
      }, 1000);
    });
  });
}

test('stalled downloads of a large font end with their client, however it leaves', async () => {
  const s = await start('stalled');
  const warm = await h.curl([`${s.url}${BIG}`, '-o', '/dev/null'], { cacert: certificate.cert });
  assert.equal(warm.status, 200);
  const baseline = await s.settled();
  const held = [];
  await Promise.all([
    // The client stops reading and closes (with bytes unread, so its system
    // resets the connection), or is killed.
    ...[1, 2, 3].map(() => slowCurl(s.url, '--http2')),
    slowCurl(s.url, '--http2', { kill: true }),
    slowCurl(s.url, '--http1.1'),
    slowCurl(s.url, '--http1.1', { kill: true }),
    // The client stays connected but never reads again.
    ...['GOAWAY', 'close', 'RST_STREAM', 'TCP reset'].map((how) => stalledNodeClient(s.url, how, held)),
  ]);
  try {
    const back = await waitFor(() => s.descriptors().length <= baseline, IDLE_CLOSE_MS + 20000);
    assert.ok(back, `${s.descriptors().length} descriptors open, ${baseline} before: ${s.describe()}`);
    // And the service serves on.
    const after = await h.curl([`${s.url}${BIG}`, '-o', '/dev/null', '--http2'], { cacert: certificate.cert });
    assert.equal(after.status, 200);
  } finally {
    for (const session of held) session.destroy();
  }
});

// A bare TCP connection that sends the start of a ClientHello: resolves with
// how long the service kept it open.
function partialHandshake(port, { end = false } = {}) {
  return new Promise((resolve) => {
    const t0 = Date.now();
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write(Buffer.from('16030102000100', 'hex'));
      if (end) socket.end();
    });
    socket.on('error', () => {});
    // Kept open well past the deadline: given up on.
    const timer = setTimeout(() => socket.destroy(), HANDSHAKE_DEADLINE_MS + 10000);
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(Date.now() - t0);
    });
    socket.resume();
  });
}

test('unfinished handshakes are cut at their deadline, and a peer that ends one is let go at once', async () => {
  const s = await start('handshakes');
  const baseline = await s.settled();
  const times = await Promise.all([1, 2, 3].map(() => partialHandshake(s.port)));
  for (const ms of times) {
    assert.ok(ms >= HANDSHAKE_DEADLINE_MS - 500 && ms < HANDSHAKE_DEADLINE_MS + 5000, `closed after ${ms} ms`);
  }
  // Half-closed by the client: no socket stays behind in CLOSE-WAIT.
  const ended = [1, 2, 3, 4, 5].map(() => partialHandshake(s.port, { end: true }));
  await sleep(300);
  assert.ok(await waitFor(() => s.descriptors().length <= baseline, 2000),
    `${s.descriptors().length} descriptors open 2 s after the clients ended, ${baseline} before`);
  await Promise.all(ended);
});

test('more connections than descriptors: the service logs, serves the connections it has and recovers', async () => {
  // A descriptor limit of 160 for the service alone.
  const exe = path.join(work, 'limited.sh');
  fs.writeFileSync(exe, `#!/bin/sh\nulimit -n 160\nexec "${h.EXE}" "$@"\n`, { mode: 0o755 });
  const s = await start('bounded', { exe });
  const session = http2.connect(s.url, { ca });
  session.on('error', () => {});
  const get = (sess, name) => new Promise((resolve) => {
    const req = sess.request({ ':path': name });
    const timer = setTimeout(() => {
      req.close(http2.constants.NGHTTP2_CANCEL);
      resolve('no answer within 20 s');
    }, 20000);
    req.on('close', () => clearTimeout(timer));
    let status = 0;
    req.on('response', (head) => { status = head[':status']; });
    req.on('data', () => {});
    req.on('end', () => resolve(status));
    req.on('error', (e) => resolve(e.code));
  });
  assert.equal(await get(session, '/fonts/static/Lato-Regular.ttf'), 200);
  // 300 bare connections that never start a handshake.
  const bare = [];
  await Promise.all(Array.from({ length: 300 }, () => new Promise((resolve) => {
    const socket = net.connect(s.port, '127.0.0.1', resolve);
    socket.on('error', resolve);
    socket.on('close', resolve);
    bare.push(socket);
  })));
  try {
    // Fonts not read before, the large one streamed from its descriptor.
    assert.equal(await get(session, BIG), 200);
    assert.equal(await get(session, '/fonts/static/Lato-Bold.ttf'), 200);
    assert.ok(await waitFor(() => /ERROR.*connection refused/.test(s.output()), 5000), s.output());
    // The bare ones are cut at the handshake deadline; new clients are
    // served again without anything done from outside.
    await sleep(HANDSHAKE_DEADLINE_MS + 1000);
    const served = await h.curl([`${s.url}/fonts/static/Lato-Italic.ttf`, '-o', '/dev/null'], { cacert: certificate.cert });
    assert.equal(served.status, 200);
  } finally {
    for (const socket of bare) socket.destroy();
    session.destroy();
  }
});

test('TLS 1.2 offers only forward-secret AEAD suites; TLS 1.3 keeps its own', async () => {
  const s = await start('suites');
  // Every TLS 1.2 suite the runtime knows, tried one at a time.
  const suites = tls.getCiphers().map((c) => c.toUpperCase()).filter((c) => !c.startsWith('TLS_'));
  const accepted = [];
  for (const suite of suites) {
    const ok = await new Promise((resolve) => {
      const socket = tls.connect({ host: '127.0.0.1', port: s.port, ca, ciphers: suite, maxVersion: 'TLSv1.2' },
        () => { socket.destroy(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (ok) accepted.push(suite);
  }
  // The certificate is RSA: the ECDSA suites cannot be chosen.
  assert.deepEqual(accepted.sort(),
    ['ECDHE-RSA-AES128-GCM-SHA256', 'ECDHE-RSA-AES256-GCM-SHA384', 'ECDHE-RSA-CHACHA20-POLY1305']);
  for (const suite of ['TLS_AES_256_GCM_SHA384', 'TLS_CHACHA20_POLY1305_SHA256', 'TLS_AES_128_GCM_SHA256']) {
    const got = await new Promise((resolve, reject) => {
      const socket = tls.connect({ host: '127.0.0.1', port: s.port, ca, ciphers: suite, minVersion: 'TLSv1.3' },
        () => { resolve(socket.getCipher().standardName); socket.destroy(); });
      socket.on('error', reject);
    });
    assert.equal(got, suite);
  }
});
