'use strict';
// Builds a packed executable: a copy of the runtime that loads our start-up
// library, followed by the payload (every item compressed by itself) and the
// prelude. The start-up library is copied beside the executable with the
// payload and prelude positions written into its bootstrap script.
//
//   node packer.js --runtime /usr/bin/node --launcher libquillvault-start.so
//                  --app DIR --fonts DIR --output build/bin/quillvault
//                  [--manifest manifest.tsv] [--compression brotli|gzip|none]
//
// --app names a folder whose out/*.js are packed as scripts (code caches;
// out/index.js is the entry point) under
// /snapshot/quillvault/out; --fonts names the assembled library, packed under
// /snapshot/quillvault/dist/fonts/{static,variable}.

if (!process.env.UV_THREADPOOL_SIZE) process.env.UV_THREADPOOL_SIZE = String(require('os').cpus().length || 4);

const fs = require('fs');
const path = require('path');
const v8 = require('v8');
const vm = require('vm');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const common = require('./common.js');
const { runtimeMismatch } = require('./runtime-version.js');

const LAUNCHER_NAME = 'libquillvault-start.so';
const FIELDS = {
  payloadPosition: { sentinel: '//QV_PAYLOAD_POSITION/', width: 22 },
  payloadSize: { sentinel: '//QV_PAYLOAD_SIZE/', width: 18 },
  preludePosition: { sentinel: '//QV_PRELUDE_POSITION/', width: 22 },
  preludeSize: { sentinel: '//QV_PRELUDE_SIZE/', width: 18 },
  preludeChecksum: { sentinel: '//QV_PRELUDE_SUM/', width: 17 },
};
const FILE_MODE = 0o100644;
const FOLDER_MODE = 0o40755;

// The CRC-32 that the start-up library computes (zlib's).
function checksum(bytes) {
  if (typeof zlib.crc32 !== 'function') fail(`the packer needs zlib.crc32 (Node.js 20.15 or later), not ${process.version}`);
  return zlib.crc32(bytes) >>> 0;
}

function fail(message) {
  const e = new Error(message);
  e.packer = true;
  throw e;
}

// Makes the engine code cache of one script, compiled as the prelude will
// compile it, every function compiled at once: the cache then holds the
// whole program, and the service compiles nothing while it starts.
function defaultMakeCache(source, filename) {
  v8.setFlagsFromString('--no-lazy');
  try {
    return new vm.Script(common.wrapModule(source), { filename }).createCachedData();
  } finally {
    v8.setFlagsFromString('--lazy');
  }
}

// The cache with its real checksum in its header (a cache too short to hold
// one is packed as it is; the prelude refuses it).
function withChecksum(cache) {
  if (cache.length < common.CACHE_HEADER_SIZE) return cache;
  const sealed = Buffer.from(cache);
  sealed.writeUInt32LE(common.cacheChecksum(sealed), common.CACHE_CHECKSUM_OFFSET);
  return sealed;
}

function compress(buf, flag) {
  if (flag === common.COMPRESS_NONE) return Promise.resolve(buf);
  return new Promise((resolve, reject) => {
    const done = (err, out) => (err ? reject(err) : resolve(out));
    if (flag === common.COMPRESS_GZIP) zlib.gzip(buf, { level: 9 }, done);
    else {
      zlib.brotliCompress(buf, {
        params: {
          [zlib.constants.BROTLI_PARAM_QUALITY]: 9,
          [zlib.constants.BROTLI_PARAM_LGWIN]: 22,
          [zlib.constants.BROTLI_PARAM_SIZE_HINT]: buf.length,
        },
      }, done);
    }
  });
}

// Runs `job` over `list` with at most `limit` at once (each Brotli encoder
// holds tens of megabytes); results in the order of `list`.
async function mapLimited(list, job, limit) {
  const results = new Array(list.length);
  let next = 0;
  const worker = async () => {
    while (next < list.length) {
      const i = next++;
      results[i] = await job(list[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, list.length) }, worker));
  return results;
}

// Index and dictionary in the order the components are met.
class Index {
  constructor() {
    this.dict = {};
    this.next = 0;
    this.entries = new Map(); // snapshot path -> { stores: {store: Buffer}, ... }
    this.folders = new Map(); // folder path -> child names in order
  }

