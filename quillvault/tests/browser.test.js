require('node:test')('placeholder', () => {});
