'use strict';
// Which answer a request for a file gets, from the file's stat alone: its
// validators, the preconditions of RFC 9110 section 13 and a single byte
// range (section 14). Header values that do not parse are ignored, as the
// RFC asks: a date that is no HTTP-date, a range in another unit.

const path = require('path');

const ONE_YEAR = 'public, max-age=31536000';

// Size and modification time say nothing about the bytes themselves, so the
// tag is weak: it never satisfies If-Match or If-Range, which compare
// strongly.
function etagOf(stat) {
  return `W/"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
}

function contentType(name) {
  return path.extname(name).toLowerCase() === '.ttf' ? 'font/ttf' : 'application/octet-stream';
}

// ---- HTTP-date (RFC 9110 section 5.6.7) -------------------------------------

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const DAY = '(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)';
const LONG_DAY = '(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)';
const MONTH = `(${MONTHS.join('|')})`;
const TIME = '(\\d{2}):(\\d{2}):(\\d{2})';
// The three forms a recipient must accept; each is case-sensitive.
const IMF_FIXDATE = new RegExp(`^${DAY}, (\\d{2}) ${MONTH} (\\d{4}) ${TIME} GMT$`);
const RFC850_DATE = new RegExp(`^${LONG_DAY}, (\\d{2})-${MONTH}-(\\d{2}) ${TIME} GMT$`);
const ASCTIME_DATE = new RegExp(`^${DAY} ${MONTH} ([ \\d]\\d) ${TIME} (\\d{4})$`);

// A two-digit year that would lie more than 50 years ahead is the latest
// past year with those digits.
function fullYear(twoDigits, now) {
  const thisYear = new Date(now).getUTCFullYear();
  let year = thisYear - (thisYear % 100) + twoDigits;
  if (year > thisYear + 50) year -= 100;
  return year;
}

function dateFrom(year, month, day, hour, minute, second) {
  if (hour > 23 || minute > 59 || second > 60) return NaN;
  const ms = Date.UTC(year, MONTHS.indexOf(month), day, hour, minute, Math.min(second, 59));
  // Date.UTC rolls 31 Feb over into March; such a day is no date.
  const back = new Date(ms);
  return back.getUTCDate() === day && back.getUTCMonth() === MONTHS.indexOf(month) ? ms : NaN;
}

// Milliseconds since the epoch, or NaN for anything that is no HTTP-date.
function parseHttpDate(text, now = Date.now()) {
  if (typeof text !== 'string') return NaN;
  const value = text.trim();
  let m = IMF_FIXDATE.exec(value);
  if (m) return dateFrom(Number(m[3]), m[2], Number(m[1]), Number(m[4]), Number(m[5]), Number(m[6]));
  m = RFC850_DATE.exec(value);
  if (m) return dateFrom(fullYear(Number(m[3]), now), m[2], Number(m[1]), Number(m[4]), Number(m[5]), Number(m[6]));
  m = ASCTIME_DATE.exec(value);
  if (m) return dateFrom(Number(m[6]), m[1], Number(m[2]), Number(m[3]), Number(m[4]), Number(m[5]));
  return NaN;
}

// ---- entity tags (RFC 9110 section 8.8.3) -----------------------------------

// The tags of an If-Match or If-None-Match list: '*', or [{ weak, opaque }],
// or null when the list does not parse (a comma may sit inside a tag).
function entityTags(header) {
  const value = header.trim();
  if (value === '*') return '*';
  const tags = [];
  const item = /\s*(W\/)?("[\x21\x23-\x7e\x80-\xff]*")\s*(,|$)/y;
  while (item.lastIndex < value.length) {
    const m = item.exec(value);
    if (!m) return null;
    tags.push({ weak: m[1] !== undefined, opaque: m[2] });
    if (m[3] === '') break;
  }
  return tags;
}

function parseTag(text) {
  const tags = entityTags(text);
  return Array.isArray(tags) && tags.length === 1 ? tags[0] : null;
}

const strongMatch = (a, b) => !a.weak && !b.weak && a.opaque === b.opaque;
const weakMatch = (a, b) => a.opaque === b.opaque;

// Whether the list in `header` holds `etag` by `compare`; '*' holds any.
function listHolds(header, etag, compare) {
  const tags = entityTags(header);
  if (tags === '*') return true;
  const own = parseTag(etag);
  return Array.isArray(tags) && tags.some((t) => compare(t, own));
}

// ---- byte ranges (RFC 9110 section 14) --------------------------------------

// A single "bytes" range (the unit in any letter case) against `size`:
// { start, end } (inclusive), 'whole' when the header is to be ignored, or
// 'unsatisfiable'.
function parseRange(header, size) {
  const m = /^bytes=[ \t]*(\d*)-(\d*)[ \t]*$/i.exec(header.trim());
  if (!m || (m[1] === '' && m[2] === '')) return 'whole';
  let start;
  let end;
  if (m[1] === '') {
    const suffix = Number(m[2]);
    if (suffix === 0) return 'unsatisfiable';
    start = Math.max(0, size - suffix);
    end = size - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
    if (m[2] !== '' && Number(m[2]) < start) return 'whole';
  }
  if (start >= size || start > end) return 'unsatisfiable';
  return { start, end };
}

// If-Range holds for a strong tag equal to ours (ours is weak, so never) or
// for a date equal to the modification time.
function ifRangeHolds(header, etag, modified) {
  const value = header.trim();
  if (value.startsWith('"') || value.startsWith('W/')) {
    const tag = parseTag(value);
    return tag !== null && strongMatch(tag, parseTag(etag));
  }
  return parseHttpDate(value) === modified;
}

// ---- the answer -------------------------------------------------------------

// Decides the answer for one file from its stat. `get(header)` reads a
// request header (lower-case name). A reply without `file` has no body
// (HEAD, 304, 412, 416); `file` is the { start, length } to send.
function fileReply(method, get, name, stat) {
  const etag = etagOf(stat);
  // Validators travel at the whole seconds of an HTTP-date.
  const modified = Math.floor(stat.mtimeMs / 1000) * 1000;
  const headers = {
    'accept-ranges': 'bytes',
    'cache-control': ONE_YEAR,
    'last-modified': stat.mtime.toUTCString(),
    etag,
    'content-type': contentType(name),
  };
  const failed = { status: 412, headers: { ...headers, 'content-length': '0' } };

  // Section 13.2.2, in its order: If-Match, else If-Unmodified-Since;
  // If-None-Match, else If-Modified-Since; then If-Range.
  const ifMatch = get('if-match');
  if (ifMatch) {
    if (!listHolds(ifMatch, etag, strongMatch)) return failed;
  } else {
    const since = parseHttpDate(get('if-unmodified-since'));
    if (!Number.isNaN(since) && modified > since) return failed;
  }
  const ifNone = get('if-none-match');
  const notModified = ifNone
    ? listHolds(ifNone, etag, weakMatch)
    : modified <= parseHttpDate(get('if-modified-since')); // false for NaN
  if (notModified) {
    delete headers['content-type'];
    return { status: 304, headers };
  }

  let start = 0;
  let end = stat.size - 1;
  let status = 200;
  const rangeHeader = get('range');
  const ifRange = get('if-range');
  if (rangeHeader && (!ifRange || ifRangeHolds(ifRange, etag, modified))) {
    const range = parseRange(rangeHeader, stat.size);
    if (range === 'unsatisfiable') {
      return { status: 416, headers: { ...headers, 'content-range': `bytes */${stat.size}`, 'content-length': '0' } };
    }
    if (range !== 'whole') {
      ({ start, end } = range);
      status = 206;
      headers['content-range'] = `bytes ${start}-${end}/${stat.size}`;
    }
  }
  const length = Math.max(0, end - start + 1);
  headers['content-length'] = String(length);
  return { status, headers, file: method === 'HEAD' ? null : { start, length } };
}

module.exports = { fileReply, parseRange, parseHttpDate, entityTags };
