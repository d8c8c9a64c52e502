'use strict';
// The start-up layer and the mounted payload, on small executables packed
// from a fixture application with the real packer and start-up library.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { pack, LAUNCHER_NAME } = require('../packer/packer.js');

const RUNTIME = process.env.QUILLVAULT_RUNTIME || process.execPath;
const START_LIBRARY = process.env.QUILLVAULT_START_LIBRARY;
if (!START_LIBRARY) throw new Error('QUILLVAULT_START_LIBRARY must name the built start-up library');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillvault-launcher-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// The fixture's entry reports what it sees as one JSON line.
const FIXTURE_MAIN = `
const fs = require('fs');
const { spawnSync } = require('child_process');
const helper = require('./helper');
const probe = (f) => { try { return { value: f() }; } catch (e) { return { code: e.code, message: e.message }; } };
const out = { argv: process.argv, helper: helper.name, env: process.env.PKG_EXECPATH === undefined ? 'unset' : 'set',
  extraCerts: process.env.NODE_EXTRA_CA_CERTS };
if (process.argv[2] === 'vfs') {
  const s = fs.statSync('/snapshot/fixture/data/big.bin');
  out.self = fs.readFileSync(__filename, 'utf8');
  out.list = fs.readdirSync('/snapshot/fixture/data');
  out.types = fs.readdirSync('/snapshot/fixture', { withFileTypes: true }).map((d) => [d.name, d.isDirectory()]);
  out.stat = { size: s.size, isFile: s.isFile(), uid: s.uid, gid: s.gid, mtimeMs: s.mtimeMs };
  out.folderStat = fs.statSync('/snapshot/fixture/data').isDirectory();
  out.text = fs.readFileSync('/snapshot/fixture/data/a.txt', 'utf8');
  out.exists = [fs.existsSync('/snapshot/fixture/data/a.txt'), fs.existsSync('/snapshot/fixture/nope')];
  out.missing = probe(() => fs.readFileSync('/snapshot/fixture/nope.txt'));
  out.missingStat = probe(() => fs.statSync('/snapshot/never/packed'));
  out.folderRead = probe(() => fs.readFileSync('/snapshot/fixture/data'));
  out.fileList = probe(() => fs.readdirSync('/snapshot/fixture/data/a.txt'));
  out.mkdir = probe(() => fs.mkdirSync('/snapshot/fixture/new'));
  const fd = fs.openSync('/snapshot/fixture/data/big.bin', 'r');
  out.write = probe(() => fs.writeSync(fd, 'x'));
  const head = Buffer.alloc(8);
  fs.readSync(fd, head, 0, 8, 1000);
  out.head = head.toString('hex');
  fs.closeSync(fd);
  fs.closeSync(fs.openSync('/snapshot/fixture/data/big.bin', 'r'));
  out.tempFolders = fs.readdirSync(require('os').tmpdir()).filter((n) => n.startsWith('pkg-')).length;
  fs.copyFileSync('/snapshot/fixture/data/big.bin', process.argv[3]);
  out.rootHasSnapshot = fs.readdirSync('/').includes('snapshot');
}
const finish = () => process.stdout.write(JSON.stringify(out) + '\\n');
if (process.argv[2] === 'vfs') {
  // Streams and the asynchronous copy take other roads through the payload.
  const chunks = [];
  fs.createReadStream('/snapshot/fixture/data/big.bin', { start: 10, end: 4000000 })
    .on('data', (c) => chunks.push(c))
    .on('end', () => {
      out.streamed = require('crypto').createHash('sha256').update(Buffer.concat(chunks)).digest('hex');
      fs.promises.copyFile('/snapshot/fixture/data/big.bin', process.argv[3] + '.async', fs.constants.COPYFILE_EXCL)
        .then(() => fs.promises.copyFile('/snapshot/fixture/data/big.bin', process.argv[3] + '.async', fs.constants.COPYFILE_EXCL))
        .catch((e) => { out.secondCopy = e.code; })
        .then(finish);
    });
}
if (process.argv[2] === 'child') {
  const r = spawnSync('node', [process.argv[3], 'from-child'], { encoding: 'utf8' });
  out.child = r.stdout.trim();
}
if (process.argv[2] !== 'vfs') finish();
`;

const bigContent = Buffer.alloc(3 * 1024 * 1024);
for (let i = 0; i < bigContent.length; i++) bigContent[i] = (i * 2654435761) >>> 24;

