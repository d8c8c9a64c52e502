// Runs first in the packed executable, with (process, require) from the
// runtime: reads the prelude from the executable file and hands it the
// payload. The packer overwrites the five fields below in the built library;
// each keeps its width (blanks on the right).
'use strict';
(function bootstrap() {
  const fs = require('fs');
  const vm = require('vm');
  const field = (text) => Number.parseInt(text, 10) || 0;
  const PAYLOAD_POSITION = field('//QV_PAYLOAD_POSITION/');
  const PAYLOAD_SIZE = field('//QV_PAYLOAD_SIZE/');
  const PRELUDE_POSITION = field('//QV_PRELUDE_POSITION/');
  const PRELUDE_SIZE = field('//QV_PRELUDE_SIZE/');
  const PRELUDE_CHECKSUM = field('//QV_PRELUDE_SUM/');

  const runCommandLine = () => {
    const main = process.argv[1];
    if (main && main !== '-') require('module').runMain(main);
  };

  const fd = fs.openSync(process.execPath, 'r');
  if (PRELUDE_POSITION === 0) {
    // Nothing is packed: behave as the runtime with its own command line.
    process.argv.splice(1, 1);
    fs.closeSync(fd);
    runCommandLine();
    return;
  }

  const prelude = Buffer.alloc(PRELUDE_SIZE);
  let got = 0;
  try {
    while (got < PRELUDE_SIZE) {
      const n = fs.readSync(fd, prelude, got, PRELUDE_SIZE - got, PRELUDE_POSITION + got);
      if (n === 0) break;
      got += n;
    }
  } catch (e) {
    got = -1;
  }
  if (got !== PRELUDE_SIZE) {
    // What is missing, and where: a truncated download or copy shows as such.
    let size = -1;
    try { size = fs.fstatSync(fd).size; } catch (e) { /* the size stays unknown */ }
    const range = `bytes ${PRELUDE_POSITION} to ${PRELUDE_POSITION + PRELUDE_SIZE}`;
    const why = got < 0 ? `${range} cannot be read`
      : `the prelude lies at ${range}, but the file has ${size < 0 ? 'an unknown number of' : size} bytes`;
    fs.writeSync(2, `Pkg: Error reading from file. ${process.execPath}: ${why}; the executable is truncated or damaged.\n`);
    process.exit(1);
  }
  // The prelude holds the index of every packed item: a damaged one could
  // name the wrong bytes or the wrong file.
  if (process._linkedBinding('quillvault_copy').checksum(prelude) !== PRELUDE_CHECKSUM) {
    fs.writeSync(2, `Pkg: Error reading from file: the prelude of ${process.execPath} is damaged (checksum mismatch).\n`);
    process.exit(1);
  }

  const start = vm.runInThisContext(prelude.toString('utf8'), { filename: 'pkg/prelude/bootstrap.js' });
  const answer = start(process, require, console, fd, PAYLOAD_POSITION, PAYLOAD_SIZE);
  if (answer && answer.undoPatch) {
    fs.closeSync(fd);
    process.argv.splice(1, 1);
    runCommandLine();
  }
})();
