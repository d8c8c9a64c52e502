'use strict';
// Starts into a storage folder that is already complete: on a file system
// that is full or read-only the copies in place still serve when they are
// right; the validators stay those of the executable; and the packed layout
// keeps its fixed dictionary ids.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const h = require('./harness');

const work = h.tempDir('quillvault-starts-');
const tls = h.makeCertificate(work);
const mounts = [];

test.after(() => {
  for (const m of mounts.reverse()) {
    try {
      execFileSync('umount', [m], { stdio: 'ignore' });
    } catch (e) {
      // Still busy: detached now, gone once the last user is.
      try { execFileSync('umount', ['-l', m], { stdio: 'ignore' }); } catch (e2) { /* already gone */ }
    }
  }
  fs.rmSync(work, { recursive: true, force: true });
});

const start = (appdata) => h.startService(h.serviceEnv(tls, { APPDATA: appdata, VITE_ORVANE_FONTS_PORT: undefined }));

// Stops a service and waits until it has gone, so that nothing holds its
// file system any more.
async function stop(service) {
  const child = service && service.child;
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGKILL');
  await gone;
}

function umount(target) {
  execFileSync('umount', [target]);
  mounts.splice(mounts.lastIndexOf(target), 1);
}
const get = (service, urlPath, args = []) => h.curl([...args, service.url + urlPath], { cacert: tls.cert });

function mount(args, target) {
  fs.mkdirSync(target, { recursive: true });
  execFileSync('mount', [...args, target], { stdio: 'pipe' });
  mounts.push(target);
}

// Why mounting is not possible here, or null.
const cannotMount = (() => {
  if (process.getuid() !== 0) return 'mounting a tmpfs or a bind mount needs root';
  const probe = path.join(work, 'probe');
  try {
    mount(['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs'], probe);
    execFileSync('umount', [probe]);
    mounts.pop();
    return null;
  } catch (e) {
    return `mounting is not allowed here: ${String(e.stderr || e.message).trim()}`;
  }
})();

function partialsUnder(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((n) => n.endsWith('.part'));
}

const storageOf = (appdata) => path.join(appdata, 'Brenmark 11');
const EMOJI = 'NotoColorEmoji-Regular.ttf';

// The library of a plain start, made once.
let firstRun = null;
function storageOfFirstRun() {
  return storageOf(firstRun);
}
function librarySize() {
  let total = 0;
  for (const sub of ['static', 'variable']) {
    for (const name of fs.readdirSync(path.join(storageOfFirstRun(), sub))) {
      // tmpfs counts whole pages.
      total += Math.ceil(fs.statSync(path.join(storageOfFirstRun(), sub, name)).size / 4096) * 4096;
    }
  }
  return total;
}

test.before(async () => {
  firstRun = path.join(work, 'plain');
  const s = await start(firstRun);
  await stop(s);
  assert.ok(s.port, s.output());
});

test('a start into a complete folder on a full file system serves the copies in place', { skip: cannotMount || false }, async () => {
  // Room for the library and less than its largest font to spare.
  const library = fs.readdirSync(path.join(storageOfFirstRun(), 'static')).length;
  assert.equal(library, 573);
  const bytes = librarySize();
  const appdata = path.join(work, 'full');
  mount(['-t', 'tmpfs', '-o', `size=${bytes + 4 * 1024 * 1024}`, 'tmpfs'], appdata);
  const first = await start(appdata);
  await stop(first);
  assert.ok(first.port, first.output());
  const second = await start(appdata);
  try {
    assert.ok(second.port, second.output());
    assert.match(second.output(), /WARN.*could not be written anew \(ENOSPC\)/);
    const font = await get(second, `/fonts/static/${EMOJI}`);
    assert.equal(font.status, 200);
    assert.ok(font.body.equals(h.packedContent(`/snapshot/quillvault/dist/fonts/static/${EMOJI}`)));
  } finally {
    await stop(second);
  }
  assert.deepEqual(partialsUnder(appdata), []);
  // A copy that differs is no copy to serve: the start fails as before.
  const copy = path.join(storageOf(appdata), 'static', EMOJI);
  const fd = fs.openSync(copy, 'r+');
  fs.writeSync(fd, Buffer.from('changed'), 0, 7, 1000);
  fs.closeSync(fd);
  const third = await start(appdata);
  await stop(third);
  assert.equal(third.exit, 1, third.output());
  assert.match(third.output(), /No space left on device \(ENOSPC\)/);
  assert.deepEqual(partialsUnder(appdata), []);
});

