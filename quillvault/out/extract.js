'use strict';
// Copies the packed font library into the per-user storage folder. Each copy
// is written under a private name beside its destination and renamed over the
// old copy, so a reader never sees half a font. Nothing is written through a
// link: the folders we copy into are real folders, a private file is created
// exclusively (a planted link makes it fail rather than be followed) and a
// rename replaces a link instead of writing into its target. A failed start
// removes the private files it wrote; a start removes those that crashed
// earlier starts left behind.
//
// In the packed executable the start-up library does the work: it holds the
// folders as descriptors, so a folder renamed or swapped for a link while
// the copy runs receives nothing through the link, and it copies the files
// on every core while the runtime's thread waits. Run from a plain folder
// (the tests), the runtime's own file calls do the same by path.

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const STORAGE_FOLDER = 'Brenmark 11';
const COPIES_IN_FLIGHT = 32;
// ".NAME.PID.RANDOM.part"; the older ".NAME.PID.part" is recognised so that
// its leftovers go too.
const PARTIAL_NAME = /^\.(.+)\.(\d+)(?:\.[0-9a-f]{16})?\.part$/;
// A copy takes milliseconds; a private file this old belongs to no start that
// is still copying, whatever process now has its id.
const PARTIAL_STALE_MS = 60 * 1000;

// "Brenmark 11" under %APPDATA%, else under $HOME/Library/Preferences. An empty
// variable counts as unset; with neither there is nowhere to copy to.
function getAppStoragePath(env = process.env) {
  if (env.APPDATA) return path.join(env.APPDATA, STORAGE_FOLDER);
  if (env.HOME) return path.join(env.HOME, 'Library', 'Preferences', STORAGE_FOLDER);
  throw new Error('neither APPDATA nor HOME is set: no storage folder for the fonts');
}

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// Whether the folder entry `name` is a private file that no running start
// will rename any more. One whose process is alive and still young may be a
// concurrent start's copy in flight and is left to it.
function isStalePartial(name, stat, now = Date.now(), alive = processAlive) {
  const m = PARTIAL_NAME.exec(name);
  if (!m || !stat.isFile()) return false;
  const pid = Number(m[2]);
  return pid === process.pid || now - stat.mtimeMs > PARTIAL_STALE_MS || !alive(pid);
}

const partialNameOf = (name, token) => `.${name}.${process.pid}.${token}.part`;

async function removeStalePartials(folder) {
  const now = Date.now();
  const names = (await fs.promises.readdir(folder)).filter((n) => PARTIAL_NAME.test(n));
  await Promise.all(names.map(async (name) => {
    const file = path.join(folder, name);
    const stat = await fs.promises.lstat(file).catch(() => null);
    if (stat && isStalePartial(name, stat, now)) await fs.promises.rm(file, { force: true });
  }));
}

// Makes `folder` a real folder: a link in its place is removed (its target is
// left as it is) and a folder made instead; anything else that is no folder
// stops the copy.
async function realFolder(folder) {
  const lstat = () => fs.promises.lstat(folder).catch((e) => {
    if (e.code === 'ENOENT') return null;
    throw e;
  });
  let stat = await lstat();
  if (stat && stat.isSymbolicLink()) {
    await fs.promises.unlink(folder);
    stat = null;
  }
  if (stat === null) {
    await fs.promises.mkdir(folder).catch((e) => {
      if (e.code !== 'EEXIST') throw e;
    });
    stat = await lstat();
  }
  if (!stat || !stat.isDirectory()) throw new Error(`${folder} is not a folder: the fonts cannot be copied into it`);
}

// A rewrite that fails for lack of space or of the right to write leaves a
// copy already there in place when its bytes are the packed file's.
const REWRITE_REFUSED = new Set(['ENOSPC', 'EDQUOT', 'EROFS', 'EACCES', 'EPERM']);

// [{ file, code }] of the copies kept so, from the start-up library's rows.
const keptCopies = (rows) => (rows || []).map(([file, code]) => ({ file, code }));

async function sameBytes(a, b) {
  const [x, y] = await Promise.all([fs.promises.readFile(a), fs.promises.readFile(b)]);
  return x.equals(y);
}

