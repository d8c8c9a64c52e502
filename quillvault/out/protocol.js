'use strict';
// The HTTPS server under the framework: HTTP/2 with HTTP/1.1 on one port,
// its limits and idle timeouts, and the answers that come before any route
// (a malformed request, a missing or repeated Host, a target that names no
// resource, CONNECT, an expectation we do not meet). The runtime would give
// some of those itself, without the cross-origin header every answer of the
// service carries, or give none at all.

const fs = require('fs');
const http = require('http');
const http2 = require('http2');
const tls = require('tls');

// Idle connections close after this long, over either protocol; so does a
// stream or an HTTP/1.1 answer whose peer takes nothing for as long.
const KEEP_ALIVE_MS = 72 * 1000;
// What a connection closed gracefully is given to finish; a peer that has
// gone never lets it, and the connection is then destroyed.
const CLOSE_GRACE_MS = 2 * 1000;
// A TLS handshake takes milliseconds on loopback: a connection that has not
// finished one by then holds a descriptor for nothing.
const HANDSHAKE_TIMEOUT_MS = 5 * 1000;
// Descriptors that no connection may take: the fonts being read, the
// runtime's own. A quarter of the limit, at least this many.
const MIN_DESCRIPTOR_RESERVE = 64;
// TLS 1.2 offers forward-secret AEAD suites only (those of the rendering
// service); TLS 1.3 keeps the runtime's suites, which all are.
const TLS12_CIPHERS = [
  'ECDHE-ECDSA-AES128-GCM-SHA256', 'ECDHE-RSA-AES128-GCM-SHA256',
  'ECDHE-ECDSA-AES256-GCM-SHA384', 'ECDHE-RSA-AES256-GCM-SHA384',
  'ECDHE-ECDSA-CHACHA20-POLY1305', 'ECDHE-RSA-CHACHA20-POLY1305',
];
const CIPHERS = [...tls.DEFAULT_CIPHERS.split(':').filter((c) => c.startsWith('TLS_')), ...TLS12_CIPHERS].join(':');
// Streams one HTTP/2 connection may have open at once. Each can hold a file
// descriptor and a read-ahead buffer, so this bounds what a connection holds.
const MAX_CONCURRENT_STREAMS = 100;

const ALLOW_ORIGIN = { 'access-control-allow-origin': '*' };
const JSON_TYPE = 'application/json; charset=utf-8';

function notFoundBody(method, url) {
  return JSON.stringify({ message: `Route ${method}:${url} not found`, error: 'Not Found', statusCode: 404 });
}

function errorBody(status, message) {
  return JSON.stringify({ error: http.STATUS_CODES[status], message, statusCode: status });
}

function answer(res, status, body, extra = {}) {
  res.writeHead(status, { ...ALLOW_ORIGIN, 'content-type': JSON_TYPE, 'content-length': Buffer.byteLength(body), ...extra });
  res.end(body);
}

// A whole HTTP/1.1 answer written straight to a socket that no HTTP parser
// owns any more; the connection ends with it.
function answerOnSocket(socket, status, body, contentType) {
  if (!socket.writable) return socket.destroy();
  socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nAccess-Control-Allow-Origin: *\r\n` +
    `Content-Type: ${contentType}\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
  () => socket.destroy());
}

// What the runtime's HTTP/1.1 parser refuses: the framework's answers, with
// the cross-origin header.
function clientErrorHandler(error, socket) {
  if (error.code === 'ECONNRESET' || socket.destroyed) return;
  let status = 400;
  let message = 'Client Error';
  if (error.code === 'ERR_HTTP_REQUEST_TIMEOUT') {
    status = 408;
    message = 'Client Timeout';
  } else if (error.code === 'HPE_HEADER_OVERFLOW') {
    status = 431;
    message = 'Exceeded maximum allowed HTTP header size';
  }
  const refusal = () => answerOnSocket(socket, status, errorBody(status, message), 'application/json');
  // A pipelined request before the malformed one gets its answer first: the
  // refusal follows it on the connection, as the order of requests asks.
  const earlier = socket._httpMessage;
  if (!earlier || earlier.writableFinished) return refusal();
  earlier.once('finish', refusal);
  earlier.once('close', () => {
    if (!earlier.writableFinished) socket.destroy();
  });
}

function hostLines(rawHeaders) {
  let count = 0;
  for (let i = 0; i < rawHeaders.length; i += 2) if (rawHeaders[i].toLowerCase() === 'host') count += 1;
  return count;
}

