#!/usr/bin/python3
"""Assembles the font library named by manifest.tsv into a cache folder.

The binaries are never committed: they come from the npm packages pinned in
package-lock.json (installed with `npm ci` into the cache) and from Debian font
packages, and are converted or instanced with fontTools where the source is a
WOFF2 or a variable font. Re-running with a warm cache only checks the stamp.

    assemble.py [--cache DIR]    prints the library folder (DIR/library)

Exit status 1 with a message naming the file when a source is missing.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(HERE, "manifest.tsv")
LOCK_FILES = ("package.json", "package-lock.json")


def default_cache():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "quillvault-fonts")


def read_manifest():
    rows = []
    with open(MANIFEST, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, kind, source = line.rstrip("\n").split("\t")
            rows.append((name, kind, source))
    return rows


def digest(paths):
    h = hashlib.sha256()
    for p in paths:
        with open(p, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def install_npm(cache):
    """npm ci into cache/npm when the pinned lock changed since the last install."""
    npm_dir = os.path.join(cache, "npm")
    stamp = os.path.join(npm_dir, ".lock-digest")
    want = digest([os.path.join(HERE, f) for f in LOCK_FILES])
    if os.path.exists(stamp) and open(stamp).read() == want and os.path.isdir(os.path.join(npm_dir, "node_modules")):
        return os.path.join(npm_dir, "node_modules")
    os.makedirs(npm_dir, exist_ok=True)
    for f in LOCK_FILES:
        shutil.copyfile(os.path.join(HERE, f), os.path.join(npm_dir, f))
    subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund", "--loglevel=error"],
                   cwd=npm_dir, check=True)
    with open(stamp, "w") as f:
        f.write(want)
    return os.path.join(npm_dir, "node_modules")


def build_one(job):
    """Makes one library file; returns an error text or None."""
    name, kind, source, modules, out_root = job
    dest = os.path.join(out_root, name)
    tmp = dest + ".part"
    try:
        if kind == "npm":
            src = os.path.join(modules, source)
            if not os.path.isfile(src):
                return f"{name}: npm file {source} is missing"
            shutil.copyfile(src, tmp)
        elif kind == "deb":
            package, path = source.split(":", 1)
            if not os.path.isfile(path):
                return f"{name}: {path} is missing (install the Debian package {package})"
            shutil.copyfile(path, tmp)
        elif kind == "woff2":
            # Debian's reference decoder: fontTools of Debian 12 refuses some
            # newer glyf transforms.
            src = os.path.join(modules, source)
            if not os.path.isfile(src):
                return f"{name}: npm file {source} is missing"
            with tempfile.TemporaryDirectory() as work:
                shutil.copyfile(src, os.path.join(work, "font.woff2"))
                subprocess.run(["woff2_decompress", os.path.join(work, "font.woff2")], check=True,
                               stdout=subprocess.DEVNULL)
                shutil.move(os.path.join(work, "font.ttf"), tmp)
        elif kind == "instance":
            from fontTools.ttLib import TTFont
            path, _, query = source.partition("?")
            src = os.path.join(modules, path)
            if not os.path.isfile(src):
                return f"{name}: npm file {path} is missing"
            from fontTools.varLib import instancer
            font = TTFont(src, recalcTimestamp=False)
            axes = {k: float(v) for k, v in (p.split("=") for p in query.split("&"))}
            font = instancer.instantiateVariableFont(font, axes)
            font.flavor = None
            font.save(tmp)
        else:
            return f"{name}: unknown source kind {kind}"
        os.replace(tmp, dest)
    except Exception as e:  # reported together with the file it belongs to
        if os.path.exists(tmp):
            os.unlink(tmp)
        return f"{name}: {e}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cache", default=default_cache())
    args = ap.parse_args()
    cache = os.path.abspath(args.cache)
    library = os.path.join(cache, "library")
    rows = read_manifest()
    stamp = os.path.join(cache, ".library-digest")
    want = digest([MANIFEST] + [os.path.join(HERE, f) for f in LOCK_FILES])
    if (os.path.exists(stamp) and open(stamp).read() == want
            and all(os.path.isfile(os.path.join(library, n)) for n, _, _ in rows)):
        print(library)
        return 0

    modules = install_npm(cache)
    for sub in ("static", "variable"):
        os.makedirs(os.path.join(library, sub), exist_ok=True)
    jobs = [(n, k, s, modules, library) for n, k, s in rows]
    with ProcessPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        errors = [e for e in pool.map(build_one, jobs, chunksize=8) if e]
    if errors:
        for e in errors:
            print("quillvault fonts: " + e, file=sys.stderr)
        return 1
    # Files that left the manifest must not linger in the packed library.
    wanted = {n for n, _, _ in rows}
    for sub in ("static", "variable"):
        for f in os.listdir(os.path.join(library, sub)):
            if f"{sub}/{f}" not in wanted:
                os.unlink(os.path.join(library, sub, f))
    with open(stamp, "w") as f:
        f.write(want)
    print(library)
    return 0


if __name__ == "__main__":
    sys.exit(main())