  id(component) {
    if (!Object.prototype.hasOwnProperty.call(this.dict, component)) this.dict[component] = (this.next++).toString(36);
    return this.dict[component];
  }

  key(p) {
    return (p === '/' ? [''] : p.split('/')).map((c) => this.id(c)).join('/');
  }

  addFolderChain(p) {
    const parts = p.split('/').slice(1);
    let cur = '';
    for (let i = 0; i < parts.length; i++) {
      const parent = cur || '/';
      cur += '/' + parts[i];
      this.key(cur);
      if (i > 0) {
        const list = this.folders.get(parent);
        if (!list.includes(parts[i])) list.push(parts[i]);
      }
      if (!this.folders.has(cur) && i < parts.length - 1) this.folders.set(cur, []);
    }
  }

  addFile(p, stores) {
    if (!p.startsWith(common.SNAPSHOT + '/')) fail(`packed path ${p} is outside ${common.SNAPSHOT}`);
    this.addFolderChain(p);
    this.entries.set(p, stores);
  }
}

function stat(mode, size) {
  const folder = mode === FOLDER_MODE;
  return Buffer.from(JSON.stringify({
    mode, size, isFileValue: !folder, isDirectoryValue: folder, isSocketValue: false, isSymbolicLinkValue: false,
  }));
}

function writeField(buf, field, value) {
  const at = buf.indexOf(field.sentinel);
  if (at < 0) fail(`the start-up library has no field ${field.sentinel}`);
  if (buf.indexOf(field.sentinel, at + 1) >= 0) fail(`the start-up library has two fields ${field.sentinel}`);
  const text = String(value).padEnd(field.width, ' ');
  if (text.length !== field.width) fail(`${value} does not fit a field of ${field.width}`);
  buf.write(text, at, 'latin1');
}

// files: [{ snapshotPath, file, script }] in the order they are to be packed;
// entry: the snapshot path of the entry script.
async function pack(options) {
  const {
    runtime, launcher, output, files, entry,
    compression = common.COMPRESS_BROTLI, makeCache = defaultMakeCache,
  } = options;
  const lib = fs.readFileSync(launcher);
  const mismatch = runtimeMismatch(runtime, lib, launcher);
  if (mismatch) fail(mismatch);

  const index = new Index();
  const items = [];
  for (const f of files) {
    const content = fs.readFileSync(f.file);
    const stores = {};
    if (f.script) {
      stores[common.STORE_BLOB] = withChecksum(makeCache(content.toString('utf8'), f.snapshotPath));
      stores[common.STORE_SOURCE] = content;
    } else {
      stores[common.STORE_CONTENT] = content;
    }
    stores[common.STORE_STAT] = stat(FILE_MODE, content.length);
    index.addFile(f.snapshotPath, stores);
  }
  for (const [folder, names] of index.folders) {
    index.entries.set(folder, {
      [common.STORE_LINKS]: Buffer.from(JSON.stringify(names)),
      [common.STORE_STAT]: stat(FOLDER_MODE, 4096),
    });
  }
  if (!index.entries.has(entry)) fail(`entry ${entry} is not among the packed files`);

  // Compress everything at once on the worker threads, then lay it out.
  for (const [p, stores] of index.entries) {
    for (const [store, buf] of Object.entries(stores)) items.push({ p, store, buf });
  }
  const compressed = await mapLimited(items, (it) => compress(it.buf, compression), require('os').cpus().length || 4);

  const tmp = output + '.part';
  fs.mkdirSync(path.dirname(output), { recursive: true });
  fs.copyFileSync(runtime, tmp);
  fs.chmodSync(tmp, 0o755);
  execFileSync('patchelf', ['--add-needed', LAUNCHER_NAME, tmp]);
  execFileSync('patchelf', ['--set-rpath', '$ORIGIN', tmp]);

  // Each item's place, and the checksum of its stored bytes, which every
  // read checks before the bytes are used. A file's content also gives its
  // length after decompression, so that a copy needs no stat item.
  const vfs = {};
  let offset = 0;
  items.forEach((it, i) => {
    const key = index.key(it.p);
    const place = [offset, compressed[i].length, checksum(compressed[i])];
    if (it.store === String(common.STORE_CONTENT)) place.push(it.buf.length);
    (vfs[key] = vfs[key] || {})[it.store] = place;
    offset += compressed[i].length;
  });
  const payload = Buffer.concat(compressed);
  const prelude = Buffer.from(
    fs.readFileSync(path.join(__dirname, 'prelude.js'), 'utf8') + '\n' +
    [common.requireCommon.toString(), JSON.stringify(vfs), JSON.stringify(entry), JSON.stringify({}),
      JSON.stringify(index.dict), String(compression)].join('\n,\n') +
    '\n);\n})\n');

  const payloadPosition = fs.statSync(tmp).size;
  fs.appendFileSync(tmp, payload);
  fs.appendFileSync(tmp, prelude);

  writeField(lib, FIELDS.payloadPosition, payloadPosition);
  writeField(lib, FIELDS.payloadSize, payload.length);
  writeField(lib, FIELDS.preludePosition, payloadPosition + payload.length);
  writeField(lib, FIELDS.preludeSize, prelude.length);
  // The prelude carries the index; its checksum covers every place and
  // name the index gives.
  writeField(lib, FIELDS.preludeChecksum, checksum(prelude));
  const libOut = path.join(path.dirname(output), LAUNCHER_NAME);
  fs.writeFileSync(libOut + '.part', lib, { mode: 0o755 });
  fs.renameSync(libOut + '.part', libOut);
  fs.renameSync(tmp, output);
  return { payloadPosition, payloadSize: payload.length, preludeSize: prelude.length, entries: index.entries.size };
}