function writeFixture(dir) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'main.js'), FIXTURE_MAIN);
  fs.writeFileSync(path.join(dir, 'helper.js'), "exports.name = 'helper';\n");
  fs.writeFileSync(path.join(dir, 'a.txt'), 'packed text');
  fs.writeFileSync(path.join(dir, 'big.bin'), bigContent);
  return [
    { snapshotPath: '/snapshot/fixture/main.js', file: path.join(dir, 'main.js'), script: true },
    { snapshotPath: '/snapshot/fixture/helper.js', file: path.join(dir, 'helper.js'), script: true },
    { snapshotPath: '/snapshot/fixture/data/a.txt', file: path.join(dir, 'a.txt') },
    { snapshotPath: '/snapshot/fixture/data/big.bin', file: path.join(dir, 'big.bin') },
  ];
}

const files = writeFixture(path.join(work, 'src'));

async function packFixture(name, makeCache, compression) {
  const output = path.join(work, name, 'fixture');
  await pack({ runtime: RUNTIME, launcher: START_LIBRARY, output, files, entry: '/snapshot/fixture/main.js', makeCache, compression });
  return output;
}

function run(exe, args, env = {}) {
  const childEnv = { ...process.env, ...env };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete childEnv[k];
  const r = spawnSync(exe, args, { env: childEnv, encoding: 'utf8', timeout: 30000 });
  let report = null;
  try { report = JSON.parse(r.stdout.trim().split('\n').pop()); } catch (e) { /* not a report */ }
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, report };
}

const vm = require('vm');
const wrap = (s) => require('../packer/common.js').wrapModule(s);
const cacheOf = (source, filename) => new vm.Script(wrap(source), { filename }).createCachedData();
const withWord = (at, value) => (source, filename) => {
  const c = cacheOf(source, filename);
  c.writeUInt32LE(value(c.readUInt32LE(at)) >>> 0, at);
  return c;
};

let exe;
test.before(async () => { exe = await packFixture('good'); });

const ENTRY = '/snapshot/fixture/main.js';
const plainScript = path.join(work, 'plain.js');
fs.writeFileSync(plainScript, "process.stdout.write(JSON.stringify({ argv: process.argv, plain: true }) + '\\n');\n");

test('the argument vector as the application sees it', async (t) => {
  const cases = [
    { name: 'no arguments', args: [], env: { PKG_EXECPATH: undefined }, argv: [ENTRY] },
    { name: 'two arguments', args: ['a', 'b'], env: { PKG_EXECPATH: undefined }, argv: [ENTRY, 'a', 'b'] },
    { name: 'switch with another value', args: ['a'], env: { PKG_EXECPATH: 'something-else' }, argv: [ENTRY, 'a'] },
    { name: 'switch set to nothing', args: [], env: { PKG_EXECPATH: '' }, argv: [ENTRY] },
    { name: 'empty and spaced arguments', args: ['', 'a b', 'ü'], env: { PKG_EXECPATH: undefined }, argv: [ENTRY, '', 'a b', 'ü'] },
    { name: 'plain runtime', args: [plainScript, 'x'], env: { PKG_EXECPATH: 'PKG_INVOKE_NODEJS' }, argv: [plainScript, 'x'] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = run(exe, c.args, c.env);
      assert.equal(r.status, 0, r.stderr);
      assert.deepEqual(r.report.argv, [exe, ...c.argv]);
      if (c.env.PKG_EXECPATH !== 'PKG_INVOKE_NODEJS') assert.equal(r.report.env, 'unset');
    });
  }
});

// The runtime reads NODE_EXTRA_CA_CERTS while it starts and builds its
// store of authorities then; the packed service, a server, starts without
// it (a missing file shows whether it was read). Started as a child of
// itself, the executable runs its script as the runtime would.
test('the packed application starts without loading the extra authorities, which stay in its environment', async (t) => {
  const missing = path.join(work, 'no-such-authorities.pem');
  const cases = [
    { name: 'the packed application', args: [], env: { PKG_EXECPATH: undefined }, loaded: false },
    { name: 'a script run by the executable as a child of itself', args: [plainScript], env: { PKG_EXECPATH: exe }, loaded: true },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = run(exe, c.args, { ...c.env, NODE_EXTRA_CA_CERTS: missing });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr.includes('Ignoring extra certs'), c.loaded, r.stderr);
      if (!c.loaded) assert.equal(r.report.extraCerts, missing);
    });
  }
});

