'use strict';
// Damaged payloads and the copy of packed folders: small executables packed
// from a fixture that runs the application's own copy (out/extract.js), and
// copies of the service executable with single bytes changed.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { pack, LAUNCHER_NAME } = require('../packer/packer.js');
const h = require('./harness');

const RUNTIME = process.env.QUILLVAULT_RUNTIME || process.execPath;
const START_LIBRARY = process.env.QUILLVAULT_START_LIBRARY;
if (!START_LIBRARY) throw new Error('QUILLVAULT_START_LIBRARY must name the built start-up library');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillvault-payload-'));
// Readable by the unprivileged user of the read-only folder test.
fs.chmodSync(work, 0o755);
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

const STORE = { blob: '0', content: '1', stat: '3', source: '4' };

// Copies the fixture library into the APPDATA of argv[3] and reports the
// roots or the failure. With "swap", the static folder is renamed and a
// link to argv[4] put in its place as soon as extractFonts has returned:
// the folders are held by then and the copy is under way.
const FIXTURE_MAIN = `
const fs = require('fs');
const { extractFonts } = require('./extract');
const [mode, appdata, elsewhere] = process.argv.slice(2);
const report = (o) => process.stdout.write(JSON.stringify(o) + '\\n');
if (mode === 'read' || mode === 'stat') {
  const file = '/snapshot/fixture/fonts/static/' + appdata;
  try {
    report(mode === 'read' ? { bytes: fs.readFileSync(file).length } : { size: fs.statSync(file).size });
  } catch (e) {
    report({ message: e.message, code: e.code });
  }
  return;
}
const pending = extractFonts('/snapshot/fixture/fonts', mode === 'home' ? { HOME: appdata } : { APPDATA: appdata });
if (mode === 'swap') {
  const folder = appdata + '/Brenmark 11/static';
  fs.renameSync(folder, folder + '.real');
  fs.symlinkSync(elsewhere, folder);
}
pending.then((roots) => report({ roots }), (e) => {
  report({ message: e.message, code: e.code });
  process.exitCode = 1;
});
`;

const FONT_COUNT = 40;
const fontName = (i) => `F${String(i).padStart(2, '0')}-Regular.ttf`;
const fontBytes = (i) => {
  const b = Buffer.alloc(20000 + i * 1500);
  for (let j = 0; j < b.length; j++) b[j] = ((j * 31 + i) % 251) ^ (j >> 9);
  return b;
};

function fixtureFiles() {
  const src = path.join(work, 'src');
  fs.mkdirSync(path.join(src, 'static'), { recursive: true });
  fs.mkdirSync(path.join(src, 'variable'), { recursive: true });
  fs.writeFileSync(path.join(src, 'main.js'), FIXTURE_MAIN);
  const files = [
    { snapshotPath: '/snapshot/fixture/main.js', file: path.join(src, 'main.js'), script: true },
    { snapshotPath: '/snapshot/fixture/extract.js', file: path.join(__dirname, '..', 'out', 'extract.js'), script: true },
  ];
  for (let i = 0; i < FONT_COUNT; i++) {
    fs.writeFileSync(path.join(src, 'static', fontName(i)), fontBytes(i));
    files.push({ snapshotPath: `/snapshot/fixture/fonts/static/${fontName(i)}`, file: path.join(src, 'static', fontName(i)) });
  }
  fs.writeFileSync(path.join(src, 'variable', 'V-Variable.ttf'), fontBytes(99));
  files.push({ snapshotPath: '/snapshot/fixture/fonts/variable/V-Variable.ttf', file: path.join(src, 'variable', 'V-Variable.ttf') });
  return files;
}

let fixture;
test.before(async () => {
  fixture = path.join(work, 'packed', 'fixture');
  await pack({ runtime: RUNTIME, launcher: START_LIBRARY, output: fixture, files: fixtureFiles(), entry: '/snapshot/fixture/main.js' });
  fs.chmodSync(path.dirname(fixture), 0o755);
});

// A copy of a packed executable (with its start-up library) whose byte at
// `at(index, size)` is inverted; `at` gets the payload index and the file size.
function damagedCopy(exe, name, at) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir);
  fs.chmodSync(dir, 0o755);
  const copy = path.join(dir, path.basename(exe));
  fs.copyFileSync(exe, copy);
  fs.chmodSync(copy, 0o755);
  fs.copyFileSync(path.join(path.dirname(exe), LAUNCHER_NAME), path.join(dir, LAUNCHER_NAME));
  if (at) {
    const position = at(h.payloadIndex(exe), fs.statSync(exe).size);
    const fd = fs.openSync(copy, 'r+');
    const b = Buffer.alloc(1);
    fs.readSync(fd, b, 0, 1, position);
    b[0] ^= 0xff;
    fs.writeSync(fd, b, 0, 1, position);
    fs.closeSync(fd);
  }
  return copy;
}

