'use strict';
// The font service: serves the copies of the packed font library in the
// per-user storage folder over HTTPS (HTTP/2, HTTP/1.1 on the same port) to
// the desktop application, from any origin. The entry point (index.js)
// starts the copy.

const fs = require('fs');
const { getAppStoragePath, extractFonts } = require('./extract');
const Fastify = require('fastify');
const fastifyCors = require('@fastify/cors');
const { createLogger } = require('./skarv');
const { openRoot, serveFile } = require('./files');
const { createServer, clientErrorHandler, notFoundBody } = require('./protocol');

const HOST = '127.0.0.1';
const GREETING = 'Hello From Quillvault API';

// TLS material comes from files named by the environment; nothing is built in.
function readTls(env = process.env) {
  const read = (name, required) => {
    const file = env[name];
    if (!file) {
      if (required) throw new Error(`${name} is not set: it must name a PEM file`);
      return undefined;
    }
    return fs.readFileSync(file);
  };
  const tls = { cert: read('QUILLVAULT_TLS_CERT', true), key: read('QUILLVAULT_TLS_KEY', true) };
  // Without an authority of its own the server trusts none: it asks clients
  // for no certificate, and the runtime's bundled store of authorities,
  // taken when none is given, costs tens of milliseconds to build at start.
  tls.ca = read('QUILLVAULT_TLS_CA', false) || [];
  return tls;
}

// Decimal digits alone: a number conversion would also take "0x98E4",
// "3.9171e4", "+39173" and blanks around the digits.
function preferredPort(env = process.env) {
  const text = env.VITE_ORVANE_FONTS_PORT;
  if (text === undefined || text === '') return 0;
  const port = /^[0-9]{1,5}$/.test(text) ? Number(text) : NaN;
  if (!(port >= 1 && port <= 65535)) {
    throw new Error(`VITE_ORVANE_FONTS_PORT is not a valid port number: ${JSON.stringify(text)}`);
  }
  return port;
}

function notFound(request, reply) {
  reply.code(404).header('access-control-allow-origin', '*').type('application/json; charset=utf-8')
    .send(notFoundBody(request.method, request.url));
}

// Whether the response can still be sent: the client may have reset the
// stream or closed the connection while the file was being opened.
function responseOpen(res) {
  if (res.writableEnded) return false;
  if (res.stream) return !res.stream.destroyed; // HTTP/2
  return !res.destroyed && !(res.socket && res.socket.destroyed);
}

// Builds the server with its routes; `serveFrom(folders)` opens the two
// static roots, the folders of the copies, before the server listens.
function buildServer(tls, log = createLogger('quillvault')) {
  const app = Fastify({
    http2: true,
    https: { allowHTTP1: true, ...tls },
    serverFactory: (handler) => createServer(tls, handler, (message) => log.error(message)),
    clientErrorHandler,
    logger: false,
    // A path the router cannot even decode names no file either. These
    // answers come before any hook, so the cross-origin header is set here.
    frameworkErrors: (error, request, reply) => {
      reply.header('access-control-allow-origin', '*');
      // Nor does one longer than the router takes (no font's name is).
      if (error.code === 'FST_ERR_BAD_URL' || error.code === 'FST_ERR_MAX_PARAM_LENGTH') return notFound(request, reply);
      reply.code(400).send({ message: error.message, error: 'Bad Request', statusCode: 400 });
    },
  });
  app.register(fastifyCors, { methods: 'GET,HEAD,PUT,PATCH,POST,DELETE' });
  // A request no route takes is answered before its body is parsed, so a
  // body that does not parse or is too large still gets the not-found reply.
  app.addHook('onRequest', (request, reply, done) => {
    if (request.is404) return notFound(request, reply);
    done();
  });
  app.get('/', (request, reply) => {
    reply.hijack();
    reply.raw.writeHead(200, { ...reply.getHeaders(), 'Content-Type': 'text/plain' });
    reply.raw.write(GREETING);
    reply.raw.end();
  });
  // The static roots. GET routes answer HEAD too (without the body). The
  // name is the router's decoded text, and the file server alone decides
  // which file it names.
  const roots = [];
  for (const [i, prefix] of ['/fonts/static/', '/fonts/variable/'].entries()) {
    app.get(`${prefix}:name`, async (request, reply) => {
      const answer = await serveFile(roots[i], request.params.name, request.method, (h) => request.headers[h]);
      if (answer === null) return notFound(request, reply);
      if (answer.status >= 500) {
        log.error(`${request.method} ${request.url} answered ${answer.status}: ${answer.cause || JSON.parse(answer.body).message}`);
      }
      if (typeof answer.body.pipe === 'function') {
        // The stream holds the file's descriptor: whatever ends the response
        // (the end of the file, a reset stream, a closed connection) ends it.
        if (!responseOpen(reply.raw)) {
          answer.body.destroy();
          reply.hijack();
          return reply;
        }
        reply.raw.once('close', () => answer.body.destroy());
        reply.code(answer.status).headers(answer.headers);
        return reply.send(answer.body);
      }
      // Straight to the response: quicker than the framework's send, and a
      // HEAD answer keeps the length of the body it leaves out.
      reply.hijack();
      reply.raw.writeHead(answer.status, { ...reply.getHeaders(), ...answer.headers });
      reply.raw.end(request.method === 'HEAD' ? undefined : answer.body);
      return reply;
    });
  }
  const serveFrom = ({ staticFontsPath, variableFontsPath }) => {
    roots.push(openRoot(staticFontsPath), openRoot(variableFontsPath));
  };
  return { app, serveFrom };
}

// One line for each reason the copies could not be written anew.
function warnKept(kept) {
  const byCode = new Map();
  for (const { file, code } of kept) byCode.set(code, [...(byCode.get(code) || []), file]);
  for (const [code, files] of byCode) {
    const more = files.length > 1 ? ` and ${files.length - 1} more` : '';
    log().warn(`${files[0]}${more} could not be written anew (${code}); the copies there hold the packed bytes ` +
      'and are served');
  }
}

let server = null;
let logger = null;
const log = () => logger || (logger = createLogger('quillvault'));

// Listens on the preferred port, else on one the system picks (port 0, so no
// other process can take it between choosing and binding).
async function start() {
  const log = logger || (logger = createLogger('quillvault'));
  try {
    const port = preferredPort();
    await server.listen({ host: HOST, port });
    log.info(`📦 quillvault ready at https://${HOST}:${server.server.address().port}`);
  } catch (e) {
    log.error(e);
    process.exit(1);
  }
}

function stop() {
  if (server) server.close();
}

// Serves the copies that `extracting` (the promise of extractFonts) makes.
async function main(extracting) {
  try {
    // The copy runs on other threads; this one builds the server and loads
    // its plugins meanwhile. The roots open once the copies are in place.
    const { app, serveFrom } = buildServer(readTls(), log());
    const [roots] = await Promise.all([extracting, app.ready()]);
    warnKept(roots.kept || []);
    serveFrom(roots);
    server = app;
  } catch (e) {
    // A copy still under way ends first: it removes what it wrote when it fails.
    await extracting.catch(() => {});
    log().error(e);
    process.exit(1);
  }
  await start();
}

module.exports = { main, start, stop, getAppStoragePath, extractFonts, get server() { return server; } };