// Answers a request that no route may see; false lets it through.
function refused(req, res) {
  if (req.httpVersionMajor === 1) {
    // RFC 9112 section 3.2: HTTP/1.1 needs exactly one Host, every version at
    // most one.
    const hosts = hostLines(req.rawHeaders);
    if (hosts > 1 || (hosts === 0 && req.httpVersionMinor >= 1)) {
      answer(res, 400, errorBody(400, hosts > 1 ? 'More than one Host header' : 'Missing Host header'),
        { connection: 'close' });
      return true;
    }
  }
  // The asterisk form names the server itself, for OPTIONS alone; the
  // router would take it for "/".
  if (req.url === '*' && req.method !== 'OPTIONS') {
    answer(res, 404, notFoundBody(req.method, req.url));
    return true;
  }
  return false;
}

// CONNECT names no route of ours. Over HTTP/1.1 the runtime hands us the
// socket itself; over HTTP/2 a request and its response.
function onConnect(req, target) {
  const url = req.url || req.headers[':authority'] || '';
  const body = notFoundBody('CONNECT', url);
  if (typeof target.writeHead === 'function') return answer(target, 404, body);
  answerOnSocket(target, 404, body, JSON_TYPE);
}

// The soft limit on open descriptors, from /proc/self/limits; 1024 (the
// usual one) where that cannot be read.
function descriptorLimit(limits = () => fs.readFileSync('/proc/self/limits', 'latin1')) {
  try {
    const m = /^Max open files\s+(\d+|unlimited)\s/m.exec(limits());
    if (m) return m[1] === 'unlimited' ? Infinity : Number(m[1]);
  } catch (e) {
    // no /proc: the usual limit
  }
  return 1024;
}

// How many connections may be open at once under a descriptor limit: each
// holds one, and a reserve stays for the fonts and the runtime.
function connectionBound(limit) {
  if (!Number.isFinite(limit)) return 65536;
  const reserve = Math.max(MIN_DESCRIPTOR_RESERVE, Math.floor(limit / 4));
  return Math.max(1, limit - reserve);
}

// The HTTP/2 connections, checked once a second. A peer that resets the
// connection while an answer waits for the socket goes unnoticed by the
// runtime: it stops reading while it writes, and the failed write stays
// inside the session; the socket's own TCP handle still tells. A connection
// whose streams have sent nothing for the idle time is closed: the runtime's
// stream timeout only fires once a whole session has sent nothing for two
// of its periods.
const CHECK_MS = 1000;
// The TLS socket under each HTTP/2 session. A session that is closed or
// destroyed ends its socket gracefully, which waits for its writes; a peer
// that reset or left lets none finish, so only destroying the socket frees
// it (and with it the session, its streams and their files).
const socketOf = new WeakMap();
const connections = new Map(); // TLS socket -> { session, streams, written, movedAt }
let checker = null;

// The TCP handle under a TLS socket answers getpeername with an error
// (ENOTCONN) once the connection is reset or closed.
function peerGone(socket) {
  const tcp = socket._parent && socket._parent._handle;
  return Boolean(tcp && typeof tcp.getpeername === 'function' && tcp.getpeername({}) !== 0);
}

function checkConnections() {
  const now = Date.now();
  for (const [socket, c] of connections) {
    if (socket.destroyed) continue;
    if (peerGone(socket)) {
      socket.destroy();
      continue;
    }
    const written = socket.bytesWritten;
    if (written !== c.written || c.streams === 0) {
      c.written = written;
      c.movedAt = now;
    } else if (now - c.movedAt >= KEEP_ALIVE_MS) {
      c.movedAt = now;
      closeSession(c.session);
    }
  }
}

function watchConnection(socket, session) {
  const c = { session, streams: 0, written: socket.bytesWritten, movedAt: Date.now() };
  connections.set(socket, c);
  socketOf.set(session, socket);
  socket.once('close', () => {
    connections.delete(socket);
    if (connections.size === 0 && checker) {
      clearInterval(checker);
      checker = null;
      releaseWhenIdle();
    }
  });
  if (!checker) {
    checker = setInterval(checkConnections, CHECK_MS);
    checker.unref();
  }
}

// Once no HTTP/2 connection has been open for a while, what their buffers
// took goes back to the system (the packed executable's start-up library
// can do that; run as a plain script, nothing is done).
const RELEASE_AFTER_MS = 5 * 1000;
let releaseTimer = null;
function releaseWhenIdle() {
  if (typeof process.releaseMemory !== 'function' || releaseTimer) return;
  releaseTimer = setTimeout(() => {
    releaseTimer = null;
    if (connections.size === 0) process.releaseMemory();
  }, RELEASE_AFTER_MS);
  releaseTimer.unref();
}

