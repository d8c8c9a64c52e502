'use strict';
// Answers for the files of a static root: validators, conditional requests and
// byte ranges. Every request looks the file up afresh (without following
// links); the bytes of small files are kept in a bounded cache while their
// identity (device, inode, size, change and modification times) stays the
// same, so a changed or replaced file is always read anew. Four thread-pool
// round trips per request (open, stat, read, close) cost more than the TLS
// and HTTP/2 work of a 100 KB font; one stat does not. Files past
// READ_WHOLE_LIMIT stream from their descriptor.

const fs = require('fs');
const path = require('path');

const ONE_YEAR = 'public, max-age=31536000';
const OPEN_FLAGS = fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0);
const READ_WHOLE_LIMIT = 1024 * 1024;
const CACHE_LIMIT = 64 * 1024 * 1024;

// The file that `name`, a request's file name as the router decoded it, names
// below `root`, or null when it is no plain name there: a separator, NUL, "."
// or ".." would leave the folder. This decides alone; nothing decodes the
// name again afterwards, so what is checked is what is opened.
function fileIn(root, name) {
  if (typeof name !== 'string' || name === '' || name === '.' || name === '..') return null;
  if (name.includes('/') || name.includes('\\') || name.includes('\0')) return null;
  const folder = path.resolve(root);
  const file = path.resolve(folder, name);
  return path.dirname(file) === folder && path.basename(file) === name ? file : null;
}

function etagOf(stat) {
  return `W/"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
}

function contentType(name) {
  return path.extname(name).toLowerCase() === '.ttf' ? 'font/ttf' : 'application/octet-stream';
}

function etagListMatches(header, etag) {
  if (header.trim() === '*') return true;
  const strip = (t) => t.trim().replace(/^W\//, '');
  return header.split(',').some((t) => strip(t) === strip(etag));
}

// Whole seconds: the validator travels at HTTP date precision.
function notModifiedSince(header, stat) {
  const since = Date.parse(header);
  return !Number.isNaN(since) && Math.floor(stat.mtimeMs / 1000) * 1000 <= since;
}

// A single "bytes=" range against `size`: { start, end } (inclusive), 'whole'
// when the header is to be ignored, or 'unsatisfiable'.
function parseRange(header, size) {
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === '' && m[2] === '')) return 'whole';
  let start;
  let end;
  if (m[1] === '') {
    const suffix = Number(m[2]);
    if (suffix === 0) return 'unsatisfiable';
    start = Math.max(0, size - suffix);
    end = size - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
    if (m[2] !== '' && Number(m[2]) < start) return 'whole';
  }
  if (start >= size || start > end) return 'unsatisfiable';
  return { start, end };
}

// Decides the answer for one file from its stat. A reply without `file`
// has no body (HEAD, 304, 412, 416).
function fileReply(method, get, name, stat) {
  const etag = etagOf(stat);
  const headers = {
    'accept-ranges': 'bytes',
    'cache-control': ONE_YEAR,
    'last-modified': stat.mtime.toUTCString(),
    etag,
    'content-type': contentType(name),
  };
  const ifMatch = get('if-match');
  const failed = { status: 412, headers: { ...headers, 'content-length': '0' }, body: '' };
  if (ifMatch && !etagListMatches(ifMatch, etag)) return failed;
  const ifUnmodified = get('if-unmodified-since');
  if (!ifMatch && ifUnmodified && !notModifiedSince(ifUnmodified, stat)) return failed;
  const ifNone = get('if-none-match');
  if (ifNone ? etagListMatches(ifNone, etag) : get('if-modified-since') && notModifiedSince(get('if-modified-since'), stat)) {
    delete headers['content-type'];
    return { status: 304, headers, body: '' };
  }

  let start = 0;
  let end = stat.size - 1;
  let status = 200;
  const rangeHeader = get('range');
  const ifRange = get('if-range');
  const rangeApplies = rangeHeader && (!ifRange || ifRange.trim() === etag || ifRange.trim() === headers['last-modified']);
  if (rangeApplies) {
    const range = parseRange(rangeHeader, stat.size);
    if (range === 'unsatisfiable') {
      return { status: 416, headers: { ...headers, 'content-range': `bytes */${stat.size}`, 'content-length': '0' },
        body: '' };
    }
    if (range !== 'whole') {
      ({ start, end } = range);
      status = 206;
      headers['content-range'] = `bytes ${start}-${end}/${stat.size}`;
    }
  }
  const length = Math.max(0, end - start + 1);
  headers['content-length'] = String(length);
  return { status, headers, file: method === 'HEAD' ? null : { start, length } };
}

// Least recently used first; a hit moves to the end.
const cache = new Map(); // full path -> { identity, body }
let cachedBytes = 0;

function identityOf(stat) {
  return `${stat.dev}:${stat.ino}:${stat.size}:${stat.mtimeMs}:${stat.ctimeMs}`;
}

function forget(file) {
  const old = cache.get(file);
  if (!old) return;
  cache.delete(file);
  cachedBytes -= old.body.length;
}

function remember(file, stat, body) {
  forget(file);
  cache.set(file, { identity: identityOf(stat), body });
  cachedBytes += body.length;
  for (const [key, entry] of cache) {
    if (cachedBytes <= CACHE_LIMIT) break;
    cache.delete(key);
    cachedBytes -= entry.body.length;
  }
}

function answerOf(reply, body) {
  if (!reply.file) return { status: reply.status, headers: reply.headers, body: '' };
  const { start, length } = reply.file;
  return { status: reply.status, headers: reply.headers, body: body.subarray(start, start + length) };
}

// Opens, checks and reads the file (whole when it is small, else streams the
// answer's range).
function readFresh(file, name, method, get, resolve) {
  fs.open(file, OPEN_FLAGS, (openError, fd) => {
    if (openError) return resolve(null);
    const finish = (answer) => fs.close(fd, () => resolve(answer));
    fs.fstat(fd, (statError, stat) => {
      if (statError || !stat.isFile()) return finish(null);
      const reply = fileReply(method, get, name, stat);
      if (stat.size > READ_WHOLE_LIMIT) {
        if (!reply.file) return finish(answerOf(reply, null));
        const { start, length } = reply.file;
        const body = fs.createReadStream(null, { fd, start, end: start + length - 1, autoClose: true });
        return resolve({ status: reply.status, headers: reply.headers, body });
      }
      const whole = Buffer.allocUnsafe(stat.size);
      fs.read(fd, whole, 0, stat.size, 0, (readError, n) => {
        if (readError || n !== stat.size) return finish({ status: 500, headers: {}, body: 'the font could not be read' });
        remember(file, stat, whole);
        finish(answerOf(reply, whole));
      });
    });
  });
}

// The answer for `name` below `root`: { status, headers, body } with a Buffer
// or a stream as body, or null when there is no such regular file.
// `get(header)` reads a request header (lower-case name).
function serveFile(root, name, method, get) {
  const file = fileIn(root, name);
  if (file === null) return Promise.resolve(null);
  return new Promise((resolve) => {
    fs.lstat(file, (statError, stat) => {
      if (statError || !stat.isFile()) {
        forget(file);
        return resolve(null);
      }
      const hit = cache.get(file);
      if (hit && hit.identity === identityOf(stat)) {
        cache.delete(file);
        cache.set(file, hit);
        return resolve(answerOf(fileReply(method, get, name, stat), hit.body));
      }
      readFresh(file, name, method, get, resolve);
    });
  });
}

module.exports = { serveFile, fileIn, parseRange };
