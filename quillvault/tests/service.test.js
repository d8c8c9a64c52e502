'use strict';
// The running font service: its copies, routes, headers, cross-origin
// handling, refusals and start-up failures, over HTTP/2 and HTTP/1.1.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const net = require('net');
const path = require('path');
const h = require('./harness');

const work = h.tempDir('quillvault-service-');
const tls = h.makeCertificate(work);
const appdata = path.join(work, 'appdata');
const storage = path.join(appdata, 'Brenmark 11');
let service;

test.before(async () => {
  service = await h.startService(h.serviceEnv(tls, { APPDATA: appdata, VITE_ORVANE_FONTS_PORT: undefined }));
  assert.ok(service.port, service.output());
});
test.after(() => {
  h.stopService(service);
  fs.rmSync(work, { recursive: true, force: true });
});

const get = (urlPath, args = []) => h.curl([...args, service.url + urlPath], { cacert: tls.cert });
const PROTOCOLS = [['HTTP/2', '--http2'], ['HTTP/1.1', '--http1.1']];

test('start-up copies the whole library and leaves no partial files', () => {
  const names = fs.readdirSync(path.join(storage, 'static'));
  assert.equal(names.length, 573);
  assert.ok(names.every((n) => /^[A-Za-z0-9]+(_[A-Za-z]+)?-[A-Za-z]+\.ttf$/.test(n)), 'file name form');
  assert.deepEqual(fs.readdirSync(path.join(storage, 'variable')), ['RobotoFlex-Variable.ttf']);
  assert.match(service.line, /📦 quillvault ready at https:\/\/127\.0\.0\.1:\d+$/);
});

test('the copies hold exactly the packed bytes', () => {
  // The largest files and those that compress best (whose decompressed size
  // is least predictable from the stored one), and a spread of the rest.
  const files = ['static', 'variable'].flatMap((sub) => fs.readdirSync(path.join(storage, sub)).map((name) => {
    const packedPath = `/snapshot/quillvault/dist/fonts/${sub}/${name}`;
    const size = fs.statSync(path.join(storage, sub, name)).size;
    return { file: path.join(storage, sub, name), packedPath, size, ratio: size / h.packedLength(packedPath) };
  }));
  const pick = new Set([
    ...[...files].sort((a, b) => b.size - a.size).slice(0, 3),
    ...[...files].sort((a, b) => b.ratio - a.ratio).slice(0, 5),
    ...files.filter((f, i) => i % 40 === 0),
    files[files.length - 1],
  ]);
  for (const f of pick) assert.ok(fs.readFileSync(f.file).equals(h.packedContent(f.packedPath)), f.packedPath);
});