// Counts the open streams of the connection `stream` belongs to.
function countStream(stream) {
  const socket = stream.session && socketOf.get(stream.session);
  const c = socket && connections.get(socket);
  if (!c) return;
  c.streams += 1;
  stream.once('close', () => { c.streams -= 1; });
}

function destroySocket(session) {
  const socket = socketOf.get(session);
  if (socket && !socket.destroyed) socket.destroy();
}

// Ends `session` gracefully, and for good when its peer lets nothing finish.
function closeSession(session) {
  if (!session.closed && !session.destroyed) session.close();
  setTimeout(() => destroySocket(session), CLOSE_GRACE_MS).unref();
}

// A stream whose peer has taken nothing for the idle time is cancelled; the
// connection goes too when even the cancel cannot be sent.
function onStreamStalled(stream) {
  const { session } = stream;
  stream.close(http2.constants.NGHTTP2_CANCEL);
  setTimeout(() => {
    if (!stream.destroyed && session) destroySocket(session);
  }, CLOSE_GRACE_MS).unref();
}

// The server for the framework's `serverFactory`: `handler` answers every
// request that gets past the checks above; `log` gets the connections
// refused at the bound.
function createServer(tlsOptions, handler, log = () => {}) {
  const server = http2.createSecureServer({
    ...tlsOptions,
    ciphers: CIPHERS,
    handshakeTimeout: HANDSHAKE_TIMEOUT_MS,
    allowHTTP1: true,
    settings: { maxConcurrentStreams: MAX_CONCURRENT_STREAMS },
  }, (req, res) => {
    // The request ends the idle wait of a connection that sent none; the
    // answer's own wait is as long, and restarts whenever the peer takes
    // bytes. The runtime sets its keep-alive wait again once the answer is out.
    if (req.httpVersionMajor === 1) req.socket.setTimeout(KEEP_ALIVE_MS);
    if (!refused(req, res)) handler(req, res);
  });
  server.keepAliveTimeout = KEEP_ALIVE_MS;
  server.maxConnections = connectionBound(descriptorLimit());
  // Refused connections are closed at once by the runtime; one line a
  // second says how many, so that a flood does not flood the log.
  let refusedSince = 0;
  let refusedTimer = null;
  server.on('drop', () => {
    refusedSince += 1;
    if (refusedTimer) return;
    log(`connection refused: ${server.maxConnections} connections are open, the most the descriptor limit allows`);
    refusedTimer = setTimeout(() => {
      refusedTimer = null;
      if (refusedSince > 1) log(`${refusedSince - 1} more connections refused in the last second`);
      refusedSince = 0;
    }, 1000);
    refusedTimer.unref();
  });
  // A peer that ends the connection before the handshake is done is gone:
  // its socket is not kept half open until the deadline. After the
  // handshake the runtime's own handling holds.
  const handshaken = new WeakSet();
  server.on('connection', (socket) => {
    socket.once('end', () => {
      if (!handshaken.has(socket)) socket.destroy();
    });
  });
  // The runtime makes the session of a connection inside its own listener
  // of the event below, which runs before ours: so the session seen last
  // is this socket's.
  let newSession = null;
  server.on('session', (session) => {
    newSession = session;
    session.setTimeout(KEEP_ALIVE_MS, () => closeSession(session));
  });
  server.on('secureConnection', (socket) => {
    if (socket._parent) handshaken.add(socket._parent);
    if (socket.alpnProtocol === 'h2') {
      if (newSession) watchConnection(socket, newSession);
      newSession = null;
      return;
    }
    // An HTTP/1.1 connection that sends no request is idle as well; its
    // timeout without a listener of ours destroys it.
    socket.setTimeout(KEEP_ALIVE_MS);
  });
  server.on('tlsClientError', (error, socket) => socket.destroy());
  server.on('stream', (stream) => {
    countStream(stream);
    stream.setTimeout(KEEP_ALIVE_MS, () => onStreamStalled(stream));
  });
  server.on('connect', onConnect);
  server.on('checkExpectation', (req, res) => answer(res, 417, errorBody(417, 'Only 100-continue is expected')));
  return server;
}

module.exports = { createServer, clientErrorHandler, notFoundBody, connectionBound, descriptorLimit, CIPHERS };
