'use strict';
// The service's logger. SKARV chooses what it writes:
//   unset or empty          error, warn and info
//   "*", "all" or "debug"   every level
//   "off" or "none"         nothing
//   a comma list            the levels it names; entries that are no level
//                           here (SKARV is shared with the rendering
//                           service, which reads "graphics" and the like)
//                           are left out, and a list that names no level
//                           keeps the defaults
// Lines read "<LEVEL> :: <name> => <message>"; error and warn go to standard
// error, the others to standard output; objects appear in inspected form.

const util = require('util');

const LEVELS = {
  error: '#FF3D68',
  warn: '#FF9B59',
  info: '#FEEF5A',
  success: '#91C7A6',
  debug: '#45B8B5',
};
const DEFAULT_LEVELS = ['error', 'warn', 'info'];

function badgeStyle(colour) {
  return `padding: 4px 6px; margin: 5px 5px 5px 0; border-radius: 4px; background-color: ${colour}; ` +
    'color: #555; font-weight: bold;';
}

function activeLevels(setting) {
  const text = (setting || '').trim().toLowerCase();
  if (text === '') return { active: DEFAULT_LEVELS, unknown: [] };
  if (text === '*' || text === 'all' || text === 'debug') return { active: Object.keys(LEVELS), unknown: [] };
  if (text === 'off' || text === 'none') return { active: [], unknown: [] };
  const asked = text.split(',').map((s) => s.trim()).filter(Boolean);
  const isLevel = (l) => Object.prototype.hasOwnProperty.call(LEVELS, l);
  const active = asked.filter(isLevel);
  return { active: active.length > 0 ? active : DEFAULT_LEVELS, unknown: asked.filter((l) => !isLevel(l)) };
}

function createLogger(name, env = process.env, out = process.stdout, err = process.stderr) {
  const { active, unknown } = activeLevels(env.SKARV);
  const logger = {};
  for (const level of Object.keys(LEVELS)) {
    const on = active.includes(level);
    const stream = level === 'error' || level === 'warn' ? err : out;
    logger[level] = on
      ? (...args) => {
        // "%c" styles the badge where a console understands it; here the
        // formatter drops the style and keeps the text.
        const text = util.format('%c' + level.toUpperCase(), badgeStyle(LEVELS[level]), ' ::', name, ' =>',
          ...args.map((a) => (typeof a === 'string' ? a : util.inspect(a))));
        stream.write(text + '\n');
      }
      : () => {};
  }
  // The configuration report is debug output: the other entries of a shared
  // SKARV are no concern of a normal run.
  logger.debug(`active levels: ${active.join(', ')}`);
  for (const level of unknown) logger.debug(`non-active level was requested: ${level}`);
  return logger;
}

module.exports = { createLogger, activeLevels };
