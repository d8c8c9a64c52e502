'use strict';
// Pieces of the service and the packer: request file names, byte ranges,
// index paths and links, logger levels, the storage folder and the copy of
// the library into it (from a plain folder standing in for the snapshot).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { fileIn, parseRange } = require('../out/files.js');
const { activeLevels } = require('../out/skarv.js');
const { getAppStoragePath, extractFonts, isStalePartial } = require('../out/extract.js');
const common = require('../packer/common.js');
const { connectionBound, descriptorLimit } = require('../out/protocol.js');

test('the connection bound under a descriptor limit', () => {
  const limits = (soft) => () => `Limit                     Soft Limit           Hard Limit           Units\n` +
    `Max open files            ${soft}                 524288               files\n`;
  assert.equal(descriptorLimit(limits('1024')), 1024);
  assert.equal(descriptorLimit(limits('unlimited')), Infinity);
  assert.equal(descriptorLimit(() => { throw new Error('no /proc'); }), 1024);
  // A quarter of the limit stays for the fonts, at least 64 descriptors;
  // a limit too small for that still lets one connection in.
  for (const [limit, bound] of [[1024, 768], [300, 225], [160, 96], [64, 1], [Infinity, 65536]]) {
    assert.equal(connectionBound(limit), bound, `limit ${limit}`);
  }
});

test('the file a request name stands for below a root', () => {
  // Names as the router hands them over, already decoded once.
  const cases = [
    ['Lato-Regular.ttf', '/root/static/Lato-Regular.ttf'],
    ['Noto Sans.ttf', '/root/static/Noto Sans.ttf'],
    ['%2e%2e', '/root/static/%2e%2e'], // a double-encoded "..": a plain name
    ['..%2Fsecret', '/root/static/..%2Fsecret'],
    ['...', '/root/static/...'],
    ['', null],
    ['.', null],
    ['..', null],
    ['../secret.ttf', null],
    ['a/b.ttf', null],
    ['/etc/passwd', null],
    ['..\\secret', null],
    ['x\0.ttf', null],
    [undefined, null],
  ];
  for (const [name, want] of cases) assert.equal(fileIn('/root/static', name), want, String(name));
  assert.equal(fileIn('/root/static/', 'a.ttf'), '/root/static/a.ttf');
});

test('byte ranges against a 100-byte file', () => {
  const cases = [
    ['bytes=0-9', { start: 0, end: 9 }],
    ['bytes=90-', { start: 90, end: 99 }],
    ['bytes=-10', { start: 90, end: 99 }],
    ['bytes=-500', { start: 0, end: 99 }],
    ['bytes=50-500', { start: 50, end: 99 }],
    ['bytes=100-', 'unsatisfiable'],
    ['bytes=-0', 'unsatisfiable'],
    ['bytes=9-0', 'whole'],
    ['bytes=0-1,5-6', 'whole'],
    ['bytes=-', 'whole'],
    ['items=0-1', 'whole'],
  ];
  for (const [header, want] of cases) assert.deepEqual(parseRange(header, 100), want, header);
});

test('index paths: dictionary encoding never grows, links match whole components', () => {
  const dict = { '': '0', snapshot: '1', app: '2', 'a.js': '3', lib: '4' };
  assert.equal(common.encodePath(dict, '/snapshot/app/a.js'), '0/1/2/3');
  assert.equal(common.encodePath(dict, '/'), '0');
  assert.equal(common.encodePath(dict, '/snapshot/unknown'), null);
  assert.deepEqual(Object.keys(dict), ['', 'snapshot', 'app', 'a.js', 'lib']);

  const links = { '0/1/2': '0/1/4' };
  assert.equal(common.resolveLinks(links, '0/1/2/3'), '0/1/4/3');
  assert.equal(common.resolveLinks(links, '0/1/2'), '0/1/4');
  assert.equal(common.resolveLinks(links, '0/1/22'), '0/1/22');
  assert.equal(common.resolveLinks({ '0/1': '0/2', '0/2': '0/1' }, '0/1/3'), null);

  const normal = [['/snapshot/app/../app/./a.js', '/snapshot/app/a.js'], ['/snapshot/app/', '/snapshot/app'], ['/..', '/']];
  for (const [p, want] of normal) assert.equal(common.normalizePath(p), want);
  assert.equal(common.insideSnapshot('/snapshotx'), false);
  assert.equal(common.insideSnapshot('/snapshot'), true);
});

test('logger levels chosen by SKARV', () => {
  const cases = [
    [undefined, ['error', 'warn', 'info'], []],
    ['', ['error', 'warn', 'info'], []],
    ['all', ['error', 'warn', 'info', 'success', 'debug'], []],
    ['OFF', [], []],
    ['error, debug', ['error', 'debug'], []],
    ['error,loud', ['error'], ['loud']],
    // Meant for the rendering service: no level here, so the defaults stay.
    ['graphics', ['error', 'warn', 'info'], ['graphics']],
    ['Graphics, server', ['error', 'warn', 'info'], ['graphics', 'server']],
  ];
  for (const [setting, active, unknown] of cases) assert.deepEqual(activeLevels(setting), { active, unknown }, String(setting));
});

test('logger output with a SKARV meant for another service', () => {
  const lines = { out: '', err: '' };
  const sink = (k) => ({ write: (t) => { lines[k] += t; } });
  const log = require('../out/skarv.js').createLogger('quillvault', { SKARV: 'graphics' }, sink('out'), sink('err'));
  log.info('ready');
  log.debug('hidden');
  assert.match(lines.out, /INFO.*quillvault.*ready/);
  assert.doesNotMatch(lines.out + lines.err, /hidden|non-active/);
});

