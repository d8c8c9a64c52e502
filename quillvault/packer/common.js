'use strict';

// Helpers shared by the packer and the prelude. The packer hands the text of
// this function to the prelude as its first argument, so it may use nothing
// from outside itself.
function requireCommon(exports) {
  exports.STORE_BLOB = 0;
  exports.STORE_CONTENT = 1;
  exports.STORE_LINKS = 2;
  exports.STORE_STAT = 3;
  // The stock engine cannot compile from a code cache alone, so a script's
  // source travels beside its cache in a store of its own; reading the file
  // still answers as a script without source.
  exports.STORE_SOURCE = 4;

  exports.COMPRESS_NONE = 0;
  exports.COMPRESS_GZIP = 1;
  exports.COMPRESS_BROTLI = 2;

  exports.SNAPSHOT = '/snapshot';

  // An engine code cache starts with six little-endian 32-bit words: magic,
  // engine version hash, source hash, flags hash, payload length and the
  // checksum of everything after the header. The engine writes 0 there and
  // checks nothing, then runs a damaged cache until it hits a trap, so the
  // packer writes the real checksum and the prelude checks it.
  exports.CACHE_HEADER_SIZE = 24;
  exports.CACHE_CHECKSUM_OFFSET = 20;

  // The Adler-32 checksum of RFC 1950 (the one zlib streams carry).
  exports.adler32 = function adler32(bytes) {
    const MOD = 65521;
    // Reduced every 3800 bytes, both sums stay below 2^31 (small integers).
    const CHUNK = 3800;
    let a = 1;
    let b = 0;
    for (let i = 0; i < bytes.length;) {
      const end = Math.min(i + CHUNK, bytes.length);
      for (; i < end; i++) {
        a += bytes[i];
        b += a;
      }
      a %= MOD;
      b %= MOD;
    }
    return ((b << 16) | a) >>> 0;
  };

  exports.cacheChecksum = function cacheChecksum(cache) {
    return exports.adler32(cache.subarray(exports.CACHE_HEADER_SIZE));
  };

  // Every packed script is compiled inside this wrapper, at pack time and at
  // run time alike, so that its code cache matches.
  exports.wrapModule = function wrapModule(source) {
    return '(function (exports, require, module, __filename, __dirname) { ' + source + '\n});';
  };

  // Absolute, '.'/'..' resolved, no trailing separator (the root excepted).
  exports.normalizePath = function normalizePath(p) {
    const parts = [];
    for (const part of String(p).split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') parts.pop();
      else parts.push(part);
    }
    return '/' + parts.join('/');
  };

  exports.insideSnapshot = function insideSnapshot(p) {
    if (typeof p !== 'string') return false;
    return p === exports.SNAPSHOT || p.startsWith(exports.SNAPSHOT + '/');
  };

  exports.stripSnapshot = function stripSnapshot(p) {
    return p.startsWith(exports.SNAPSHOT) ? p.slice(exports.SNAPSHOT.length) || '/' : p;
  };

  // Dictionary-encoded index key of a normalized absolute path, or null when
  // a component was never packed (the dictionary is not grown by look-ups).
  exports.encodePath = function encodePath(dict, p) {
    const ids = [];
    for (const part of (p === '/' ? [''] : p.split('/'))) {
      const id = Object.prototype.hasOwnProperty.call(dict, part) ? dict[part] : undefined;
      if (id === undefined) return null;
      ids.push(id);
    }
    return ids.join('/');
  };

  // Applies the link table, whole components only; a cycle leaves the key
  // unresolved (null).
  exports.resolveLinks = function resolveLinks(links, key) {
    const seen = new Set();
    for (;;) {
      let target = null;
      for (const from of Object.keys(links)) {
        if (key === from || key.startsWith(from + '/')) {
          target = links[from] + key.slice(from.length);
          break;
        }
      }
      if (target === null) return key;
      if (seen.has(target)) return null;
      seen.add(target);
      key = target;
    }
  };
}

if (typeof module !== 'undefined') requireCommon(module.exports);
module.exports.requireCommon = requireCommon;