test('fonts, greeting and not-found over both protocols', async (t) => {
  const lato = fs.readFileSync(path.join(storage, 'static', 'Lato-Regular.ttf'));
  const flex = fs.readFileSync(path.join(storage, 'variable', 'RobotoFlex-Variable.ttf'));
  for (const [name, flag] of PROTOCOLS) {
    await t.test(name, async () => {
      const font = await get('/fonts/static/Lato-Regular.ttf', [flag]);
      assert.equal(font.version, name === 'HTTP/2' ? 'HTTP/2' : 'HTTP/1.1');
      assert.equal(font.status, 200);
      assert.equal(font.headers['content-type'], 'font/ttf');
      assert.equal(font.headers['cache-control'], 'public, max-age=31536000');
      assert.equal(font.headers['access-control-allow-origin'], '*');
      assert.equal(font.headers['accept-ranges'], 'bytes');
      assert.ok(font.headers.etag && font.headers['last-modified']);
      assert.ok(font.body.equals(lato));

      const head = await get('/fonts/static/Lato-Regular.ttf', [flag, '-I']);
      assert.equal(head.status, 200);
      assert.equal(head.headers['content-length'], String(lato.length));
      assert.equal(head.headers['content-type'], 'font/ttf');
      assert.equal(head.headers['cache-control'], 'public, max-age=31536000');

      const variable = await get('/fonts/variable/RobotoFlex-Variable.ttf', [flag]);
      assert.equal(variable.status, 200);
      assert.equal(variable.headers['content-type'], 'font/ttf');
      assert.ok(variable.body.equals(flex));

      // Large files stream from the descriptor instead of one read.
      const emoji = fs.readFileSync(path.join(storage, 'static', 'NotoColorEmoji-Regular.ttf'));
      assert.ok(emoji.length > 2 * 1024 * 1024);
      const big = await get('/fonts/static/NotoColorEmoji-Regular.ttf', [flag]);
      assert.equal(big.status, 200);
      assert.ok(big.body.equals(emoji));
      const tail = await get('/fonts/static/NotoColorEmoji-Regular.ttf', [flag, '-H', 'Range: bytes=1048570-']);
      assert.equal(tail.status, 206);
      assert.ok(tail.body.equals(emoji.subarray(1048570)));

      const hello = await get('/', [flag]);
      assert.equal(hello.status, 200);
      assert.equal(hello.headers['content-type'], 'text/plain');
      assert.equal(hello.body.toString(), 'Hello From Quillvault API');
      const helloHead = await get('/', [flag, '-I']);
      assert.equal(helloHead.status, 200);
      assert.equal(helloHead.headers['content-type'], 'text/plain');

      for (const [method, url] of [['GET', '/fonts/static/Nope-Regular.ttf'], ['GET', '/fonts/other/x.ttf'],
        ['POST', '/fonts/static/Lato-Regular.ttf'], ['GET', '/fonts/static/']]) {
        const r = await get(url, [flag, '-X', method]);
        assert.equal(r.status, 404, `${method} ${url}`);
        assert.deepEqual(JSON.parse(r.body), { message: `Route ${method}:${url} not found`, error: 'Not Found', statusCode: 404 });
      }
    });
  }
});

test('a font changed or replaced on disk is served as it now is', async () => {
  const file = path.join(storage, 'static', 'Changing-Regular.ttf');
  const url = '/fonts/static/Changing-Regular.ttf';
  fs.writeFileSync(file, 'first version');
  assert.equal((await get(url)).body.toString(), 'first version');
  fs.writeFileSync(file, 'other version'); // same size, written in place
  assert.equal((await get(url)).body.toString(), 'other version');
  fs.writeFileSync(file + '.new', 'replaced by a rename');
  fs.renameSync(file + '.new', file);
  assert.equal((await get(url)).body.toString(), 'replaced by a rename');
  fs.rmSync(file);
  assert.equal((await get(url)).status, 404);
  fs.symlinkSync(path.join(storage, 'static', 'Lato-Regular.ttf'), file);
  assert.equal((await get(url)).status, 404, 'links are not followed');
  fs.rmSync(file);
});

test('names that would leave the root get the not-found reply', async (t) => {
  fs.writeFileSync(path.join(appdata, 'secret.ttf'), 'outside');
  // The roots lie five folders below the file system root; ten steps up
  // reach it from either.
  const up = (sep) => Array(10).fill(`..${sep}`).join('');
  const attempts = [
    // Encoded letters of the prefix, with encoded separators after it.
    `/fonts/%73tatic/${up('%2f')}etc%2fpasswd`,
    `/%66onts/static/${up('%2f')}etc%2fpasswd`,
    `/fonts/stati%63/${up('%2f')}etc%2fpasswd`,
    `/fonts/%76ariable/${up('%2f')}etc%2fpasswd`,
    '/fonts/%76ariable/..%2f..%2fsecret.ttf',
    '/fonts/%73tatic/..%2f..%2fsecret.ttf',
    // Mixed-case escapes.
    `/fonts/%53tatic/${up('%2F')}etc%2Fpasswd`,
    '/fonts/%73tatic/..%2F..%2fsecret.ttf',
    '/fonts/static/%2E%2e%2F%2e%2E%2fsecret.ttf',
    // Double encoding.
    '/fonts/static/..%252f..%252fsecret.ttf',
    '/fonts/%2573tatic/..%2f..%2fsecret.ttf',
    '/fonts/static/%252e%252e%252f%252e%252e%252fsecret.ttf',
    // Plain and encoded forms on the literal prefix.
    '/fonts/static/../secret.ttf',
    '/fonts/static/../../secret.ttf',
    '/fonts/static/..%2Fsecret.ttf',
    '/fonts/static/..%2f..%2fsecret.ttf',
    '/fonts/static/%2e%2e%2f%2e%2e%2fsecret.ttf',
    '/fonts/static/%2e%2e/%2e%2e/secret.ttf',
    '/fonts/static/..%5c..%5csecret.ttf',
    '/fonts/static/%2e%2e',
    '/fonts/static/%2Fetc%2Fpasswd',
    '/fonts/static//etc/passwd',
    '/fonts/static/Lato-Regular.ttf%00.txt',
    '/fonts/static/%E0%A4%A',
    '/fonts/variable/../static/Lato-Regular.ttf',
    '/fonts/variable/..%2fstatic%2fLato-Regular.ttf',
  ];
  for (const [protocol, flag] of PROTOCOLS) {
    await t.test(protocol, async () => {
      for (const url of attempts) {
        const r = await get(url, [flag]);
        assert.equal(r.status, 404, url);
        assert.deepEqual(JSON.parse(r.body), { message: `Route GET:${url} not found`, error: 'Not Found', statusCode: 404 }, url);
        assert.equal(r.headers['access-control-allow-origin'], '*', url);
      }
    });
  }
});