test('a start into a complete folder on a read-only file system serves the copies in place', { skip: cannotMount || false }, async () => {
  const appdata = path.join(work, 'read-only');
  const first = await start(appdata);
  await stop(first);
  assert.ok(first.port, first.output());
  const before = fs.statSync(path.join(storageOf(appdata), 'static', 'Lato-Regular.ttf'));
  mount(['--bind', appdata], appdata);
  execFileSync('mount', ['-o', 'remount,bind,ro', appdata]);
  const second = await start(appdata);
  try {
    assert.ok(second.port, second.output());
    assert.match(second.output(), /WARN.*could not be written anew \(EROFS\)/);
    const font = await get(second, '/fonts/static/Lato-Regular.ttf');
    assert.equal(font.status, 200);
    assert.equal(font.headers['last-modified'], before.mtime.toUTCString());
  } finally {
    await stop(second);
  }
  // A font missing from the folder cannot be served: the start fails.
  umount(appdata);
  fs.rmSync(path.join(storageOf(appdata), 'static', 'Lato-Bold.ttf'));
  mount(['--bind', appdata], appdata);
  execFileSync('mount', ['-o', 'remount,bind,ro', appdata]);
  const third = await start(appdata);
  await stop(third);
  assert.equal(third.exit, 1, third.output());
  assert.match(third.output(), /Lato-Bold\.ttf.*Read-only file system \(EROFS\)/);
});

test('validators stay the same across starts of one executable', async () => {
  const appdata = path.join(work, 'validators');
  const answers = [];
  for (let i = 0; i < 2; i++) {
    const s = await start(appdata);
    try {
      assert.ok(s.port, s.output());
      const head = await get(s, '/fonts/static/Lato-Regular.ttf', ['-I']);
      const revalidated = answers.length === 0 ? null
        : await get(s, '/fonts/static/Lato-Regular.ttf', ['-H', `If-None-Match: ${answers[0].etag}`]);
      answers.push({ etag: head.headers.etag, modified: head.headers['last-modified'], revalidated });
    } finally {
      await stop(s);
    }
    await new Promise((resolve) => setTimeout(resolve, 1100));
  }
  assert.equal(answers[1].etag, answers[0].etag);
  assert.equal(answers[1].modified, answers[0].modified);
  assert.equal(answers[1].revalidated.status, 304);
  // The executable's own time, as the packed file system gives it.
  assert.equal(answers[0].modified, fs.statSync(h.EXE).mtime.toUTCString());
});

test('the path dictionary keeps its fixed ids with the application in three scripts', () => {
  const size = fs.statSync(h.EXE).size;
  const tail = Buffer.alloc(Math.min(size, 8 * 1024 * 1024));
  const fd = fs.openSync(h.EXE, 'r');
  fs.readSync(fd, tail, 0, tail.length, size - tail.length);
  fs.closeSync(fd);
  const text = tail.toString('latin1');
  const args = text.slice(text.lastIndexOf('function requireCommon(')).split('\n,\n');
  const index = JSON.parse(args[1]);
  const dict = JSON.parse(args[4]);
  const fixed = {
    '': '0', snapshot: '1', quillvault: '2', out: '3', 'index.js': '4', dist: '5', fonts: '6', static: '7',
    'Alegreya-Black.ttf': '8', variable: 'g5', 'RobotoFlex-Variable.ttf': 'g6',
  };
  for (const [name, id] of Object.entries(fixed)) assert.equal(dict[name], id, name);
  assert.ok(index['0/1/2/3/4'], 'the entry point is 0/1/2/3/4');
  assert.ok(index['0/1/2/5/6/7/8'], 'the first static font is 0/1/2/5/6/7/8');
  assert.ok(index['0/1/2/5/6/g5/g6'], 'the variable font is 0/1/2/5/6/g5/g6');
  // The two later scripts come after every font.
  assert.ok(parseInt(dict['extract.js'], 36) > parseInt('g6', 36));
  assert.ok(parseInt(dict['service.js'], 36) > parseInt('g6', 36));
});