// Copies every file of `from` into `to`, COPIES_IN_FLIGHT at a time, each
// with its source's modification time. On the first failure no further copy
// starts; the ones under way are waited for and every private file left is
// removed before the failure is passed on. Returns the copies kept.
async function copyFolder(from, to, token) {
  const names = await fs.promises.readdir(from);
  await removeStalePartials(to);
  const partials = new Set();
  let failure = null;
  let next = 0;
  const kept = [];
  const copyOne = async (name) => {
    const partial = path.join(to, partialNameOf(name, token));
    const source = path.join(from, name);
    const file = path.join(to, name);
    partials.add(partial);
    try {
      await fs.promises.copyFile(source, partial, fs.constants.COPYFILE_EXCL);
      const { mtime } = await fs.promises.stat(source);
      await fs.promises.utimes(partial, new Date(), mtime);
      await fs.promises.rename(partial, file);
      partials.delete(partial);
    } catch (e) {
      await fs.promises.rm(partial, { force: true }).catch(() => {});
      partials.delete(partial);
      const old = REWRITE_REFUSED.has(e.code) && await fs.promises.lstat(file).catch(() => null);
      if (old && old.isFile() && await sameBytes(source, file).catch(() => false)) kept.push({ file, code: e.code });
      else if (failure === null) failure = e;
    }
  };
  const worker = async () => {
    while (failure === null && next < names.length) await copyOne(names[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(COPIES_IN_FLIGHT, names.length) }, worker));
  if (failure !== null) {
    await Promise.all([...partials].map((p) => fs.promises.rm(p, { force: true }).catch(() => {})));
    throw failure;
  }
  return kept;
}

// The folders above the storage folder, made when missing (links followed:
// they are the user's own), with the path in the message when that fails.
function makeParents(folder) {
  try {
    fs.mkdirSync(folder, { recursive: true });
  } catch (e) {
    e.message = `cannot create the folder ${folder}: ${e.message}`;
    throw e;
  }
}

// The packed copy (see the top): `copier` is the start-up library's. Up to
// the copy itself all runs before the first await, so the folders are held
// by the time the caller gets the promise.
async function extractPacked(copier, source, storage, token) {
  const held = [];
  const hold = (fd, folder) => {
    held.push({ fd, folder });
    return fd;
  };
  try {
    const top = hold(copier.openFolder(path.dirname(storage), true), path.dirname(storage));
    const storageFd = hold(copier.openRealFolder(top, path.basename(storage), storage), storage);
    const folders = ['static', 'variable'].map((sub) => {
      const to = path.join(storage, sub);
      return { from: path.join(source, sub), to, fd: hold(copier.openRealFolder(storageFd, sub, to), to) };
    });
    const now = Date.now();
    for (const { fd, to } of folders) {
      for (const [name, isFile, mtimeMs] of copier.entries(fd, '.part', to)) {
        if (isStalePartial(name, { isFile: () => isFile, mtimeMs }, now)) copier.removeEntry(fd, name, to);
      }
    }
    const kept = await copier.copyFolders(folders, (name) => partialNameOf(name, token));
    // The copies went into the folders held; a path that names another
    // folder now would serve something else.
    for (const { fd, folder } of held.slice(1)) {
      const was = fs.fstatSync(fd);
      const named = fs.lstatSync(folder, { throwIfNoEntry: false });
      if (!named || !named.isDirectory() || named.ino !== was.ino || named.dev !== was.dev) {
        throw new Error(`${folder} was moved or replaced while the fonts were copied into it`);
      }
    }
    return { staticFontsPath: folders[0].to, variableFontsPath: folders[1].to, kept: keptCopies(kept) };
  } finally {
    for (const { fd } of held) fs.closeSync(fd);
  }
}

const SNAPSHOT = '/snapshot';

// `source` holds the folders static and variable; returns the two copies.
async function extractFonts(source = path.join(__dirname, '..', 'dist', 'fonts'), env = process.env) {
  const storage = getAppStoragePath(env);
  const token = crypto.randomBytes(8).toString('hex');
  if (process.packedCopy && path.resolve(source).startsWith(SNAPSHOT + '/')) {
    return extractPacked(process.packedCopy, path.resolve(source), storage, token);
  }
  const staticFontsPath = path.join(storage, 'static');
  const variableFontsPath = path.join(storage, 'variable');
  makeParents(path.dirname(storage));
  await realFolder(storage);
  await Promise.all([realFolder(staticFontsPath), realFolder(variableFontsPath)]);
  // Both copies run to their end, so that neither leaves files behind when
  // the other fails.
  const results = await Promise.allSettled([
    copyFolder(path.join(source, 'static'), staticFontsPath, token),
    copyFolder(path.join(source, 'variable'), variableFontsPath, token),
  ]);
  const failed = results.find((r) => r.status === 'rejected');
  if (failed) throw failed.reason;
  return { staticFontsPath, variableFontsPath, kept: results.flatMap((r) => r.value) };
}

module.exports = { getAppStoragePath, extractFonts, isStalePartial };
