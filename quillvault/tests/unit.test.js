'use strict';
// Pure pieces of the service and the packer: request file names, byte
// ranges, index paths and links, logger levels and the storage folder.

const test = require('node:test');
const assert = require('node:assert/strict');
const { fileName, parseRange } = require('../out/files.js');
const { activeLevels } = require('../out/skarv.js');
const { getAppStoragePath } = require('../out/index.js');
const common = require('../packer/common.js');

test('file names taken from a request', () => {
  const cases = [
    ['Lato-Regular.ttf', 'Lato-Regular.ttf'],
    ['Noto%20Sans.ttf', 'Noto Sans.ttf'],
    ['', null],
    ['.', null],
    ['..', null],
    ['%2e%2e', null],
    ['a/b.ttf', null],
    ['..%2Fx', null],
    ['..%5Cx', null],
    ['a\\b', null],
    ['x%00.ttf', null],
    ['%E0%A4%A', null],
  ];
  for (const [rest, want] of cases) assert.equal(fileName(rest), want, rest);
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
  ];
  for (const [setting, active, unknown] of cases) assert.deepEqual(activeLevels(setting), { active, unknown }, String(setting));
});

test('storage folder', () => {
  assert.equal(getAppStoragePath({ APPDATA: '/data', HOME: '/home/u' }), '/data/Brenmark 11');
  assert.equal(getAppStoragePath({ HOME: '/home/u' }), '/home/u/Library/Preferences/Brenmark 11');
  assert.equal(getAppStoragePath({ APPDATA: '', HOME: '/home/u' }), '/home/u/Library/Preferences/Brenmark 11');
  assert.throws(() => getAppStoragePath({}), /neither APPDATA nor HOME/);
});