// The byte in the middle of a stored item.
const middleOf = (snapshotPath, store) => (index) => {
  const [position, length] = index.place(snapshotPath, store);
  return position + Math.floor(length / 2);
};

function run(exe, args, { prefix = [] } = {}) {
  const env = { ...process.env };
  delete env.PKG_EXECPATH;
  const [file, ...rest] = [...prefix, exe, ...args];
  const r = spawnSync(file, rest, { env, encoding: 'utf8', timeout: 60000 });
  let report = null;
  try { report = JSON.parse(r.stdout.trim().split('\n').pop()); } catch (e) { /* no report */ }
  return { status: r.status, stderr: r.stderr, report };
}

const partialsUnder = (folder) => {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, { recursive: true }).filter((n) => n.endsWith('.part'));
};

test('the packed copy puts every file in place and overwrites older copies', () => {
  const appdata = path.join(work, 'copy');
  const r1 = run(fixture, ['copy', appdata]);
  assert.equal(r1.status, 0, r1.stderr);
  const folder = path.join(appdata, 'Brenmark 11', 'static');
  fs.writeFileSync(path.join(folder, fontName(3)), 'older');
  fs.writeFileSync(path.join(folder, 'Mine-Regular.ttf'), 'mine');
  const r2 = run(fixture, ['copy', appdata]);
  assert.equal(r2.status, 0, r2.stderr);
  assert.deepEqual(r2.report.roots, { staticFontsPath: folder, variableFontsPath: path.join(appdata, 'Brenmark 11', 'variable'), kept: [] });
  for (let i = 0; i < FONT_COUNT; i++) {
    assert.ok(fs.readFileSync(path.join(folder, fontName(i))).equals(fontBytes(i)), fontName(i));
    assert.equal(fs.statSync(path.join(folder, fontName(i))).mode & 0o777, 0o644 & ~process.umask());
  }
  assert.equal(fs.readFileSync(path.join(folder, 'Mine-Regular.ttf'), 'utf8'), 'mine');
  assert.ok(fs.readFileSync(path.join(appdata, 'Brenmark 11', 'variable', 'V-Variable.ttf')).equals(fontBytes(99)));
  assert.deepEqual(partialsUnder(appdata), []);
});

test('a folder swapped for a link during the copy receives nothing through the link', () => {
  const appdata = path.join(work, 'swap');
  const elsewhere = path.join(work, 'swap-elsewhere');
  fs.mkdirSync(elsewhere);
  fs.writeFileSync(path.join(elsewhere, 'keep.txt'), 'keep');
  const r = run(fixture, ['swap', appdata, elsewhere]);
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.report.message, `${path.join(appdata, 'Brenmark 11', 'static')} was moved or replaced while the fonts were copied into it`);
  assert.deepEqual(fs.readdirSync(elsewhere), ['keep.txt']);
  // The copies went into the real folder, under its new name.
  const real = path.join(appdata, 'Brenmark 11', 'static.real');
  assert.equal(fs.readdirSync(real).length, FONT_COUNT);
  assert.deepEqual(partialsUnder(appdata), []);
});

