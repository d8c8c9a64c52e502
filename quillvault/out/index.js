'use strict';
// The font service: copies the packed font library into the per-user storage
// folder and serves those copies over HTTPS (HTTP/2, HTTP/1.1 on the same
// port) to the desktop application, from any origin.

const fs = require('fs');
const path = require('path');
const { getAppStoragePath, extractFonts } = require('./extract');
// The copy starts before the server's libraries load, which it overlaps:
// in the packed executable it runs on the start-up library's threads.
const extracting = require.main === module ? extractFonts() : null;
const Fastify = require('fastify');
const fastifyCors = require('@fastify/cors');
const { createLogger } = require('./skarv');
const { serveFile } = require('./files');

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
  const ca = read('QUILLVAULT_TLS_CA', false);
  if (ca) tls.ca = ca;
  return tls;
}

function preferredPort(env = process.env) {
  const text = env.VITE_ORVANE_FONTS_PORT;
  if (text === undefined || text === '') return 0;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 1 || port > 65535) {
    throw new Error(`VITE_ORVANE_FONTS_PORT is not a valid port number: ${JSON.stringify(text)}`);
  }
  return port;
}

function notFound(request, reply) {
  reply.code(404).send({ message: `Route ${request.method}:${request.url} not found`, error: 'Not Found', statusCode: 404 });
}

function buildServer({ staticFontsPath, variableFontsPath }, tls) {
  const app = Fastify({
    http2: true,
    https: { allowHTTP1: true, ...tls },
    logger: false,
    // A path the router cannot even decode names no file either. These
    // answers come before any hook, so the cross-origin header is set here.
    frameworkErrors: (error, request, reply) => {
      reply.header('access-control-allow-origin', '*');
      if (error.code === 'FST_ERR_BAD_URL') return notFound(request, reply);
      reply.code(400).send({ message: error.message, error: 'Bad Request', statusCode: 400 });
    },
  });
  app.register(fastifyCors, { methods: 'GET,HEAD,PUT,PATCH,POST,DELETE' });
  app.get('/', (request, reply) => {
    reply.hijack();
    reply.raw.writeHead(200, { ...reply.getHeaders(), 'Content-Type': 'text/plain' });
    reply.raw.write(GREETING);
    reply.raw.end();
  });
  // The static roots. GET routes answer HEAD too (without the body). The
  // name is the router's decoded text, and the file server alone decides
  // which file it names.
  for (const [prefix, root] of [['/fonts/static/', staticFontsPath], ['/fonts/variable/', variableFontsPath]]) {
    app.get(`${prefix}:name`, async (request, reply) => {
      const answer = await serveFile(root, request.params.name, request.method, (h) => request.headers[h]);
      if (answer === null) return notFound(request, reply);
      if (typeof answer.body.pipe === 'function') {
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
  return app;
}

let server = null;

// Listens on the preferred port, else on one the system picks (port 0, so no
// other process can take it between choosing and binding).
async function start() {
  const log = createLogger('quillvault');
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

async function main() {
  try {
    const roots = await extracting;
    server = buildServer(roots, readTls());
  } catch (e) {
    createLogger('quillvault').error(e);
    process.exit(1);
  }
  await start();
}

module.exports = { start, stop, getAppStoragePath, extractFonts, get server() { return server; } };

if (require.main === module) main();
