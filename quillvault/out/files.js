'use strict';
// The files of a static root. Each root is a folder descriptor opened once,
// at start, without following a link; every file is opened relative to it
// (through /proc/self/fd, as the runtime has no openat), without following a
// link and without blocking, and served only when the opened descriptor is a
// regular file. So no later change of the folder's path, no link and no FIFO
// swapped in can widen what is served or stall the runtime's file threads.
//
// The bytes of small files are kept in a bounded cache while their identity
// (device, inode, size, change and modification times) stays the same, so a
// changed or replaced file is always read anew. Four thread-pool round trips
// per request (open, stat, read, close) cost more than the TLS and HTTP/2
// work of a 100 KB font; one stat does not. Files past READ_WHOLE_LIMIT
// stream from their descriptor.

const fs = require('fs');
const path = require('path');
const { fileReply, parseRange } = require('./conditions');

const ROOT_FLAGS = fs.constants.O_RDONLY | fs.constants.O_DIRECTORY | fs.constants.O_NOFOLLOW;
const OPEN_FLAGS = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;
const READ_WHOLE_LIMIT = 1024 * 1024;
const CACHE_LIMIT = 64 * 1024 * 1024;

// Failures that mean the name is no regular file of the root (missing, a
// link, a socket or device); any other failure to open or stat is ours.
const NO_SUCH_FILE = new Set(['ENOENT', 'ENOTDIR', 'ELOOP', 'ENXIO', 'ENODEV', 'ENAMETOOLONG']);

// The root of `folder`: { folder, fd, dir }, where `dir` names the opened
// folder whatever later happens to `folder`. Throws when `folder` is a link
// or no folder.
function openRoot(folder) {
  const fd = fs.openSync(folder, ROOT_FLAGS);
  const dir = `/proc/self/fd/${fd}`;
  // Without /proc every name would look missing; say so at start instead.
  const opened = fs.fstatSync(fd);
  const seen = fs.statSync(dir, { throwIfNoEntry: false });
  if (!seen || seen.dev !== opened.dev || seen.ino !== opened.ino) {
    fs.closeSync(fd);
    throw new Error(`${dir} does not lead to ${folder}: the fonts are served through /proc/self/fd`);
  }
  return { folder, fd, dir };
}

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

// The answer to a failure that is the server's, not the request's; `cause`,
// for the log, says what failed.
function serverFailure(message, error) {
  return {
    status: 500,
    cause: error ? `${message}: ${error.message}` : message,
    headers: { 'content-type': 'application/json; charset=utf-8' },
    body: JSON.stringify({ message, error: 'Internal Server Error', statusCode: 500 }),
  };
}

const failedOr404 = (error, message) => (NO_SUCH_FILE.has(error.code) ? null : serverFailure(message, error));

// Least recently used first; a hit moves to the end.
const cache = new Map(); // file below a root's descriptor -> { identity, body }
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
// answer's range; the stream owns the descriptor from then on).
function readFresh(file, name, method, get, resolve) {
  fs.open(file, OPEN_FLAGS, (openError, fd) => {
    if (openError) return resolve(failedOr404(openError, 'the font could not be opened'));
    const finish = (answer) => fs.close(fd, () => resolve(answer));
    fs.fstat(fd, (statError, stat) => {
      if (statError) return finish(serverFailure('the font could not be read', statError));
      if (!stat.isFile()) return finish(null);
      const reply = fileReply(method, get, name, stat);
      if (stat.size > READ_WHOLE_LIMIT) {
        if (!reply.file) return finish(answerOf(reply, null));
        const { start, length } = reply.file;
        const body = fs.createReadStream(null, { fd, start, end: start + length - 1, autoClose: true });
        return resolve({ status: reply.status, headers: reply.headers, body });
      }
      const whole = Buffer.allocUnsafe(stat.size);
      fs.read(fd, whole, 0, stat.size, 0, (readError, n) => {
        if (readError || n !== stat.size) return finish(serverFailure('the font could not be read', readError));
        remember(file, stat, whole);
        finish(answerOf(reply, whole));
      });
    });
  });
}

// The answer for `name` below `root` (from `openRoot`): { status, headers,
// body } with a Buffer, a string or a stream as body, or null when there is
// no such regular file. A stream body holds a descriptor until it is
// destroyed or read to its end. `get(header)` reads a request header
// (lower-case name).
function serveFile(root, name, method, get) {
  const file = fileIn(root.dir, name);
  if (file === null) return Promise.resolve(null);
  return new Promise((resolve) => {
    fs.lstat(file, (statError, stat) => {
      if (statError || !stat.isFile()) {
        forget(file);
        return resolve(statError ? failedOr404(statError, 'the font could not be looked up') : null);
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

module.exports = { openRoot, serveFile, fileIn, parseRange };
