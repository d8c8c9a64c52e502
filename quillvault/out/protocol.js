'use strict';
// The HTTPS server under the framework: HTTP/2 with HTTP/1.1 on one port,
// its limits and idle timeouts, and the answers that come before any route
// (a malformed request, a missing or repeated Host, a target that names no
// resource, CONNECT, an expectation we do not meet). The runtime would give
// some of those itself, without the cross-origin header every answer of the
// service carries, or give none at all.

const http = require('http');
const http2 = require('http2');

// Idle connections close after this long, over either protocol.
const KEEP_ALIVE_MS = 72 * 1000;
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
  answerOnSocket(socket, status, errorBody(status, message), 'application/json');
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

// The server for the framework's `serverFactory`: `handler` answers every
// request that gets past the checks above.
function createServer(tls, handler) {
  const server = http2.createSecureServer({
    ...tls,
    allowHTTP1: true,
    settings: { maxConcurrentStreams: MAX_CONCURRENT_STREAMS },
  }, (req, res) => {
    // The request ends the idle wait set below; the runtime sets its
    // keep-alive wait again once the answer is out.
    if (req.httpVersionMajor === 1) req.socket.setTimeout(0);
    if (!refused(req, res)) handler(req, res);
  });
  server.keepAliveTimeout = KEEP_ALIVE_MS;
  server.on('secureConnection', (socket) => {
    // An HTTP/1.1 connection that sends no request is idle as well; its
    // timeout without a listener of ours destroys it.
    if (socket.alpnProtocol !== 'h2') socket.setTimeout(KEEP_ALIVE_MS);
  });
  server.on('session', (session) => session.setTimeout(KEEP_ALIVE_MS, () => session.close()));
  server.on('connect', onConnect);
  server.on('checkExpectation', (req, res) => answer(res, 417, errorBody(417, 'Only 100-continue is expected')));
  return server;
}

module.exports = { createServer, clientErrorHandler, notFoundBody };
