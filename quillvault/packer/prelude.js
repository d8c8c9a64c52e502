// The prelude: mounts the packed payload under /snapshot and runs the packed
// entry point. The packer appends this function's six arguments after it; the
// bootstrap script calls the whole with the process object, the module
// loader, the console, the executable's descriptor and the payload position.
(function (process, require, console, EXECPATH_FD, PAYLOAD_POSITION, PAYLOAD_SIZE) {
  'use strict';
  return (function (REQUIRE_COMMON, VIRTUAL_FILESYSTEM, DEFAULT_ENTRYPOINT, SYMLINKS, DICT, DOCOMPRESS) {
    const common = {};
    REQUIRE_COMMON(common);
    const fs = require('fs');
    const path = require('path');
    const zlib = require('zlib');
    const vm = require('vm');
    const os = require('os');
    const Module = require('module');
    const childProcess = require('child_process');
    const { isMainThread } = require('worker_threads');

    const MARKER = 'PKG_DUMMY_ENTRYPOINT';
    const PLAIN = 'PKG_INVOKE_NODEJS';
    const EXECPATH = process.execPath;
    const ARGV0 = process.argv[0];

    if (process.env.PKG_EXECPATH === PLAIN) return { undoPatch: true };

    if (isMainThread) {
      if (process.argv[1] !== MARKER) throw new Error('PKG_DUMMY_ENTRYPOINT EXPECTED');
      if (process.env.PKG_EXECPATH === EXECPATH) {
        // Started by ourselves as a child: the next argument is its script.
        process.argv.splice(1, 1);
        if (process.argv[1] && process.argv[1] !== '-') process.argv[1] = path.resolve(process.argv[1]);
      } else {
        process.argv[1] = DEFAULT_ENTRYPOINT;
      }
    }
    delete process.env.PKG_EXECPATH;

    // ---- payload access ----------------------------------------------------

    const executableStat = fs.fstatSync(EXECPATH_FD);
    // The start-up library's own calls: the checksum and the copy.
    const native = process._linkedBinding('quillvault_copy');

    // Every packed item is read whole and checked before its bytes are used:
    // a damaged item is an error naming it, never other bytes.
    function damaged(p, why) {
      return makeError('EIO', -5, 'read', `the packed item ${common.stripSnapshot(p)} of ${EXECPATH} is damaged: ${why}`, p);
    }

    // File position of the stored item of `p`, checked against the payload's bounds.
    function storedPosition(pair, p) {
      const [offset, length] = pair;
      if (!(Number.isSafeInteger(offset) && Number.isSafeInteger(length) && offset >= 0 && length >= 0 &&
        offset + length <= PAYLOAD_SIZE)) {
        throw damaged(p, `the index places it at ${JSON.stringify(offset)} with ${JSON.stringify(length)} bytes, ` +
          `outside the payload of ${PAYLOAD_SIZE} bytes`);
      }
      if (PAYLOAD_POSITION + offset + length > executableStat.size) {
        throw damaged(p, `it ends at byte ${PAYLOAD_POSITION + offset + length}, past the end of ${EXECPATH} ` +
          `(${executableStat.size} bytes)`);
      }
      return PAYLOAD_POSITION + offset;
    }

    // [offset, length, checksum of the stored bytes], as the packer wrote it.
    function readStored(pair, p, buf) {
      if (!Array.isArray(pair) || pair.length < 3) throw damaged(p, 'the index gives it no checksum');
      const position = storedPosition(pair, p);
      const length = pair[1];
      if (buf === undefined) buf = Buffer.allocUnsafe(length);
      let got = 0;
      while (got < length) {
        const n = fs.readSync(EXECPATH_FD, buf, got, length - got, position + got);
        if (n === 0) throw damaged(p, `the executable ends inside it, at byte ${position + got}`);
        got += n;
      }
      if (native.checksum(buf) !== pair[2]) throw damaged(p, 'its checksum does not match');
      return buf;
    }

    function decompress(buf) {
      if (DOCOMPRESS === common.COMPRESS_BROTLI) return zlib.brotliDecompressSync(buf);
      if (DOCOMPRESS === common.COMPRESS_GZIP) return zlib.gunzipSync(buf);
      return buf;
    }

    function decompressAsync(buf, options, done) {
      if (DOCOMPRESS === common.COMPRESS_BROTLI) return zlib.brotliDecompress(buf, options, done);
      if (DOCOMPRESS === common.COMPRESS_GZIP) return zlib.gunzip(buf, options, done);
      process.nextTick(done, null, buf);
    }

    function readItem(entry, store, p) {
      const stored = readStored(entry[store], p);
      try {
        return decompress(stored);
      } catch (e) {
        throw damaged(p, 'Decompression failed');
      }
    }

    // ---- path lookup -------------------------------------------------------

    function toPath(p) {
      if (typeof p === 'string') return p;
      if (Buffer.isBuffer(p)) return p.toString();
      if (p instanceof URL && p.protocol === 'file:') return require('url').fileURLToPath(p);
      return p;
    }

    function inside(p) {
      p = toPath(p);
      return typeof p === 'string' && common.insideSnapshot(common.normalizePath(path.resolve(p)));
    }

    function lookup(p) {
      const key = common.encodePath(DICT, p);
      if (key === null) return null;
      const resolved = common.resolveLinks(SYMLINKS, key);
      if (resolved === null) return null;
      return Object.prototype.hasOwnProperty.call(VIRTUAL_FILESYSTEM, resolved) ? VIRTUAL_FILESYSTEM[resolved] : null;
    }

    function makeError(code, errno, syscall, message, p) {
      const e = new Error(message);
      e.code = code;
      e.errno = errno;
      e.syscall = syscall;
      if (p !== undefined) e.path = p;
      return e;
    }

    function notIncluded(kind, p) {
      return makeError('ENOENT', -2, 'open',
        `${kind} '${common.stripSnapshot(p)}' was not included into executable at compilation stage. ` +
        'Please recompile adding it as asset or script.', p);
    }

    function find(kind, raw) {
      const p = common.normalizePath(path.resolve(toPath(raw)));
      const entry = lookup(p);
      if (!entry) throw notIncluded(kind, p);
      return { p, entry };
    }

    function statOf(entry, p) {
      const s = JSON.parse(readItem(entry, common.STORE_STAT, p).toString());
      const t = executableStat;
      return new fs.Stats(0, s.mode, 0, 500, 20, 0, 4096, 0, s.size, 0,
        t.atimeMs, t.mtimeMs, t.ctimeMs, t.birthtimeMs);
    }

    function isFolder(entry) { return entry[common.STORE_LINKS] !== undefined; }

    // ---- the file system ---------------------------------------------------

    // The functions, not the getters: those load the stream classes, which
    // start-up does not need.
    const real = {};
    for (const [name, d] of Object.entries(Object.getOwnPropertyDescriptors(fs))) {
      if (typeof d.value === 'function') real[name] = d.value;
    }
    const realPromises = { ...fs.promises };

    // Open packed files: the caller gets a descriptor on the null device so
    // that the runtime's own descriptor checks pass; reads go to a temporary
    // decompressed copy, made once per path.
    const openFiles = new Map();
    const tempCopies = new Map();
    let tempFolder = null;

    function tempCopyOf(p, entry) {
      let copy = tempCopies.get(p);
      if (copy) return copy;
      const content = readItem(entry, common.STORE_CONTENT, p);
      if (tempFolder === null) {
        tempFolder = real.mkdtempSync(path.join(os.tmpdir(), 'pkg-'));
        process.once('exit', () => {
          for (const f of openFiles.values()) try { real.closeSync(f.tempFd); } catch (e) { /* already closed */ }
          try { real.rmSync(tempFolder, { recursive: true, force: true }); } catch (e) { /* best effort */ }
        });
      }
      // Loaded here, not at start: only opening a packed file needs it.
      const crypto = require('crypto');
      copy = path.join(tempFolder, crypto.createHash('sha256').update(content).digest('hex'));
      if (!real.existsSync(copy)) real.writeFileSync(copy, content, { flag: 'wx', mode: 0o600 });
      tempCopies.set(p, copy);
      return copy;
    }

    function openPacked(raw, flags) {
      const { p, entry } = find('File or directory', raw);
      if (flags !== undefined && flags !== 'r' && flags !== 'rs' && flags !== fs.constants.O_RDONLY) {
        throw makeError('EACCES', -13, 'open', 'Cannot write to packaged file', p);
      }
      let tempFd = null;
      if (!isFolder(entry) && entry[common.STORE_CONTENT] !== undefined) {
        tempFd = real.openSync(tempCopyOf(p, entry), 'r');
      }
      const fd = real.openSync('/dev/null', 'r');
      openFiles.set(fd, { p, entry, tempFd, position: 0 });
      return fd;
    }

    function readPacked(f, buffer, offset, length, position) {
      if (f.tempFd === null) {
        throw makeError(isFolder(f.entry) ? 'EISDIR' : 'ENOENT', isFolder(f.entry) ? -21 : -2, 'read',
          isFolder(f.entry) ? 'EISDIR: illegal operation on a directory, read' : 'no content', f.p);
      }
      const usePosition = typeof position === 'number' && position >= 0;
      const n = real.readSync(f.tempFd, buffer, offset, length, usePosition ? position : f.position);
      if (!usePosition) f.position += n;
      return n;
    }

    function readWhole(raw) {
      const { p, entry } = find('File', raw);
      if (isFolder(entry)) throw makeError('EISDIR', -21, 'read', 'EISDIR: illegal operation on a directory, read', p);
      if (entry[common.STORE_CONTENT] === undefined) return Buffer.from('source-code-not-available');
      return readItem(entry, common.STORE_CONTENT, p);
    }

    function encodeResult(buf, options) {
      const encoding = typeof options === 'string' ? options : options && options.encoding;
      return encoding ? buf.toString(encoding) : buf;
    }

    function listFolder(raw, options) {
      const { p, entry } = find('Directory', raw);
      if (!isFolder(entry)) {
        throw makeError('ENOTDIR', -20, 'scandir', `ENOTDIR: not a directory, scandir '${p}'`, p);
      }
      const names = JSON.parse(readItem(entry, common.STORE_LINKS, p).toString());
      if (options && options.withFileTypes) {
        return names.map((name) => {
          const child = lookup(p + '/' + name);
          const folder = child && isFolder(child);
          return new fs.Dirent(name, folder ? fs.constants.UV_DIRENT_DIR : fs.constants.UV_DIRENT_FILE, p);
        });
      }
      return names;
    }

    function copyOut(src, dest, mode) {
      const content = readWhole(src);
      real.writeFileSync(dest, content, { flag: mode & fs.constants.COPYFILE_EXCL ? 'wx' : 'w', mode: 0o644 });
    }

    function refuseWrite(p) { return makeError('EACCES', -13, 'write', 'Cannot write to packaged file', p); }
    function refuseMkdir(p) {
      return makeError('EACCES', -13, 'mkdir', 'Cannot mkdir in a snapshot. Try mountpoints instead.', p);
    }

    // Sync form runs `packed` for snapshot paths, else the runtime's own.
    function wrapSync(name, test, packed) {
      const own = real[name];
      fs[name] = function (...args) { return test(args) ? packed(...args) : own.apply(fs, args); };
    }
    // Callback form: the answer (or error) of `packed` goes to the callback.
    function wrapAsync(name, test, packed) {
      const own = real[name];
      fs[name] = function (...args) {
        if (!test(args)) return own.apply(fs, args);
        const callback = typeof args[args.length - 1] === 'function' ? args.pop() : () => {};
        let result;
        try { result = packed(...args); } catch (e) { return process.nextTick(callback, e); }
        process.nextTick(callback, null, result);
      };
    }
    function wrapPromise(name, test, packed) {
      const own = realPromises[name];
      fs.promises[name] = function (...args) {
        if (!test(args)) return own.apply(fs.promises, args);
        try { return Promise.resolve(packed(...args)); } catch (e) { return Promise.reject(e); }
      };
    }
    function wrapAll(name, test, packed) {
      wrapSync(name + 'Sync', test, packed);
      wrapAsync(name, test, packed);
      if (realPromises[name]) wrapPromise(name, test, packed);
    }

    const onPath = (args) => inside(args[0]);
    const onFd = (args) => openFiles.has(args[0]);

    const packedStat = (p, options) => {
      const p2 = common.normalizePath(path.resolve(toPath(p)));
      if (options && options.throwIfNoEntry === false && !lookup(p2)) return undefined;
      const found = find('File or directory', p);
      return statOf(found.entry, found.p);
    };
    wrapAll('stat', onPath, packedStat);
    wrapAll('lstat', onPath, packedStat);
    const statOfOpen = (fd) => statOf(openFiles.get(fd).entry, openFiles.get(fd).p);
    wrapSync('fstatSync', onFd, statOfOpen);
    wrapAsync('fstat', onFd, statOfOpen);

    wrapSync('existsSync', onPath, (p) => lookup(common.normalizePath(path.resolve(toPath(p)))) !== null);
    const ownExists = real.exists;
    fs.exists = function (p, callback) {
      if (!inside(p)) return ownExists.call(fs, p, callback);
      const found = lookup(common.normalizePath(path.resolve(toPath(p)))) !== null;
      process.nextTick(callback, found);
    };
    wrapAll('access', onPath, (p) => { find('File or directory', p); });

    wrapSync('readFileSync', onPath, (p, options) => encodeResult(readWhole(p), options));
    // The whole-file read decompresses on the runtime's worker threads, so
    // many files can be read at once.
    const ownReadFile = real.readFile;
    fs.readFile = function (p, options, callback) {
      if (typeof options === 'function') { callback = options; options = undefined; }
      if (!inside(p)) return ownReadFile.call(fs, p, options, callback);
      let found;
      let stored;
      try {
        found = find('File', p);
        const { entry } = found;
        if (isFolder(entry) || entry[common.STORE_CONTENT] === undefined) {
          const buf = readWhole(p);
          return process.nextTick(callback, null, encodeResult(buf, options));
        }
        stored = readStored(entry[common.STORE_CONTENT], found.p);
      } catch (e) {
        return process.nextTick(callback, e);
      }
      decompressAsync(stored, {}, (err, buf) => {
        if (err) return callback(damaged(found.p, 'Decompression failed'));
        callback(null, encodeResult(buf, options));
      });
    };
    fs.promises.readFile = function (p, options) {
      if (!inside(p)) return realPromises.readFile.call(fs.promises, p, options);
      return new Promise((resolve, reject) => fs.readFile(p, options, (e, r) => (e ? reject(e) : resolve(r))));
    };

    wrapAll('readdir', onPath, (p, options) => listFolder(p, options));

    wrapSync('openSync', onPath, (p, flags) => openPacked(p, flags));
    wrapAsync('open', onPath, (p, flags) => openPacked(p, typeof flags === 'function' ? undefined : flags));
    wrapSync('readSync', onFd, (fd, buffer, offsetOrOptions, length, position) => {
      let offset = offsetOrOptions;
      if (typeof offsetOrOptions === 'object' && offsetOrOptions !== null) {
        ({ offset = 0, length = buffer.byteLength - offset, position = null } = offsetOrOptions);
      }
      if (offset === undefined) offset = 0;
      if (length === undefined) length = buffer.byteLength - offset;
      return readPacked(openFiles.get(fd), buffer, offset, length, position);
    });
    const ownRead = real.read;
    fs.read = function (fd, buffer, offset, length, position, callback) {
      if (!openFiles.has(fd)) return ownRead.apply(fs, arguments);
      if (typeof buffer === 'function') {
        callback = buffer; buffer = Buffer.alloc(16384); offset = 0; length = buffer.byteLength; position = null;
      } else if (typeof offset === 'function') {
        callback = offset; offset = 0; length = buffer.byteLength; position = null;
      } else if (typeof offset === 'object' && offset !== null) {
        callback = length;
        ({ offset = 0, length = buffer.byteLength - offset, position = null } = offset);
      }
      let n;
      try { n = readPacked(openFiles.get(fd), buffer, offset, length, position); } catch (e) {
        return process.nextTick(callback, e);
      }
      process.nextTick(callback, null, n, buffer);
    };
    function closePacked(fd) {
      const f = openFiles.get(fd);
      openFiles.delete(fd);
      if (f.tempFd !== null) real.closeSync(f.tempFd);
      real.closeSync(fd);
    }
    wrapSync('closeSync', onFd, closePacked);
    wrapAsync('close', onFd, closePacked);

    wrapSync('writeSync', onFd, (fd) => { throw refuseWrite(openFiles.get(fd).p); });
    wrapAsync('write', onFd, (fd) => { throw refuseWrite(openFiles.get(fd).p); });
    wrapAll('writeFile', onPath, (p) => { throw refuseWrite(p); });
    wrapAll('mkdir', onPath, (p) => { throw refuseMkdir(p); });

    // Copies out of the snapshot decompress straight into the destination.
    // The asynchronous form decompresses and writes on the runtime's thread
    // pool. Reading the stored bytes (from the page cache) and opening a new
    // file cost less than a round trip to the pool, so those two run here.
    // (Whole folders go through `copyFolders` below, which is quicker.)
    // Output buffer of one decompression: big enough for the whole file at
    // the usual ratios, so that it is one task and no concatenation.
    const copyChunkSize = (length) => Math.min(64 * 1024 * 1024, Math.max(64 * 1024, length * 3));
    function writeNewFile(dest, content, flag, callback) {
      let fd;
      try {
        fd = real.openSync(dest, flag, 0o644);
      } catch (e) {
        return callback(e);
      }
      const finish = (error) => {
        // A file we created has no old blocks to flush on close.
        if (flag === 'wx') {
          try { real.closeSync(fd); } catch (e) { error = error || e; }
          return callback(error || null);
        }
        real.close(fd, (e) => callback(error || e || null));
      };
      const writeFrom = (at) => {
        if (at >= content.length) return finish(null);
        real.write(fd, content, at, content.length - at, null, (error, n) => (error ? finish(error) : writeFrom(at + n)));
      };
      writeFrom(0);
    }
    // Buffers for stored bytes are used again: fresh memory costs a page
    // fault per page, more than the read itself.
    const spareBuffers = [];
    const SPARE_BUFFER_BYTES = 32 * 1024 * 1024;
    function takeBuffer(length) {
      let best = -1;
      spareBuffers.forEach((b, i) => {
        if (b.length >= length && (best < 0 || b.length < spareBuffers[best].length)) best = i;
      });
      if (best < 0) return Buffer.allocUnsafeSlow(Math.max(length, 64 * 1024));
      return spareBuffers.splice(best, 1)[0];
    }
    function giveBuffer(buf) {
      const spare = spareBuffers.reduce((sum, b) => sum + b.length, 0);
      if (spare + buf.length <= SPARE_BUFFER_BYTES) spareBuffers.push(buf);
    }
    function copyOutAsync(src, dest, mode, callback) {
      let buffer;
      let stored;
      let found;
      try {
        found = find('File', src);
        const { entry } = found;
        if (isFolder(entry) || entry[common.STORE_CONTENT] === undefined) {
          copyOut(src, dest, mode);
          return process.nextTick(callback, null);
        }
        const pair = entry[common.STORE_CONTENT];
        buffer = takeBuffer(pair[1]);
        stored = readStored(pair, found.p, buffer.subarray(0, pair[1]));
      } catch (e) {
        if (buffer) giveBuffer(buffer);
        return process.nextTick(callback, e);
      }
      const flag = mode & fs.constants.COPYFILE_EXCL ? 'wx' : 'w';
      // Uncompressed, the content is the stored buffer itself: it goes back
      // only once written.
      decompressAsync(stored, { chunkSize: copyChunkSize(stored.length) }, (error, content) => {
        if (error) {
          giveBuffer(buffer);
          return callback(damaged(found.p, 'Decompression failed'));
        }
        writeNewFile(path.resolve(toPath(dest)), content, flag, (e) => {
          giveBuffer(buffer);
          callback(e);
        });
      });
    }

    const fromSnapshot = (args) => inside(args[0]) && !inside(args[1]);
    wrapSync('copyFileSync', fromSnapshot, (src, dest, mode) => copyOut(src, dest, mode | 0));
    const ownCopyFile = real.copyFile;
    fs.copyFile = function (src, dest, mode, callback) {
      if (typeof mode === 'function') { callback = mode; mode = 0; }
      if (!fromSnapshot([src, dest])) return ownCopyFile.call(fs, src, dest, mode, callback);
      copyOutAsync(src, dest, mode | 0, callback);
    };
    fs.promises.copyFile = function (src, dest, mode) {
      if (!fromSnapshot([src, dest])) return realPromises.copyFile.call(fs.promises, src, dest, mode);
      return new Promise((resolve, reject) => copyOutAsync(src, dest, mode | 0, (e) => (e ? reject(e) : resolve())));
    };

    function realPath(raw) {
      const p = common.normalizePath(path.resolve(toPath(raw)));
      const key = common.encodePath(DICT, p);
      const resolved = key === null ? null : common.resolveLinks(SYMLINKS, key);
      if (resolved === null || !Object.prototype.hasOwnProperty.call(VIRTUAL_FILESYSTEM, resolved)) {
        throw notIncluded('File or directory', p);
      }
      if (resolved === key) return p;
      const names = {};
      for (const [name, id] of Object.entries(DICT)) names[id] = name;
      return resolved.split('/').map((id) => names[id]).join('/') || '/';
    }
    const ownRealpathNative = real.realpathSync.native;
    wrapSync('realpathSync', onPath, realPath);
    fs.realpathSync.native = (p, o) => (inside(p) ? realPath(p) : ownRealpathNative(p, o));
    wrapAsync('realpath', onPath, realPath);
    wrapPromise('realpath', onPath, realPath);

    // Listing the real root shows the mount point too.
    const ownReaddirSync = fs.readdirSync;
    fs.readdirSync = function (p, options) {
      const result = ownReaddirSync.call(fs, p, options);
      if (typeof p === 'string' && common.normalizePath(path.resolve(p)) === '/' && !(options && options.withFileTypes)) {
        if (!result.includes('snapshot')) result.push('snapshot');
      }
      return result;
    };

    // ---- whole folders copied out --------------------------------------------

    // The jobs of the native copy for the packed folders `from` into the
    // folders held open as `fd` (shown as `to`), largest first so that the
    // threads end together.
    function copyJobs(pairs, partialName) {
      const jobs = [];
      for (const { from, fd, to } of pairs) {
        const folder = find('Directory', from);
        if (!isFolder(folder.entry)) {
          throw makeError('ENOTDIR', -20, 'scandir', `ENOTDIR: not a directory, scandir '${folder.p}'`, folder.p);
        }
        for (const name of JSON.parse(readItem(folder.entry, common.STORE_LINKS, folder.p).toString())) {
          const { p, entry } = find('File', folder.p + '/' + name);
          const pair = entry[common.STORE_CONTENT];
          if (isFolder(entry) || pair === undefined) {
            throw makeError('EISDIR', -21, 'copyfile', `EISDIR: illegal operation on a directory, copyfile '${p}'`, p);
          }
          if (!Array.isArray(pair) || pair.length < 4) throw damaged(p, 'the index gives it no checksum or size');
          const position = storedPosition(pair, p);
          if (!Number.isSafeInteger(pair[3]) || pair[3] < 0) {
            throw damaged(p, `the index gives it the size ${JSON.stringify(pair[3])}, out of range`);
          }
          if (!Number.isSafeInteger(pair[2]) || pair[2] < 0 || pair[2] > 0xffffffff) {
            throw damaged(p, `the index gives it the checksum ${JSON.stringify(pair[2])}, out of range`);
          }
          jobs.push([fd, name, partialName(name), position, pair[1], pair[3], pair[2], common.stripSnapshot(p), path.join(to, name)]);
        }
      }
      return jobs.sort((a, b) => b[4] - a[4]);
    }

    // What the application may use to copy packed folders out safely: the
    // folder calls of the start-up library (folders held as descriptors, no
    // link followed) and `copyFolders`, which copies every file of each
    // packed folder `from` into the folder held as `fd` under its own name,
    // each written first under `partialName(name)`, off the runtime's thread.
    // A failure (a damaged item, a refused write) names its path; no private
    // file is left behind.
    Object.defineProperty(process, 'packedCopy', {
      value: Object.freeze({
        openFolder: native.openFolder,
        openRealFolder: native.openRealFolder,
        entries: native.entries,
        removeEntry: native.removeEntry,
        copyFolders(pairs, partialName) {
          return new Promise((resolve, reject) => {
            const jobs = copyJobs(pairs, partialName);
            native.copyFiles(EXECPATH_FD, DOCOMPRESS, jobs, (error, kept) => (error ? reject(error) : resolve(kept)));
          });
        },
      }),
    });

    // Gives back the memory a burst of work left behind (the engine's spare
    // heap, the allocator's free pages); the service calls it once idle.
    Object.defineProperty(process, 'releaseMemory', { value: native.releaseMemory });

    // ---- child processes ---------------------------------------------------

    function redirect(file) {
      if (file === 'node' || file === ARGV0 || file === DEFAULT_ENTRYPOINT || file === EXECPATH) return EXECPATH;
      return file;
    }
    function childEnv(env) {
      const out = { ...(env || process.env) };
      if (out.PKG_EXECPATH !== PLAIN) out.PKG_EXECPATH = EXECPATH;
      return out;
    }
    const ownSpawn = childProcess.ChildProcess.prototype.spawn;
    childProcess.ChildProcess.prototype.spawn = function (options) {
      if (options && typeof options.file === 'string') {
        const file = redirect(options.file);
        if (file !== options.file) {
          options.file = file;
          if (Array.isArray(options.args) && options.args.length > 0) options.args[0] = file;
        }
        const pairs = Array.isArray(options.envPairs) ? options.envPairs : [];
        const plain = pairs.includes('PKG_EXECPATH=' + PLAIN);
        if (!plain) {
          options.envPairs = pairs.filter((kv) => !kv.startsWith('PKG_EXECPATH='));
          options.envPairs.push('PKG_EXECPATH=' + EXECPATH);
        }
      }
      return ownSpawn.call(this, options);
    };
    for (const name of ['spawnSync', 'execFileSync']) {
      const own = childProcess[name];
      childProcess[name] = function (file, args, options) {
        if (!Array.isArray(args)) { options = args; args = []; }
        return own.call(childProcess, redirect(file), args, { ...options, env: childEnv(options && options.env) });
      };
    }
    const ownExecSync = childProcess.execSync;
    childProcess.execSync = function (command, options) {
      return ownExecSync.call(childProcess, command, { ...options, env: childEnv(options && options.env) });
    };

    // ---- modules -----------------------------------------------------------

    // The code cache header: magic, engine version hash, source hash, flags
    // hash, payload length, checksum (six little-endian 32-bit words).
    const CACHE_MAGIC = 0xc0de05cc;
    const reference = new vm.Script('0', { filename: 'pkg/prelude/reference.js' }).createCachedData();

    // Accepts a cache made by this engine version whatever the flags it was
    // made with and whatever source it names; returns the cache with the
    // running engine's flags hash and the given source's hash, or null when
    // it cannot be used (too short, another magic number or engine version,
    // a payload longer than the bytes present, a checksum that does not
    // match: the engine would run damaged code until it hit a trap).
    function acceptCache(cache, source) {
      if (!cache || cache.length < common.CACHE_HEADER_SIZE) return null;
      if (cache.readUInt32LE(0) !== CACHE_MAGIC) return null;
      if (cache.readUInt32LE(4) !== reference.readUInt32LE(4)) return null;
      if (cache.readUInt32LE(16) > cache.length - common.CACHE_HEADER_SIZE) return null;
      // The start-up library's checksum: the same as common.cacheChecksum, quicker.
      const sum = native.adler32(cache.subarray(common.CACHE_HEADER_SIZE));
      if (cache.readUInt32LE(common.CACHE_CHECKSUM_OFFSET) !== sum) return null;
      const copy = Buffer.from(cache);
      copy.writeUInt32LE(source.length >>> 0, 8);
      copy.writeUInt32LE(reference.readUInt32LE(12), 12);
      return copy;
    }

    // A packed script whose code cache or source cannot be read whole and
    // unchanged is refused like a cache the engine rejects: its code must not run.
    function compilePacked(filename, entry) {
      let source;
      let cache;
      try {
        source = common.wrapModule(
          entry[common.STORE_SOURCE] !== undefined ? readItem(entry, common.STORE_SOURCE, filename).toString() : '');
        cache = acceptCache(readItem(entry, common.STORE_BLOB, filename), source);
      } catch (e) {
        // Damaged bytes (the item's checksum) or a place outside the payload:
        // the payload itself is at fault, and the message says where.
        process.stderr.write(`Code cache of ${common.stripSnapshot(filename)} was rejected: ${e.message} ` +
          `(payload of ${PAYLOAD_SIZE} bytes at ${PAYLOAD_POSITION})\n`);
        process.exit(4);
      }
      const script = cache && source !== undefined && new vm.Script(source, { filename, cachedData: cache });
      if (!script || script.cachedDataRejected) {
        process.stderr.write(`Code cache of ${common.stripSnapshot(filename)} was rejected\n`);
        process.exit(4);
      }
      const wrapper = script.runInThisContext({ displayErrors: true });
      if (typeof wrapper !== 'function') process.exit(4);
      return wrapper;
    }

    const ownJs = Module._extensions['.js'];
    Module._extensions['.js'] = function (module, filename) {
      if (!inside(filename)) return ownJs.call(this, module, filename);
      const { entry } = find('File', filename);
      if (entry[common.STORE_BLOB] === undefined) return ownJs.call(this, module, filename);
      const wrapper = compilePacked(filename, entry);
      const dirname = path.dirname(filename);
      const req = (id) => module.require(id);
      req.resolve = (request, options) => Module._resolveFilename(request, module, false, options);
      req.main = process.mainModule;
      req.cache = Module._cache;
      return wrapper.call(module.exports, module.exports, req, module, filename, dirname);
    };

    // The runtime's resolver asks the real file system; answer relative and
    // absolute requests inside the snapshot from the index.
    const ownResolve = Module._resolveFilename;
    Module._resolveFilename = function (request, parent, isMain, options) {
      const base = parent && parent.filename ? path.dirname(parent.filename) : process.cwd();
      if (typeof request === 'string' && (request.startsWith('./') || request.startsWith('../') || request.startsWith('/'))) {
        const full = common.normalizePath(path.resolve(base, request));
        if (common.insideSnapshot(full)) {
          for (const candidate of [full, full + '.js', full + '.json', full + '/index.js']) {
            const found = lookup(candidate);
            if (found && !isFolder(found)) return candidate;
          }
          throw Object.assign(new Error(`Cannot find module '${request}'`), { code: 'MODULE_NOT_FOUND' });
        }
      }
      return ownResolve.call(this, request, parent, isMain, options);
    };

    function runMain(filename) {
      const module = new Module(filename, null);
      module.filename = filename;
      module.paths = Module._nodeModulePaths(path.dirname(filename));
      module.id = '.';
      process.mainModule = module;
      Module._cache[filename] = module;
      module.load(filename);
      module.loaded = true;
    }

    if (isMainThread) {
      const main = process.argv[1];
      if (main && inside(main)) runMain(common.normalizePath(main));
      else if (main && main !== '-') Module.runMain(main);
    }
    return undefined;
  })(
