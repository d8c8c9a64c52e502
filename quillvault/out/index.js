'use strict';
// The font service's entry point. The copy of the font library starts before
// the server and its libraries load: in the packed executable the server is
// a script of its own (service.js), so the copy is under way, on the start-up
// library's threads, while that script compiles and loads.

const { extractFonts } = require('./extract');

const extracting = require.main === module ? extractFonts() : null;
const service = require('./service');

module.exports = service;

if (require.main === module) service.main(extracting);
