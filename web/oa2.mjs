// The reader for Node's ES modules: `import { createOa2 } from './oa2.mjs'`.
// oa2.js is a classic script (the page loads it from file:// too), so it
// is loaded here as a CommonJS module.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

export const createOa2 = require('./oa2.js');
export default createOa2;