test('damaged packed items are refused naming the item, and no copy differs', async (t) => {
  const font = `/snapshot/fixture/fonts/static/${fontName(7)}`;
  const cases = [
    { name: 'a font item, copied', at: middleOf(font, STORE.content), args: (a) => ['copy', a], status: 1,
      message: /^(Decompression failed: the packed item \/fixture\/fonts\/static\/F07-Regular\.ttf is damaged|the packed item \/fixture\/fonts\/static\/F07-Regular\.ttf (of \S+ )?is damaged: its checksum does not match)$/ },
    { name: 'a font item, read through the mounted file system', at: middleOf(font, STORE.content), args: () => ['read', fontName(7)],
      status: 0, message: /^the packed item \/fixture\/fonts\/static\/F07-Regular\.ttf of \S+ is damaged: its checksum does not match$/ },
    // The copy takes a file's size from the index and reads no stat item.
    { name: "a font's stat item", at: middleOf(font, STORE.stat), args: () => ['stat', fontName(7)], status: 0,
      message: /^the packed item \/fixture\/fonts\/static\/F07-Regular\.ttf of \S+ is damaged: its checksum does not match$/ },
    { name: 'the application source', at: middleOf('/snapshot/fixture/main.js', STORE.source), args: (a) => ['copy', a], status: 4,
      stderr: /^Code cache of \/fixture\/main\.js was rejected: the packed item \/fixture\/main\.js of \S+ is damaged: its checksum does not match \(payload of \d+ bytes at \d+\)\n$/ },
    { name: "a module's code cache", at: middleOf('/snapshot/fixture/extract.js', STORE.blob), args: (a) => ['copy', a], status: 4,
      stderr: /^Code cache of \/fixture\/extract\.js was rejected: the packed item \/fixture\/extract\.js of \S+ is damaged: its checksum does not match \(payload of \d+ bytes at \d+\)\n$/ },
    { name: 'the index', at: (index, size) => size - 200, args: (a) => ['copy', a], status: 1,
      stderr: /^Pkg: Error reading from file: the prelude of .* is damaged \(checksum mismatch\)\.\n$/ },
  ];
  for (const [i, c] of cases.entries()) {
    await t.test(c.name, () => {
      const exe = damagedCopy(fixture, `damaged-${i}`, c.at);
      const appdata = path.join(work, `damaged-${i}-appdata`);
      const r = run(exe, c.args(appdata));
      assert.equal(r.status, c.status, r.stderr);
      if (c.message) {
        assert.match(r.report.message, c.message);
        if (c.status === 0) assert.equal(r.report.code, 'EIO');
      }
      if (typeof c.stderr === 'string') assert.equal(r.stderr, c.stderr);
      else if (c.stderr) assert.match(r.stderr, c.stderr);
      assert.deepEqual(partialsUnder(appdata), []);
      const copied = path.join(appdata, 'Brenmark 11', 'static', fontName(7));
      if (fs.existsSync(copied)) assert.ok(fs.readFileSync(copied).equals(fontBytes(7)));
    });
  }
});

test('a moved payload position ends with status 4, not a stack trace', () => {
  // The payload position field of the start-up library, one further on.
  const exe = damagedCopy(fixture, 'moved', null);
  const library = path.join(path.dirname(exe), LAUNCHER_NAME);
  const bytes = fs.readFileSync(library);
  // The entry's code cache is the first item of the payload.
  const position = h.payloadIndex(fixture).place('/snapshot/fixture/main.js', STORE.blob)[0];
  const field = Buffer.from(String(position).padEnd(22, ' '));
  const at = bytes.indexOf(field);
  assert.ok(at > 0, 'the field holds the payload position');
  bytes.write(String(position + 1).padEnd(22, ' '), at, 'latin1');
  fs.writeFileSync(library, bytes);
  const r = run(exe, ['copy', path.join(work, 'moved-appdata')]);
  assert.equal(r.status, 4, r.stderr);
  // The message says the payload is at fault, where it is, and in which file.
  const m = /^Code cache of \/fixture\/main\.js was rejected: the packed item \/fixture\/main\.js of (\S+) is damaged: its checksum does not match \(payload of \d+ bytes at (\d+)\)\n$/.exec(r.stderr);
  assert.ok(m, r.stderr);
  assert.equal(m[1], exe);
  assert.equal(Number(m[2]), position + 1);
});

test('a size out of range in the index is refused naming the item', () => {
  // The index as a faulty packer would write it, with the prelude's checksum
  // to match: the size of one font negative.
  const exe = damagedCopy(fixture, 'negative-size', null);
  const library = path.join(path.dirname(exe), LAUNCHER_NAME);
  const bytes = fs.readFileSync(exe);
  const head = fs.readFileSync(path.join(__dirname, '..', 'packer', 'prelude.js')).subarray(0, 64);
  const preludeAt = bytes.lastIndexOf(head);
  const prelude = bytes.subarray(preludeAt).toString('latin1');
  const args = prelude.slice(prelude.lastIndexOf('function requireCommon(')).split('\n,\n');
  const dict = JSON.parse(args[4]);
  const key = '/snapshot/fixture/fonts/static/F07-Regular.ttf'.split('/').map((c) => dict[c]).join('/');
  const pair = JSON.parse(args[1])[key][STORE.content];
  const negative = [pair[0], pair[1], pair[2], -Number('1'.padEnd(String(pair[3]).length - 1, '0'))];
  assert.equal(prelude.split(JSON.stringify(pair)).length, 2, 'the place is written once');
  const changed = Buffer.from(prelude.replace(JSON.stringify(pair), JSON.stringify(negative)), 'latin1');
  assert.equal(changed.length, prelude.length);
  fs.writeFileSync(exe, Buffer.concat([bytes.subarray(0, preludeAt), changed]));
  const zlib = require('zlib');
  const lib = fs.readFileSync(library);
  const old = Buffer.from(String(zlib.crc32(Buffer.from(prelude, 'latin1')) >>> 0).padEnd(17, ' '));
  const at = lib.indexOf(old);
  assert.ok(at > 0, 'the library holds the prelude checksum');
  lib.write(String(zlib.crc32(changed) >>> 0).padEnd(17, ' '), at, 'latin1');
  fs.writeFileSync(library, lib);
  const appdata = path.join(work, 'negative-size-appdata');
  const r = run(exe, ['copy', appdata]);
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.report.message, `the packed item /fixture/fonts/static/F07-Regular.ttf of ${exe} is damaged: ` +
    `the index gives it the size ${negative[3]}, out of range`);
  assert.equal(r.report.code, 'EIO');
  assert.deepEqual(partialsUnder(appdata), []);
});