test('every answer carries the cross-origin header', async (t) => {
  const preflight = ['-X', 'OPTIONS', '-H', 'Origin: https://app.test', '-H', 'Access-Control-Request-Method: GET'];
  const cases = [
    { url: '/%zz', status: 404 },
    { url: '/fonts/static/%zz', status: 404 },
    { url: '/fonts/%zz/Lato-Regular.ttf', status: 404 },
    { url: '/fonts/%zz', args: preflight, status: 404 },
    { url: '/fonts/static/Nope.ttf', status: 404 },
    { url: '/fonts/static/Lato-Regular.ttf', args: preflight, status: 204 },
    { url: '/', status: 200 },
  ];
  for (const [protocol, flag] of PROTOCOLS) {
    for (const c of cases) {
      await t.test(`${protocol}: ${(c.args ? 'preflight ' : '') + c.url}`, async () => {
        const r = await get(c.url, [flag, ...(c.args || [])]);
        assert.equal(r.status, c.status);
        assert.equal(r.headers['access-control-allow-origin'], '*');
      });
    }
  }
});
test('ranges and conditional requests', async (t) => {
  const lato = fs.readFileSync(path.join(storage, 'static', 'Lato-Regular.ttf'));
  const url = '/fonts/static/Lato-Regular.ttf';
  const first = await get(url);
  const { etag } = first.headers;
  const lastModified = first.headers['last-modified'];
  const size = lato.length;
  // The same instant in the two older HTTP-date forms a recipient must read.
  const modified = new Date(lastModified);
  const [day, date, month, year, time] = lastModified.split(' ');
  const longDay = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'][modified.getUTCDay()];
  const rfc850 = `${longDay}, ${date}-${month}-${year.slice(2)} ${time} GMT`;
  const asctime = `${day.slice(0, 3)} ${month} ${String(modified.getUTCDate()).padStart(2, ' ')} ${time} ${year}`;
  const strong = etag.replace(/^W\//, '');
  const cases = [
    { name: 'first bytes', args: ['-H', 'Range: bytes=0-9'], status: 206, range: `bytes 0-9/${size}`, body: lato.subarray(0, 10) },
    { name: 'suffix', args: ['-H', 'Range: bytes=-16'], status: 206, range: `bytes ${size - 16}-${size - 1}/${size}`, body: lato.subarray(size - 16) },
    { name: 'open end', args: ['-H', `Range: bytes=${size - 5}-`], status: 206, body: lato.subarray(size - 5) },
    { name: 'past the end', args: ['-H', `Range: bytes=${size}-`], status: 416, range: `bytes */${size}` },
    { name: 'not a byte range', args: ['-H', 'Range: lines=1-2'], status: 200, body: lato },
    { name: 'if-range with a stale validator', args: ['-H', 'Range: bytes=0-9', '-H', 'If-Range: "stale"'], status: 200, body: lato },
    // If-Range compares strongly, and the tag is weak: the whole file.
    { name: 'if-range with the weak etag', args: ['-H', 'Range: bytes=0-9', '-H', `If-Range: ${etag}`], status: 200, body: lato },
    { name: 'if-range with the date', args: ['-H', 'Range: bytes=0-9', '-H', `If-Range: ${lastModified}`], status: 206,
      body: lato.subarray(0, 10) },
    { name: 'range unit in capitals', args: ['-H', 'Range: Bytes=0-1'], status: 206, range: `bytes 0-1/${size}`, body: lato.subarray(0, 2) },
    { name: 'matching etag', args: ['-H', `If-None-Match: ${etag}`], status: 304, body: Buffer.alloc(0) },
    { name: 'matching etag in a list, strong form', args: ['-H', `If-None-Match: "a,b", ${strong}`], status: 304, body: Buffer.alloc(0) },
    { name: 'other etag', args: ['-H', 'If-None-Match: "other"'], status: 200, body: lato },
    { name: 'not modified since', args: ['-H', `If-Modified-Since: ${lastModified}`], status: 304, body: Buffer.alloc(0) },
    { name: 'not modified since, RFC 850 date', args: ['-H', `If-Modified-Since: ${rfc850}`], status: 304, body: Buffer.alloc(0) },
    { name: 'not modified since, asctime date', args: ['-H', `If-Modified-Since: ${asctime}`], status: 304, body: Buffer.alloc(0) },
    { name: 'modified since', args: ['-H', 'If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT'], status: 200, body: lato },
    { name: 'if-modified-since that is no HTTP-date', args: ['-H', 'If-Modified-Since: 3000'], status: 200, body: lato },
    { name: 'failed if-match', args: ['-H', 'If-Match: "other"'], status: 412 },
    // If-Match compares strongly too.
    { name: 'if-match with the weak etag', args: ['-H', `If-Match: ${etag}`], status: 412 },
    { name: 'if-match any', args: ['-H', 'If-Match: *'], status: 200, body: lato },
    { name: 'unmodified since', args: ['-H', `If-Unmodified-Since: ${lastModified}`], status: 200, body: lato },
    { name: 'modified after the date', args: ['-H', 'If-Unmodified-Since: Thu, 01 Jan 1970 00:00:00 GMT'], status: 412 },
    { name: 'if-unmodified-since that is no date', args: ['-H', 'If-Unmodified-Since: garbage'], status: 200, body: lato },
  ];
  for (const [protocol, flag] of PROTOCOLS) {
    for (const c of cases) {
      await t.test(`${protocol}: ${c.name}`, async () => {
        const r = await get(url, [flag, ...c.args]);
        assert.equal(r.status, c.status);
        if (c.range) assert.equal(r.headers['content-range'], c.range);
        if (c.body) assert.ok(r.body.equals(c.body), `${r.body.length} bytes`);
        assert.equal(r.headers['access-control-allow-origin'], '*');
      });
    }
  }
});

test('cross-origin preflight', async (t) => {
  const cases = [
    { name: 'with requested headers', headers: ['Origin: https://app.test', 'Access-Control-Request-Method: GET', 'Access-Control-Request-Headers: x-one, x-two'],
      status: 204, allowHeaders: 'x-one, x-two', vary: 'Access-Control-Request-Headers' },
    { name: 'without requested headers', headers: ['Origin: https://app.test', 'Access-Control-Request-Method: PUT'], status: 204,
      vary: 'Access-Control-Request-Headers' },
    { name: 'no request method', headers: ['Origin: https://app.test'], status: 400 },
    { name: 'no origin', headers: ['Access-Control-Request-Method: GET'], status: 400 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const r = await get('/fonts/static/Lato-Regular.ttf', ['-X', 'OPTIONS', ...c.headers.flatMap((x) => ['-H', x])]);
      assert.equal(r.status, c.status);
      assert.equal(r.headers['access-control-allow-origin'], '*');
      if (c.status === 204) {
        assert.equal(r.headers['access-control-allow-methods'], 'GET,HEAD,PUT,PATCH,POST,DELETE');
        assert.equal(r.headers['access-control-allow-headers'], c.allowHeaders);
        assert.equal(r.headers.vary, c.vary);
      } else {
        assert.equal(r.body.toString(), 'Invalid Preflight Request');
      }
    });
  }
});

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