test('storage folder', () => {
  assert.equal(getAppStoragePath({ APPDATA: '/data', HOME: '/home/u' }), '/data/Brenmark 11');
  assert.equal(getAppStoragePath({ HOME: '/home/u' }), '/home/u/Library/Preferences/Brenmark 11');
  assert.equal(getAppStoragePath({ APPDATA: '', HOME: '/home/u' }), '/home/u/Library/Preferences/Brenmark 11');
  assert.throws(() => getAppStoragePath({}), /neither APPDATA nor HOME/);
});

test('stale private copies', () => {
  const now = 1e12;
  const file = (ageMs) => ({ isFile: () => true, mtimeMs: now - ageMs });
  const alive = (pid) => pid === 4242;
  const cases = [
    // name, age, stale
    ['.Lato-Regular.ttf.4242.0123456789abcdef.part', 1000, false], // a running start's copy
    ['.Lato-Regular.ttf.4242.0123456789abcdef.part', 120000, true], // too old for any copy
    ['.Lato-Regular.ttf.4243.0123456789abcdef.part', 1000, true], // its process is gone
    ['.Lato-Regular.ttf.4243.part', 1000, true], // the older form
    [`.Lato-Regular.ttf.${process.pid}.part`, 1000, true], // our id, so an earlier process's
    ['Lato-Regular.ttf', 120000, false],
    ['.Lato-Regular.ttf.part', 120000, false],
    ['.hidden.4243.notes', 120000, false],
  ];
  for (const [name, age, want] of cases) assert.equal(isStalePartial(name, file(age), now, alive), want, name);
  assert.equal(isStalePartial('.a.4243.part', { isFile: () => false, mtimeMs: 0 }, now, alive), false, 'a folder');
});

// A library of two folders in a plain folder, and an APPDATA to copy it into.
function library(t) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'quillvault-unit-'));
  t.after(() => fs.rmSync(top, { recursive: true, force: true }));
  const source = path.join(top, 'fonts');
  for (const [sub, names] of [['static', ['A-Regular.ttf', 'A-Bold.ttf', 'B-Regular.ttf']], ['variable', ['V-Variable.ttf']]]) {
    fs.mkdirSync(path.join(source, sub), { recursive: true });
    for (const n of names) fs.writeFileSync(path.join(source, sub, n), `font ${n}`);
  }
  const appdata = path.join(top, 'appdata');
  const storage = path.join(appdata, 'Brenmark 11');
  const elsewhere = path.join(top, 'elsewhere');
  fs.mkdirSync(elsewhere);
  fs.writeFileSync(path.join(elsewhere, 'keep.txt'), 'keep');
  const partials = () => ['static', 'variable'].flatMap((sub) => {
    const dir = path.join(storage, sub);
    return fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => n.endsWith('.part')) : [];
  });
  return { source, appdata, storage, elsewhere, partials, env: { APPDATA: appdata } };
}

test('a folder link in the storage folder is replaced and nothing is written through it', async (t) => {
  for (const linked of ['Brenmark 11', 'Brenmark 11/static', 'Brenmark 11/variable']) {
    await t.test(linked, async (t) => {
      const lib = library(t);
      fs.mkdirSync(path.dirname(path.join(lib.appdata, linked)), { recursive: true });
      fs.symlinkSync(lib.elsewhere, path.join(lib.appdata, linked));
      const roots = await extractFonts(lib.source, lib.env);
      for (const folder of [lib.storage, roots.staticFontsPath, roots.variableFontsPath]) {
        assert.ok(fs.lstatSync(folder).isDirectory(), folder);
      }
      assert.deepEqual(fs.readdirSync(lib.elsewhere), ['keep.txt']);
      assert.equal(fs.readFileSync(path.join(roots.variableFontsPath, 'V-Variable.ttf'), 'utf8'), 'font V-Variable.ttf');
      assert.equal(fs.readdirSync(roots.staticFontsPath).length, 3);
    });
  }
  await t.test('a file where a folder should be stops the copy', async (t) => {
    const lib = library(t);
    fs.mkdirSync(lib.storage, { recursive: true });
    fs.writeFileSync(path.join(lib.storage, 'static'), 'not a folder');
    await assert.rejects(extractFonts(lib.source, lib.env), /static is not a folder/);
  });
});

test('a failed copy leaves no private files, and leftovers of earlier starts go', async (t) => {
  await t.test('a folder where a font file should be', async (t) => {
    const lib = library(t);
    fs.mkdirSync(path.join(lib.storage, 'static', 'A-Bold.ttf'), { recursive: true });
    await assert.rejects(extractFonts(lib.source, lib.env), { code: 'EISDIR' });
    assert.deepEqual(lib.partials(), []);
    // The other folder was copied to its end.
    assert.ok(fs.existsSync(path.join(lib.storage, 'variable', 'V-Variable.ttf')));
  });
  await t.test('leftovers of earlier starts', async (t) => {
    const lib = library(t);
    const folder = path.join(lib.storage, 'static');
    fs.mkdirSync(folder, { recursive: true });
    const old = new Date(Date.now() - 3600 * 1000);
    const leftovers = [`.A-Regular.ttf.${process.pid}.part`, '.A-Bold.ttf.1.part', '.B-Regular.ttf.1.0123456789abcdef.part'];
    for (const n of leftovers) {
      fs.writeFileSync(path.join(folder, n), 'half');
      fs.utimesSync(path.join(folder, n), old, old);
    }
    fs.writeFileSync(path.join(folder, 'Mine-Regular.ttf'), 'mine');
    await extractFonts(lib.source, lib.env);
    assert.deepEqual(fs.readdirSync(folder).sort(), ['A-Bold.ttf', 'A-Regular.ttf', 'B-Regular.ttf', 'Mine-Regular.ttf']);
  });
});