// Payloads stored as they are (0), with gzip (1) and with Brotli (2).
test('the mounted file system answers from the payload', async (t) => {
  const packed = { 2: exe, 1: await packFixture('gzip', undefined, 1), 0: await packFixture('stored', undefined, 0) };
  for (const compression of [2, 1, 0]) await t.test(`compression ${compression}`, () => checkFileSystem(packed[compression], compression));
});

function checkFileSystem(exe, compression) {
  const copy = path.join(work, `copied-${compression}.bin`);
  const before = fs.readdirSync(os.tmpdir()).filter((n) => n.startsWith('pkg-')).length;
  const r = run(exe, ['vfs', copy]);
  assert.equal(r.status, 0, r.stderr);
  const o = r.report;
  assert.equal(o.helper, 'helper');
  assert.equal(o.self, 'source-code-not-available');
  assert.deepEqual(o.list, ['a.txt', 'big.bin']);
  assert.deepEqual(o.types, [['main.js', false], ['helper.js', false], ['data', true]]);
  assert.deepEqual(o.stat, { size: bigContent.length, isFile: true, uid: 500, gid: 20, mtimeMs: fs.statSync(exe).mtimeMs });
  assert.equal(o.folderStat, true);
  assert.equal(o.text, 'packed text');
  assert.deepEqual(o.exists, [true, false]);
  assert.equal(o.missing.code, 'ENOENT');
  assert.equal(o.missing.message, "File '/fixture/nope.txt' was not included into executable at compilation stage. " +
    'Please recompile adding it as asset or script.');
  assert.equal(o.missingStat.code, 'ENOENT');
  assert.match(o.missingStat.message, /^File or directory '\/never\/packed' was not included/);
  assert.equal(o.folderRead.message, 'EISDIR: illegal operation on a directory, read');
  assert.equal(o.fileList.message, "ENOTDIR: not a directory, scandir '/snapshot/fixture/data/a.txt'");
  assert.equal(o.mkdir.message, 'Cannot mkdir in a snapshot. Try mountpoints instead.');
  assert.equal(o.write.message, 'Cannot write to packaged file');
  assert.equal(o.head, bigContent.subarray(1000, 1008).toString('hex'));
  assert.equal(o.tempFolders, before + 1, 'two opens of one file share one temporary folder');
  assert.ok(fs.readFileSync(copy).equals(bigContent));
  assert.equal(o.rootHasSnapshot, true);
  const streamed = require('crypto').createHash('sha256').update(bigContent.subarray(10, 4000001)).digest('hex');
  assert.equal(o.streamed, streamed);
  assert.ok(fs.readFileSync(copy + '.async').equals(bigContent));
  assert.equal(o.secondCopy, 'EEXIST', 'an exclusive copy does not overwrite');
  const after = fs.readdirSync(os.tmpdir()).filter((n) => n.startsWith('pkg-')).length;
  assert.equal(after, before, 'the temporary folder is removed at exit');
}

test('a child started through node runs this executable on its own script', () => {
  const r = run(exe, ['child', plainScript]);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.report.child), { argv: [exe, plainScript, 'from-child'], plain: true });
});

test('code cache checks', async (t) => {
  const cases = [
    { name: 'another flags hash is accepted', make: withWord(12, (v) => v ^ 0x5a5a), status: 0 },
    { name: 'another source hash is accepted', make: withWord(8, (v) => v + 7), status: 0 },
    { name: 'another magic number is rejected', make: withWord(0, (v) => v ^ 1), status: 4 },
    { name: 'another engine version is rejected', make: withWord(4, (v) => v ^ 1), status: 4 },
    { name: 'a short cache is rejected', make: () => Buffer.alloc(10), status: 4 },
    { name: 'a payload length past the end is rejected', make: withWord(16, (v) => v + 1000), status: 4 },
  ];
  for (const [i, c] of cases.entries()) {
    await t.test(c.name, async () => {
      const packed = await packFixture(`cache-${i}`, c.make);
      const r = run(packed, []);
      assert.equal(r.status, c.status, r.stderr);
      if (c.status === 0) assert.deepEqual(r.report.argv, [packed, ENTRY]);
    });
  }
});

// A copy of a packed executable with its start-up library, in a folder of its own.
function copyPacked(packed, name) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir);
  const copy = path.join(dir, 'fixture');
  fs.copyFileSync(packed, copy);
  fs.copyFileSync(path.join(path.dirname(packed), LAUNCHER_NAME), path.join(dir, LAUNCHER_NAME));
  fs.chmodSync(copy, 0o755);
  return copy;
}