test('the port setting', async (t) => {
  const env = (extra) => h.serviceEnv(tls, { APPDATA: path.join(work, 'ports'), ...extra });
  await t.test('a free configured port is used', async () => {
    const port = await freePort();
    const s = await h.startService(env({ VITE_ORVANE_FONTS_PORT: String(port) }));
    h.stopService(s);
    assert.equal(s.port, port, s.output());
    assert.ok(s.line.endsWith(`:${port}`));
  });
  await t.test('an empty setting picks a free port', async () => {
    const s = await h.startService(env({ VITE_ORVANE_FONTS_PORT: '' }));
    h.stopService(s);
    assert.ok(s.port > 0, s.output());
  });
  const refused = [['a port in use', () => String(service.port)], ['not a port', () => '70000'], ['not a number', () => 'http'],
    // Only decimal digits name a port, though a number conversion reads these.
    ['hexadecimal', () => '0x98E4'], ['an exponent', () => '3.9171e4'], ['blanks around the digits', () => ' 39171 '],
    ['a sign', () => '+39173']];
  for (const [name, value] of refused) {
    await t.test(`${name} ends start-up with status 1`, async () => {
      const s = await h.startService(env({ VITE_ORVANE_FONTS_PORT: value() }));
      h.stopService(s);
      assert.equal(s.exit, 1, s.output());
      assert.match(s.output(), /ERROR/);
    });
  }
});

