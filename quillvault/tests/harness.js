'use strict';
// Shared by the integration tests: a throw-away certificate, starting the
// executable until its ready line, and curl requests.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFileSync, execFile } = require('child_process');

const EXE = process.env.QUILLVAULT_EXE;
if (!EXE) throw new Error('QUILLVAULT_EXE must name the built quillvault executable');

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A self-signed certificate for 127.0.0.1, made fresh for each test file.
function makeCertificate(dir) {
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  return { cert, key };
}

function serviceEnv(tls, extra) {
  const env = { ...process.env, QUILLVAULT_TLS_CERT: tls.cert, QUILLVAULT_TLS_KEY: tls.key, ...extra };
  delete env.PKG_EXECPATH;
  for (const [k, v] of Object.entries(extra)) if (v === undefined) delete env[k];
  return env;
}

// Starts the service; resolves with { child, port, url, output() } at its
// ready line, or with { exit, output() } when it ends first.
function startService(env, timeoutMs = 60000, exe = EXE) {
  return new Promise((resolve, reject) => {
    const child = spawn(exe, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const output = () => out + err;
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no ready line within ${timeoutMs} ms: ${output()}`));
    }, timeoutMs);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /quillvault ready at (https:\/\/127\.0\.0\.1:(\d+))/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, port: Number(m[2]), url: m[1], output, line: out.split('\n').find((l) => l.includes('ready at')) });
      }
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ exit: code, output });
    });
  });
}

// Where the packed items of `exe` lie: the payload ends where the prelude
// starts, and the index's offsets are relative to the payload's start.
// Returns { place(snapshotPath, store) -> [file position, length] }.
const payloadIndexes = new Map();
function payloadIndex(exe) {
  if (!payloadIndexes.has(exe)) payloadIndexes.set(exe, readPayloadIndex(exe));
  return payloadIndexes.get(exe);
}

function readPayloadIndex(exe) {
  const size = fs.statSync(exe).size;
  const tailSize = Math.min(size, 8 * 1024 * 1024);
  const tail = Buffer.alloc(tailSize);
  const fd = fs.openSync(exe, 'r');
  try {
    fs.readSync(fd, tail, 0, tailSize, size - tailSize);
  } finally {
    fs.closeSync(fd);
  }
  const preludeHead = fs.readFileSync(path.join(__dirname, '..', 'packer', 'prelude.js')).subarray(0, 64);
  const preludeAt = size - tailSize + tail.lastIndexOf(preludeHead);
  const text = tail.toString('latin1');
  const args = text.slice(text.lastIndexOf('function requireCommon(')).split('\n,\n');
  const index = JSON.parse(args[1]);
  const dict = JSON.parse(args[4]);
  const payloadSize = Math.max(...Object.values(index).flatMap((e) => Object.values(e).map(([o, l]) => o + l)));
  return {
    place(snapshotPath, store) {
      const [offset, length] = index[snapshotPath.split('/').map((c) => dict[c]).join('/')][store];
      return [preludeAt - payloadSize + offset, length];
    },
  };
}

const CONTENT_STORE = '1';

// The stored (compressed) length of the packed content of `snapshotPath`.
function packedLength(snapshotPath, exe = EXE) {
  return payloadIndex(exe).place(snapshotPath, CONTENT_STORE)[1];
}

// The decompressed packed content of `snapshotPath` (Brotli, the default).
function packedContent(snapshotPath, exe = EXE) {
  const [position, length] = payloadIndex(exe).place(snapshotPath, CONTENT_STORE);
  const stored = Buffer.alloc(length);
  const fd = fs.openSync(exe, 'r');
  try {
    fs.readSync(fd, stored, 0, length, position);
  } finally {
    fs.closeSync(fd);
  }
  return require('zlib').brotliDecompressSync(stored);
}

// A copy of the executable (with its start-up library) in `dir` whose packed
// content of `snapshotPath` is overwritten with bytes that no decompressor
// accepts.
function damagedExecutable(dir, snapshotPath) {
  const exe = path.join(dir, path.basename(EXE));
  fs.copyFileSync(EXE, exe);
  fs.chmodSync(exe, 0o755);
  const library = path.join(path.dirname(EXE), 'libquillvault-start.so');
  fs.copyFileSync(library, path.join(dir, path.basename(library)));
  const [position, length] = payloadIndex(exe).place(snapshotPath, CONTENT_STORE);
  const fd = fs.openSync(exe, 'r+');
  try {
    fs.writeSync(fd, Buffer.alloc(length, 0xff), 0, length, position);
  } finally {
    fs.closeSync(fd);
  }
  return exe;
}

function stopService(service) {
  if (service && service.child && service.child.exitCode === null) service.child.kill('SIGKILL');
}

// One curl request: { status, headers (lower-case names), body (Buffer) }.
function curl(args, { cacert } = {}) {
  return new Promise((resolve, reject) => {
    const full = ['-s', '--path-as-is', '-D', '-', '--cacert', cacert, ...args];
    execFile('curl', full, { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 }, (error, stdout) => {
      if (error && !stdout.length) return reject(error);
      const text = stdout.toString('latin1');
      const split = text.indexOf('\r\n\r\n');
      const head = text.slice(0, split).split('\r\n');
      const status = Number(head[0].split(' ')[1]);
      const headers = {};
      for (const line of head.slice(1)) {
        const at = line.indexOf(':');
        headers[line.slice(0, at).toLowerCase()] = line.slice(at + 1).trim();
      }
      resolve({ status, headers, body: stdout.subarray(split + 4), version: head[0].split(' ')[0] });
    });
  });
}

module.exports = { EXE, tempDir, makeCertificate, serviceEnv, startService, stopService, packedLength, packedContent, damagedExecutable,
  curl };

// Where the packed items of an executable lie (see `payloadIndex`).
module.exports.payloadIndex = payloadIndex;