test('the code cache checksum is the Adler-32 of RFC 1950', () => {
  // Long runs of large bytes are where a sum kept unreduced too long goes wrong.
  const cases = [
    { bytes: Buffer.alloc(0), sum: 0x1 },
    { bytes: Buffer.from('Wikipedia'), sum: 0x11e60398 },
    { bytes: Buffer.alloc(1000000, 0xff), sum: 0x3843e1be },
    { bytes: Buffer.from(Array.from({ length: 256 * 4000 }, (_, i) => i & 0xff)), sum: 0x4d9ba4b9 },
  ];
  const { adler32 } = require('../packer/common.js');
  for (const c of cases) assert.equal(adler32(c.bytes), c.sum, `${c.bytes.length} bytes`);
});

test('a damaged code cache is refused with status 4', async (t) => {
  // Stored uncompressed, the entry's cache lies in the file as the engine
  // made it, so bytes can be flipped in place.
  let cache = null;
  const packed = await packFixture('damaged', (source, filename) => {
    const c = cacheOf(source, filename);
    if (filename === ENTRY) cache = c;
    return c;
  }, 0);
  const bytes = fs.readFileSync(packed);
  const body = bytes.indexOf(cache.subarray(24));
  assert.ok(body > 0 && bytes.indexOf(cache.subarray(24), body + 1) < 0, 'the cache is in the file once');
  assert.notEqual(bytes.readUInt32LE(body - 4), 0, 'the packer wrote the checksum');
  const places = [
    { name: 'first byte after the header', at: 0 },
    { name: 'middle', at: Math.floor((cache.length - 24) / 2) },
    { name: 'last two bytes', at: cache.length - 26 },
    { name: 'checksum field', at: -4 },
  ];
  for (const [i, p] of places.entries()) {
    await t.test(p.name, () => {
      const copy = copyPacked(packed, `damaged-${i}`);
      const fd = fs.openSync(copy, 'r+');
      const b = Buffer.alloc(2);
      fs.readSync(fd, b, 0, 2, body + p.at);
      fs.writeSync(fd, Buffer.from([b[0] ^ 0xff, b[1] ^ 0x55]), 0, 2, body + p.at);
      fs.closeSync(fd);
      const r = run(copy, []);
      assert.equal(r.status, 4, r.stderr);
      assert.match(r.stderr, /^Code cache of \/fixture\/main\.js was rejected: the packed item \/fixture\/main\.js of \S+ is damaged: its checksum does not match \(payload of \d+ bytes at \d+\)\n$/);
    });
  }
});

test('the packer packs only the runtime the build was made for', async (t) => {
  const built = fs.readFileSync(START_LIBRARY);
  const record = 'quillvault-runtime:v20.';
  assert.ok(built.includes(record), 'the start-up library records the runtime it was built for');
  const withRecord = (name, from, to) => {
    const lib = Buffer.from(built);
    lib.write(to, lib.indexOf(from), 'latin1');
    const file = path.join(work, name);
    fs.writeFileSync(file, lib);
    return file;
  };
  const fakeRuntime = path.join(work, 'node22');
  fs.writeFileSync(fakeRuntime, '#!/bin/sh\necho v22.1.0\n', { mode: 0o755 });
  const cases = [
    { name: 'a runtime of another major version', runtime: fakeRuntime, launcher: START_LIBRARY,
      message: /node22 is Node\.js v22\.1\.0, but the start-up layer and the prelude are written for Node\.js 20/ },
    { name: 'a library built for another major version', runtime: RUNTIME,
      launcher: withRecord('lib18.so', record, 'quillvault-runtime:v18.'),
      message: /lib18\.so was built for Node\.js v18\.\d+\.\d+, not for Node\.js 20/ },
    { name: 'a library without a record', runtime: RUNTIME,
      launcher: withRecord('lib-unknown.so', 'quillvault-runtime:', 'unrecorded-runtime:'),
      message: /lib-unknown\.so does not record the runtime it was built for/ },
  ];
  for (const [i, c] of cases.entries()) {
    await t.test(c.name, async () => {
      const output = path.join(work, `refused-${i}`, 'fixture');
      await assert.rejects(pack({ runtime: c.runtime, launcher: c.launcher, output, files, entry: ENTRY }),
        (e) => e.packer === true && c.message.test(e.message));
      assert.equal(fs.existsSync(path.dirname(output)), false, 'nothing is written');
    });
  }
});