test('storage folder and repeated starts', async (t) => {
  await t.test('HOME alone puts the copies under Library/Preferences', async () => {
    const home = path.join(work, 'home');
    const s = await h.startService(h.serviceEnv(tls, { APPDATA: undefined, HOME: home }));
    h.stopService(s);
    assert.ok(s.port, s.output());
    const folder = path.join(home, 'Library', 'Preferences', 'Brenmark 11');
    assert.equal(fs.readdirSync(path.join(folder, 'static')).length, 573);
    assert.equal(fs.readdirSync(path.join(folder, 'variable')).length, 1);
  });
  await t.test('neither HOME nor APPDATA ends start-up with status 1', async () => {
    const cwd = path.join(work, 'cwd');
    fs.mkdirSync(cwd);
    const env = h.serviceEnv(tls, { APPDATA: undefined, HOME: undefined });
    const s = await new Promise((resolve) => {
      const child = require('child_process').spawn(h.EXE, [], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      child.stdout.on('data', (d) => { out += d; });
      child.stderr.on('data', (d) => { out += d; });
      child.on('exit', (code) => resolve({ code, out }));
    });
    assert.equal(s.code, 1, s.out);
    assert.match(s.out, /neither APPDATA nor HOME is set/);
    assert.deepEqual(fs.readdirSync(cwd), []);
  });
  await t.test('a second start overwrites the copies, keeps other files and follows no planted link', async () => {
    const folder = path.join(appdata, 'Brenmark 11', 'static');
    const original = fs.readFileSync(path.join(folder, 'Lato-Regular.ttf'));
    fs.writeFileSync(path.join(folder, 'Lato-Regular.ttf'), 'damaged');
    fs.writeFileSync(path.join(folder, 'Mine-Regular.ttf'), 'mine');
    const victim = path.join(work, 'victim.txt');
    fs.writeFileSync(victim, 'keep me');
    fs.rmSync(path.join(folder, 'Lato-Bold.ttf'));
    fs.symlinkSync(victim, path.join(folder, 'Lato-Bold.ttf'));
    const s = await h.startService(h.serviceEnv(tls, { APPDATA: appdata }));
    h.stopService(s);
    assert.ok(s.port, s.output());
    assert.ok(fs.readFileSync(path.join(folder, 'Lato-Regular.ttf')).equals(original));
    assert.equal(fs.readFileSync(path.join(folder, 'Mine-Regular.ttf'), 'utf8'), 'mine');
    assert.equal(fs.readFileSync(victim, 'utf8'), 'keep me');
    assert.ok(fs.lstatSync(path.join(folder, 'Lato-Bold.ttf')).isFile());
    assert.deepEqual(fs.readdirSync(folder).filter((n) => n.endsWith('.part')), []);
  });
});

test('missing TLS settings end start-up with status 1', async () => {
  const s = await h.startService(h.serviceEnv(tls, { APPDATA: path.join(work, 'no-tls'), QUILLVAULT_TLS_CERT: undefined }));
  h.stopService(s);
  assert.equal(s.exit, 1);
  assert.match(s.output(), /QUILLVAULT_TLS_CERT is not set/);
});

test('SKARV meant for the rendering service keeps the ready line', async () => {
  const s = await h.startService(h.serviceEnv(tls, { APPDATA: path.join(work, 'skarv'), SKARV: 'graphics' }));
  h.stopService(s);
  assert.ok(s.port, s.output());
  assert.doesNotMatch(s.output(), /non-active level/);
});

test('copies never write through a folder link', async () => {
  const folder = path.join(work, 'linked', 'Brenmark 11');
  const elsewhere = path.join(work, 'elsewhere');
  fs.mkdirSync(folder, { recursive: true });
  fs.mkdirSync(elsewhere);
  fs.writeFileSync(path.join(elsewhere, 'keep.txt'), 'keep');
  fs.symlinkSync(elsewhere, path.join(folder, 'variable'));
  const s = await h.startService(h.serviceEnv(tls, { APPDATA: path.dirname(folder) }));
  h.stopService(s);
  assert.ok(s.port, s.output());
  assert.deepEqual(fs.readdirSync(elsewhere), ['keep.txt']);
  assert.ok(fs.lstatSync(path.join(folder, 'variable')).isDirectory());
  assert.deepEqual(fs.readdirSync(path.join(folder, 'variable')), ['RobotoFlex-Variable.ttf']);
});

test('a failed start leaves no partial files, and none blocks a later start', async (t) => {
  const partials = (folder) => ['static', 'variable'].flatMap((sub) => {
    const dir = path.join(folder, sub);
    return fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => n.endsWith('.part')) : [];
  });
  const failingStart = async (name, prepare, exe) => {
    const appdataHere = path.join(work, name);
    const folder = path.join(appdataHere, 'Brenmark 11');
    prepare(folder);
    const s = await h.startService(h.serviceEnv(tls, { APPDATA: appdataHere }), 60000, exe);
    h.stopService(s);
    return { s, folder };
  };
  await t.test('a damaged packed font', async () => {
    const dir = path.join(work, 'damaged-exe');
    fs.mkdirSync(dir);
    const exe = h.damagedExecutable(dir, '/snapshot/quillvault/dist/fonts/static/Lato-Regular.ttf');
    const { s, folder } = await failingStart('damaged', () => {}, exe);
    assert.equal(s.exit, 1, s.output());
    assert.match(s.output(), /Decompression failed/);
    assert.deepEqual(partials(folder), []);
  });
  await t.test('a folder where a font file should be', async () => {
    const { s, folder } = await failingStart('eisdir', (f) => fs.mkdirSync(path.join(f, 'static', 'Lato-Regular.ttf'), { recursive: true }));
    assert.equal(s.exit, 1, s.output());
    assert.match(s.output(), /EISDIR/);
    assert.deepEqual(partials(folder), []);
  });
  await t.test('stale partial files, one of them under the id the service gets', async () => {
    // Process ids are handed out in turn: the service gets one of the next few.
    const last = Number(fs.readFileSync('/proc/sys/kernel/ns_last_pid', 'utf8'));
    const old = new Date(Date.now() - 3600 * 1000);
    const { s, folder } = await failingStart('stale', (f) => {
      const dir = path.join(f, 'static');
      fs.mkdirSync(dir, { recursive: true });
      for (let pid = last + 1; pid <= last + 300; pid++) {
        const file = path.join(dir, `.Lato-Regular.ttf.${pid}.part`);
        fs.writeFileSync(file, 'half');
        fs.utimesSync(file, old, old);
      }
    });
    assert.ok(s.port, s.output());
    assert.deepEqual(partials(folder), []);
  });
});

