'use strict';
// The runtime that the start-up layer and the prelude are written for, and
// the packer's check that it packs that one with a library built for it.

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

// Written into the start-up library at its build, followed by the runtime's
// version ("v20.20.2") and a NUL.
const LIBRARY_RECORD = 'quillvault-runtime:';

function requiredMajor() {
  const text = fs.readFileSync(path.join(__dirname, 'runtime-major.txt'), 'utf8');
  const line = text.split('\n').find((l) => /^[0-9]+$/.test(l));
  if (line === undefined) throw new Error('runtime-major.txt names no major version');
  return Number(line);
}

const majorOf = (version) => {
  const m = /^v(\d+)\./.exec(version || '');
  return m ? Number(m[1]) : null;
};

// The version the start-up library records, or null when it records none.
function libraryVersion(library) {
  const at = library.indexOf(LIBRARY_RECORD);
  if (at < 0) return null;
  const end = library.indexOf(0, at);
  return library.toString('latin1', at + LIBRARY_RECORD.length, end < 0 ? library.length : end);
}

function runtimeVersion(runtime) {
  // NODE_OPTIONS of the caller could make the runtime refuse to start.
  const env = { ...process.env, NODE_OPTIONS: '' };
  return execFileSync(runtime, ['--version'], { encoding: 'utf8', env }).trim();
}

// Why `runtime` (a path) and the start-up library (its bytes, read from
// `libraryPath`) cannot be packed together, or null when they can.
function runtimeMismatch(runtime, library, libraryPath) {
  const major = requiredMajor();
  const running = runtimeVersion(runtime);
  if (majorOf(running) !== major) {
    return `${runtime} is Node.js ${running}, but the start-up layer and the prelude are written for ` +
      `Node.js ${major} (they lean on its internals): install Node.js ${major} and build with it`;
  }
  const built = libraryVersion(library);
  if (built === null) return `the start-up library ${libraryPath} does not record the runtime it was built for`;
  if (majorOf(built) !== major) {
    return `the start-up library ${libraryPath} was built for Node.js ${built}, not for Node.js ${major} ` +
      `(${runtime} is ${running}): build it again with the headers of Node.js ${major}`;
  }
  return null;
}

module.exports = { runtimeMismatch, requiredMajor };