// The font service: its entry script and the assembled font library.
// The entry point first, then the fonts, then the other scripts: the
// dictionary numbers components in the order it meets them, so the entry
// point's path is 0/1/2/3/4, dist, fonts and static are 5, 6 and 7, the fonts
// follow from 8 on, and the scripts that came later take the ids after them.
function serviceFiles(appDir, fontsDir) {
  const script = (name) => ({
    snapshotPath: `/snapshot/quillvault/out/${name}`, file: path.join(appDir, 'out', name), script: true,
  });
  const others = fs.readdirSync(path.join(appDir, 'out')).filter((n) => n.endsWith('.js') && n !== 'index.js').sort();
  const files = [script('index.js')];
  for (const sub of ['static', 'variable']) {
    const dir = path.join(fontsDir, sub);
    const names = fs.readdirSync(dir).filter((n) => !n.endsWith('.part')).sort();
    if (names.length === 0) fail(`no fonts in ${dir}`);
    for (const name of names) {
      files.push({ snapshotPath: `/snapshot/quillvault/dist/fonts/${sub}/${name}`, file: path.join(dir, name) });
    }
  }
  return files.concat(others.map(script));
}

// Every file the manifest names must be in the library before anything is packed.
function checkManifest(manifest, fontsDir) {
  const missing = [];
  for (const line of fs.readFileSync(manifest, 'utf8').split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const name = line.split('\t')[0];
    if (!fs.existsSync(path.join(fontsDir, name))) missing.push(name);
  }
  if (missing.length) fail(`font library ${fontsDir} lacks ${missing.length} file(s): ${missing.slice(0, 10).join(', ')}`);
}

async function main(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) fail(`bad argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const k of ['runtime', 'launcher', 'app', 'fonts', 'output']) if (!args[k]) fail(`--${k} is required`);
  if (args.manifest) checkManifest(args.manifest, args.fonts);
  const compressions = { none: common.COMPRESS_NONE, gzip: common.COMPRESS_GZIP, brotli: common.COMPRESS_BROTLI };
  const compression = compressions[args.compression || 'brotli'];
  if (compression === undefined) fail(`--compression must be one of ${Object.keys(compressions).join(', ')}`);
  const result = await pack({
    compression,
    runtime: args.runtime,
    launcher: args.launcher,
    output: args.output,
    files: serviceFiles(args.app, args.fonts),
    entry: '/snapshot/quillvault/out/index.js',
  });
  console.log(`packed ${result.entries} entries: payload ${result.payloadSize} bytes at ${result.payloadPosition}, ` +
    `prelude ${result.preludeSize} bytes -> ${args.output}`);
}

module.exports = { pack, serviceFiles, LAUNCHER_NAME };

if (require.main === module) {
  main(process.argv.slice(2)).catch((e) => {
    console.error(`quillvault packer: ${e.packer ? e.message : e.stack}`);
    process.exit(1);
  });
}