// The copy road of the application, on a small executable packed without
// compression, where the stored bytes are the content itself: copies that
// overlap must each get their own bytes.
test('overlapping copies out of an uncompressed payload', { skip: !process.env.QUILLVAULT_START_LIBRARY }, async () => {
  const { pack } = require('../packer/packer.js');
  const dir = path.join(work, 'uncompressed');
  fs.mkdirSync(path.join(dir, 'out'), { recursive: true });
  const count = 48;
  fs.writeFileSync(path.join(dir, 'main.js'), `const fs = require('fs');
let next = 0;
const worker = async () => {
  while (next < ${count}) {
    const i = next++;
    await fs.promises.copyFile('/snapshot/x/' + i, process.argv[2] + '/' + i, fs.constants.COPYFILE_EXCL);
  }
};
Promise.all(Array.from({ length: 8 }, worker)).then(() => console.log('copied'));`);
  const files = [{ snapshotPath: '/snapshot/x/main.js', file: path.join(dir, 'main.js'), script: true }];
  for (let i = 0; i < count; i++) {
    // Shrinking sizes, so that a buffer freed by one copy fits the next.
    fs.writeFileSync(path.join(dir, String(i)), Buffer.alloc(300000 - i * 1000, i + 1));
    files.push({ snapshotPath: `/snapshot/x/${i}`, file: path.join(dir, String(i)) });
  }
  const exe = path.join(dir, 'exe', 'x');
  await pack({ runtime: process.env.QUILLVAULT_RUNTIME || process.execPath, launcher: process.env.QUILLVAULT_START_LIBRARY,
    output: exe, files, entry: '/snapshot/x/main.js', compression: 0 });
  const env = { ...process.env };
  delete env.PKG_EXECPATH;
  const r = require('child_process').spawnSync(exe, [path.join(dir, 'out')], { env, encoding: 'utf8', timeout: 60000 });
  assert.equal(r.stdout.trim(), 'copied', r.stderr);
  for (let i = 0; i < count; i++) {
    assert.ok(fs.readFileSync(path.join(dir, 'out', String(i))).equals(fs.readFileSync(path.join(dir, String(i)))), String(i));
  }
});

