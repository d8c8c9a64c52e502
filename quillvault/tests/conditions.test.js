'use strict';
// The header readers of the file answers: HTTP-dates and entity-tag lists,
// whose refusals decide whether a precondition is ignored.

const test = require('node:test');
const assert = require('node:assert/strict');
const { parseHttpDate, entityTags } = require('../out/conditions.js');

test('HTTP-dates in the three forms, and texts that are none', () => {
  const instant = Date.UTC(1994, 10, 6, 8, 49, 37);
  const now = Date.UTC(2026, 0, 1);
  const cases = [
    ['Sun, 06 Nov 1994 08:49:37 GMT', instant],
    ['  Sun, 06 Nov 1994 08:49:37 GMT ', instant],
    ['Sunday, 06-Nov-94 08:49:37 GMT', instant],
    ['Sun Nov  6 08:49:37 1994', instant],
    // A two-digit year more than 50 years ahead lies in the past century.
    ['Monday, 01-Jan-76 00:00:00 GMT', Date.UTC(2076, 0, 1)],
    ['Monday, 01-Jan-77 00:00:00 GMT', Date.UTC(1977, 0, 1)],
    ['3000', NaN],
    ['garbage', NaN],
    ['', NaN],
    [undefined, NaN],
    ['sun, 06 nov 1994 08:49:37 gmt', NaN],
    ['Sun, 06 Nov 1994 08:49:37 UTC', NaN],
    ['Sun, 6 Nov 1994 08:49:37 GMT', NaN],
    ['Sun, 06 Nov 1994 08:49 GMT', NaN],
    ['Sun, 31 Feb 1994 08:49:37 GMT', NaN],
    ['Sun, 06 Nov 1994 24:00:00 GMT', NaN],
    ['Sun, 06 Nov 1994 08:60:00 GMT', NaN],
    ['1994-11-06T08:49:37Z', NaN],
    ['Sun, 06 Nov 1994 08:49:37 GMT, Mon, 07 Nov 1994 08:49:37 GMT', NaN],
  ];
  for (const [text, want] of cases) assert.equal(parseHttpDate(text, now), want, String(text));
});

test('entity-tag lists', () => {
  const cases = [
    ['*', '*'],
    ['"a"', [{ weak: false, opaque: '"a"' }]],
    ['W/"a", "b"', [{ weak: true, opaque: '"a"' }, { weak: false, opaque: '"b"' }]],
    // A comma may sit inside a tag.
    ['"a,b" ,W/"c"', [{ weak: false, opaque: '"a,b"' }, { weak: true, opaque: '"c"' }]],
    ['""', [{ weak: false, opaque: '""' }]],
    ['a', null],
    ['"a" "b"', null],
    ['w/"a"', null],
    ['"a', null],
    ['"a", *', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(entityTags(text), want, text);
});