test('start-up failures to write name the path', async (t) => {
  // As root, permissions stop nobody: the fixture then runs as an
  // unprivileged user. RLIMIT_FSIZE refuses writes past a size the way a
  // full disk does, with SIGXFSZ ignored so that the write returns an error.
  const unprivileged = process.getuid() === 0 ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] : [];
  const readOnly = (dir) => {
    fs.mkdirSync(dir, { recursive: true });
    fs.chmodSync(dir, 0o555);
    return dir;
  };
  const cases = [
    { name: 'a read-only storage parent', appdata: () => readOnly(path.join(work, 'ro-appdata')), prefix: unprivileged,
      message: (a) => `cannot open or create the folder ${a}/Brenmark 11: Permission denied (EACCES)` },
    { name: 'a read-only home without its Library folder', appdata: () => readOnly(path.join(work, 'ro-home')), prefix: unprivileged,
      mode: 'home', message: (a) => `cannot open or create the folder ${a}/Library: Permission denied (EACCES)` },
    { name: 'a full disk', appdata: () => path.join(work, 'full-appdata'),
      prefix: ['sh', '-c', 'trap "" XFSZ; ulimit -f 40; exec "$@"', 'sh'],
      message: (a) => new RegExp(`^cannot write the copy ${a}/Brenmark 11/(static|variable)/[^/]+: File too large \\(EFBIG\\)$`) },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const appdata = c.appdata();
      const r = run(fixture, [c.mode || 'copy', appdata], { prefix: c.prefix });
      assert.equal(r.status, 1, r.stderr);
      const want = c.message(appdata);
      if (typeof want === 'string') assert.equal(r.report.message, want);
      else assert.match(r.report.message, want);
      assert.deepEqual(partialsUnder(appdata), []);
    });
  }
});

// The service executable itself, one byte changed at a time: it never
// starts serving from a damaged payload.
test('the service executable refuses to start from a damaged payload', { skip: !process.env.QUILLVAULT_EXE }, async (t) => {
  const tls = h.makeCertificate(work);
  const lato = '/snapshot/quillvault/dist/fonts/static/Lato-Regular.ttf';
  const entry = '/snapshot/quillvault/out/index.js';
  const cases = [
    { name: 'a font item', at: middleOf(lato, STORE.content), status: 1, output: /quillvault\/dist\/fonts\/static\/Lato-Regular\.ttf (of \S+ )?is damaged/ },
    { name: 'the application source', at: middleOf(entry, STORE.source), status: 4, output: /Code cache of \/quillvault\/out\/index\.js was rejected/ },
    { name: 'the code cache', at: middleOf(entry, STORE.blob), status: 4, output: /Code cache of \/quillvault\/out\/index\.js was rejected/ },
    { name: "the server's code cache", at: middleOf('/snapshot/quillvault/out/service.js', STORE.blob), status: 4,
      output: /Code cache of \/quillvault\/out\/service\.js was rejected/ },
    { name: 'the index', at: (index, size) => size - 5000, status: 1, output: /the prelude of .* is damaged/ },
  ];
  for (const [i, c] of cases.entries()) {
    await t.test(c.name, async () => {
      const exe = damagedCopy(h.EXE, `service-${i}`, c.at);
      const appdata = path.join(work, `service-${i}-appdata`);
      const s = await h.startService(h.serviceEnv(tls, { APPDATA: appdata, VITE_ORVANE_FONTS_PORT: undefined }), 60000, exe);
      h.stopService(s);
      fs.rmSync(path.dirname(exe), { recursive: true, force: true });
      assert.equal(s.exit, c.status, s.output());
      assert.match(s.output(), c.output);
      assert.deepEqual(partialsUnder(appdata), []);
      const copied = path.join(appdata, 'Brenmark 11', 'static', 'Lato-Regular.ttf');
      if (fs.existsSync(copied)) assert.ok(fs.readFileSync(copied).equals(h.packedContent(lato)));
    });
  }
});