// The runtime's thread pool is sized through its environment variable; the
// children of the application must not inherit that setting, while one the
// user gave stays.
test('the thread-pool setting stays out of child processes', { skip: !process.env.QUILLVAULT_START_LIBRARY }, async (t) => {
  const { pack } = require('../packer/packer.js');
  const dir = path.join(work, 'pool');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'main.js'), `const { execFileSync } = require('child_process');
const child = execFileSync('/usr/bin/env', { encoding: 'utf8' }).split('\\n').find((l) => l.startsWith('UV_THREADPOOL_SIZE='));
console.log(JSON.stringify({ own: process.env.UV_THREADPOOL_SIZE || null, child: child || null }));`);
  const exe = path.join(dir, 'exe', 'pool');
  await pack({ runtime: process.env.QUILLVAULT_RUNTIME || process.execPath, launcher: process.env.QUILLVAULT_START_LIBRARY,
    output: exe, files: [{ snapshotPath: '/snapshot/pool/main.js', file: path.join(dir, 'main.js'), script: true }],
    entry: '/snapshot/pool/main.js' });
  for (const [name, given, want] of [['unset', undefined, { own: null, child: null }],
    ['set by the user', '3', { own: '3', child: 'UV_THREADPOOL_SIZE=3' }]]) {
    await t.test(name, () => {
      const env = { ...process.env };
      delete env.PKG_EXECPATH;
      delete env.UV_THREADPOOL_SIZE;
      if (given) env.UV_THREADPOOL_SIZE = given;
      const r = require('child_process').spawnSync(exe, [], { env, encoding: 'utf8', timeout: 60000 });
      assert.deepEqual(JSON.parse(r.stdout), want, r.stderr);
    });
  }
});