test('an executable whose runtime is of another engine line stops at start', () => {
  // The engine's version text, as the runtime answers it before it starts.
  const copy = copyPacked(exe, 'other-engine');
  const bytes = fs.readFileSync(copy);
  const engine = Buffer.from(process.versions.v8);
  const other = Buffer.from(process.versions.v8.replace(/^\d+/, (m) => String(Number(m) + 1).slice(-m.length)));
  assert.equal(other.length, engine.length);
  let found = 0;
  for (let at = bytes.indexOf(engine); at >= 0; at = bytes.indexOf(engine, at + 1)) { other.copy(bytes, at); found++; }
  assert.ok(found > 0);
  fs.writeFileSync(copy, bytes);
  const r = run(copy, []);
  assert.equal(r.status, 1);
  const built = /quillvault-runtime:(v[0-9.]+)/.exec(fs.readFileSync(START_LIBRARY, 'latin1'))[1];
  assert.equal(r.stderr, `${copy}: the start-up library was built for Node.js ${built} ` +
    `(engine ${process.versions.v8.split('.').slice(0, 2).join('.')}), but the executable's runtime has engine ${other}\n`);
});

test('a prelude that cannot be read ends with status 1', () => {
  const copy = copyPacked(exe, 'truncated');
  fs.truncateSync(copy, fs.statSync(copy).size - 100);
  const r = run(copy, []);
  assert.equal(r.status, 1);
  // The message names the executable and what of it is missing.
  const size = fs.statSync(copy).size;
  const m = /^Pkg: Error reading from file\. (.+): the prelude lies at bytes (\d+) to (\d+), but the file has (\d+) bytes; the executable is truncated or damaged\.\n$/.exec(r.stderr);
  assert.ok(m, r.stderr);
  assert.equal(m[1], copy);
  assert.equal(Number(m[4]), size);
  assert.equal(Number(m[3]), size + 100);
});

test('without a packed prelude the runtime runs its command line', () => {
  // The library as built, before the packer wrote any position into it.
  const dir = path.join(work, 'unpacked');
  fs.mkdirSync(dir);
  const copy = path.join(dir, 'fixture');
  fs.copyFileSync(exe, copy);
  fs.chmodSync(copy, 0o755);
  fs.copyFileSync(START_LIBRARY, path.join(dir, LAUNCHER_NAME));
  const r = run(copy, [plainScript, 'y']);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(r.report, { argv: [copy, plainScript, 'y'], plain: true });
});

test('the service executable carries the application and the whole font library', { skip: !process.env.QUILLVAULT_EXE }, () => {
  // Started with PKG_EXECPATH naming itself, the executable mounts its
  // payload and runs the script its command line names instead of the service.
  const service = process.env.QUILLVAULT_EXE;
  const probe = path.join(work, 'probe.js');
  fs.writeFileSync(probe, `
    const fs = require('fs');
    const root = '/snapshot/quillvault/dist/fonts';
    const s = fs.statSync(root + '/static/Lato-Regular.ttf');
    process.stdout.write(JSON.stringify({
      static: fs.readdirSync(root + '/static'),
      variable: fs.readdirSync(root + '/variable'),
      entry: fs.readFileSync('/snapshot/quillvault/out/index.js', 'utf8'),
      top: fs.readdirSync('/snapshot/quillvault'),
      lato: { size: s.size, uid: s.uid, gid: s.gid, mode: s.mode },
    }) + '\\n');
  `);
  const r = run(service, [probe], { PKG_EXECPATH: service });
  assert.equal(r.status, 0, r.stderr);
  const o = r.report;
  assert.equal(o.static.length, 573);
  assert.deepEqual(o.static, [...o.static].sort(), 'the packer lists names in sorted order');
  assert.ok(o.static.includes('Lato-Regular.ttf') && o.static.includes('NotoSans_Condensed-Bold.ttf'));
  assert.deepEqual(o.variable, ['RobotoFlex-Variable.ttf']);
  assert.equal(o.entry, 'source-code-not-available');
  assert.deepEqual(o.top, ['out', 'dist']);
  assert.deepEqual({ uid: o.lato.uid, gid: o.lato.gid, mode: o.lato.mode }, { uid: 500, gid: 20, mode: 0o100644 });
  assert.ok(o.lato.size > 10000);
});
