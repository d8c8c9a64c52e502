'use strict';
// The font service: copies the packed font library into the per-user storage
// folder and serves those copies over HTTPS (HTTP/2, HTTP/1.1 on the same
// port) to the desktop application, from any origin.

const fs = require('fs');
const path = require('path');
const Fastify = require('fastify');
const fastifyCors = require('@fastify/cors');
const { createLogger } = require('./skarv');
const { fileName, serveFile } = require('./files');

const HOST = '127.0.0.1';
const STORAGE_FOLDER = 'Brenmark 11';
const GREETING = 'Hello From Quillvault API';
const STATIC_PREFIXES = ['/fonts/static/', '/fonts/variable/'];

// "Brenmark 11" under %APPDATA%, else under $HOME/Library/Preferences. An empty
// variable counts as unset; with neither there is nowhere to copy to.
function getAppStoragePath(env = process.env) {
  if (env.APPDATA) return path.join(env.APPDATA, STORAGE_FOLDER);
  if (env.HOME) return path.join(env.HOME, 'Library', 'Preferences', STORAGE_FOLDER);
  throw new Error('neither APPDATA nor HOME is set: no storage folder for the fonts');
}

// Copies every file of `from` into `to`. Each copy is written straight into a
// new file under a private name (created exclusively, so a planted link is
// never followed) and renamed over the old copy.
async function copyFolder(from, to, inFlight = 32) {
  const names = await fs.promises.readdir(from);
  await fs.promises.mkdir(to, { recursive: true });
  let next = 0;
  const worker = async () => {
    while (next < names.length) {
      const name = names[next++];
      const dest = path.join(to, name);
      const temp = path.join(to, `.${name}.${process.pid}.part`);
      try {
        await fs.promises.copyFile(path.join(from, name), temp, fs.constants.COPYFILE_EXCL);
        await fs.promises.rename(temp, dest);
      } catch (e) {
        await fs.promises.rm(temp, { force: true });
        throw e;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(inFlight, names.length) }, worker));
}

async function extractFonts() {
  const storage = getAppStoragePath();
  const source = path.join(__dirname, '..', 'dist', 'fonts');
  const staticFontsPath = path.join(storage, 'static');
  const variableFontsPath = path.join(storage, 'variable');
  await Promise.all([
    copyFolder(path.join(source, 'static'), staticFontsPath),
    copyFolder(path.join(source, 'variable'), variableFontsPath),
  ]);
  return { staticFontsPath, variableFontsPath };
}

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
    // A path the router cannot even decode names no file either.
    frameworkErrors: (error, request, reply) => {
      if (error.code === 'FST_ERR_BAD_URL') return notFound(request, reply);
      reply.code(400).send({ message: error.message, error: 'Bad Request', statusCode: 400 });
    },
  });
  app.register(fastifyCors, { methods: 'GET,HEAD,PUT,PATCH,POST,DELETE' });
  // Names that could leave a root (separators, encoded or not, "..", NUL,
  // broken escapes) never reach the file server.
  app.addHook('onRequest', (request, reply, done) => {
    const pathname = request.url.split('?')[0];
    const prefix = STATIC_PREFIXES.find((p) => pathname.startsWith(p));
    if (prefix && fileName(pathname.slice(prefix.length)) === null) return notFound(request, reply);
    done();
  });
  app.get('/', (request, reply) => {
    reply.hijack();
    reply.raw.writeHead(200, { ...reply.getHeaders(), 'Content-Type': 'text/plain' });
    reply.raw.write(GREETING);
    reply.raw.end();
  });
  // The static roots. GET routes answer HEAD too (without the body).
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
    const roots = await extractFonts();
    server = buildServer(roots, readTls());
  } catch (e) {
    createLogger('quillvault').error(e);
    process.exit(1);
  }
  await start();
}

module.exports = { start, stop, getAppStoragePath, extractFonts, get server() { return server; } };

if (require.main === module) main();
