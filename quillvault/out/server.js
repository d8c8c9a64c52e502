'use strict';
// Routes of the font service: cross-origin handling, the greeting, static
// roots by prefix, and the not-found reply. HTTP/2 streams are answered on the
// stream itself (the file goes out through its descriptor); HTTP/1.1 requests
// through the classic request and response pair.

const fs = require('fs');
const path = require('path');

const ONE_YEAR = 'public, max-age=31536000';
const PREFLIGHT_METHODS = 'GET,HEAD,PUT,PATCH,POST,DELETE';
const GREETING = 'Hello From Quillvault API';
const OPEN_FLAGS = fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW || 0);
// Bodies up to this size are read in one go and sent from memory, which is
// quicker than streaming them from the descriptor; larger ones stream.
const READ_WHOLE_LIMIT = 1024 * 1024;

function jsonError(status, error, message) {
  return { status, headers: { 'content-type': 'application/json; charset=utf-8' },
    body: JSON.stringify({ message, error, statusCode: status }) };
}

function notFound(method, url) {
  return jsonError(404, 'Not Found', `Route ${method}:${url} not found`);
}

// The file name a request names below a root, or null when it is no plain
// name: no separators (encoded or not), no "." or "..", no NUL, valid escapes.
function fileName(rest) {
  if (rest.includes('/') || rest.includes('\\')) return null;
  let name;
  try {
    name = decodeURIComponent(rest);
  } catch (e) {
    return null;
  }
  if (name === '' || name === '.' || name === '..') return null;
  if (name.includes('/') || name.includes('\\') || name.includes('\0')) return null;
  return name;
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

// Decides the answer for one file; `fd` is open on it. A reply without `file`
// has no body (HEAD, 304, 412, 416) but keeps the length it announces.
function fileReply(method, get, name, fd, stat) {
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
  return { status, headers, file: method === 'HEAD' ? null : { fd, start, length } };
}

function createRouter(roots) {
  // Answers one request through `done(reply)`; a reply holding `file` keeps
  // its descriptor open until the sender closes it.
  return function route(method, url, get, done) {
    const origin = get('origin');
    if (method === 'OPTIONS') {
      const asked = get('access-control-request-method');
      if (!origin || !asked) return done(jsonError(400, 'Bad Request', 'Invalid Preflight Request'));
      const headers = { 'access-control-allow-methods': PREFLIGHT_METHODS, 'content-length': '0' };
      const askedHeaders = get('access-control-request-headers');
      if (askedHeaders) {
        headers['access-control-allow-headers'] = askedHeaders;
        headers.vary = 'Access-Control-Request-Headers';
      }
      return done({ status: 204, headers, body: '' });
    }
    const pathname = url.split('?')[0];
    if (method !== 'GET' && method !== 'HEAD') return done(notFound(method, url));
    if (pathname === '/') {
      const headers = { 'content-type': 'text/plain', 'content-length': String(Buffer.byteLength(GREETING)) };
      return done({ status: 200, headers, body: method === 'HEAD' ? '' : GREETING });
    }
    const root = roots.find((r) => pathname.startsWith(r.prefix));
    const name = root && fileName(pathname.slice(root.prefix.length));
    if (!name) return done(notFound(method, url));
    fs.open(path.join(root.root, name), OPEN_FLAGS, (openError, fd) => {
      if (openError) return done(notFound(method, url));
      fs.fstat(fd, (statError, stat) => {
        if (statError || !stat.isFile()) {
          fs.close(fd, () => {});
          return done(notFound(method, url));
        }
        const reply = fileReply(method, get, name, fd, stat);
        if (!reply.file) {
          fs.close(fd, () => {});
          return done(reply);
        }
        if (reply.file.length > READ_WHOLE_LIMIT) return done(reply);
        const body = Buffer.allocUnsafe(reply.file.length);
        fs.read(fd, body, 0, body.length, reply.file.start, (readError, n) => {
          fs.close(fd, () => {});
          if (readError || n !== body.length) return done(jsonError(500, 'Internal Server Error', 'read failed'));
          delete reply.file;
          reply.body = body;
          done(reply);
        });
      });
    });
  };
}

function withCors(headers) {
  return { 'access-control-allow-origin': '*', ...headers };
}

function sendHttp2(stream, reply) {
  if (stream.destroyed) {
    if (reply.file) fs.close(reply.file.fd, () => {});
    return;
  }
  const headers = withCors({ ':status': reply.status, ...reply.headers });
  if (reply.file) {
    const { fd, start, length } = reply.file;
    stream.on('close', () => fs.close(fd, () => {}));
    stream.respondWithFD(fd, headers, { offset: start, length });
    return;
  }
  const body = reply.body || '';
  if (reply.status === 304) delete headers['content-length'];
  else if (headers['content-length'] === undefined) headers['content-length'] = String(Buffer.byteLength(body));
  const empty = body.length === 0;
  stream.respond(headers, { endStream: empty });
  if (!empty) stream.end(body);
}

function sendHttp1(res, reply) {
  const headers = withCors(reply.headers);
  if (reply.file) {
    const { fd, start, length } = reply.file;
    res.writeHead(reply.status, headers);
    if (length === 0) {
      fs.close(fd, () => {});
      res.end();
      return;
    }
    const source = fs.createReadStream(null, { fd, start, end: start + length - 1, autoClose: true });
    source.on('error', () => res.destroy());
    res.on('close', () => source.destroy());
    source.pipe(res);
    return;
  }
  const body = reply.body || '';
  if (reply.status === 304) delete headers['content-length'];
  else if (headers['content-length'] === undefined) headers['content-length'] = String(Buffer.byteLength(body));
  res.writeHead(reply.status, headers);
  res.end(body);
}

// Attaches the routes to an HTTP/2 secure server that also allows HTTP/1.1.
function createFontServer(server, roots) {
  const route = createRouter(roots);
  server.on('stream', (stream, headers) => {
    const get = (name) => {
      const v = headers[name];
      return Array.isArray(v) ? v.join(', ') : v;
    };
    stream.on('error', () => {});
    route(headers[':method'], headers[':path'] || '/', get, (reply) => sendHttp2(stream, reply));
  });
  server.on('request', (req, res) => {
    if (req.httpVersionMajor === 2) return; // answered on its stream above
    const get = (name) => req.headers[name];
    route(req.method, req.url, get, (reply) => sendHttp1(res, reply));
  });
  return server;
}

module.exports = { createFontServer, createRouter, fileName, parseRange };
