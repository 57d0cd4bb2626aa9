// SPDX-License-Identifier: Apache-2.0
// createOa2(): the reader's JavaScript API, the same in the page and in
// Node. Appended after the module's factory (createOa2Module) in oa2.js.
var createOa2 = (function (createModule) {
  'use strict';

  // The browser's crypto.subtle, or Node's, where there is one. A page
  // served over plain HTTP from another machine has none.
  function subtleCrypto() {
    if (typeof globalThis.crypto === 'object' && globalThis.crypto.subtle) return globalThis.crypto.subtle;
    if (typeof process === 'object' && process.versions && process.versions.node && typeof require === 'function')
      return require('crypto').webcrypto.subtle;
    return null;
  }

  async function sha256(bytes) {
    const subtle = subtleCrypto();
    if (!subtle) return null;
    const digest = new Uint8Array(await subtle.digest('SHA-256', bytes));
    return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  function checkBytes(bytes) {
    if (!(bytes instanceof Uint8Array)) throw new TypeError('oa2: the document must be a Uint8Array');
    return bytes;
  }

  function nameOf(options) {
    return options && typeof options.name === 'string' ? options.name : 'document';
  }

  // The name as the tool writes it in a line: control characters as \xHH,
  // a backslash doubled (the module does the same for the words).
  function printable(text) {
    return text.replace(/[\x00-\x1f\x7f\\]/g, (c) =>
      c === '\\' ? '\\\\' : '\\x' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
  }

  // The tool's line for a document it cannot read, as the Error's message;
  // reason is the short name ("damaged", "not-oasys", ...), text the reason
  // in a few words for a person ("not an OASYS document").
  function failure(name, answer) {
    const error = new Error('oa2: ' + printable(name) + ': ' + answer.words);
    error.reason = answer.reason;
    error.text = answer.text;
    return error;
  }

  const decoder = new TextDecoder();

  return async function createOa2(moduleOptions) {
    const module = await createModule(moduleOptions || {});

    // Calls run(address, size) with the bytes copied into a block of the
    // module's memory; the answer's output, a view of that memory, is
    // decoded before anything else runs there.
    function call(bytes, run) {
      checkBytes(bytes);
      const address = module._malloc(Math.max(bytes.length, 1));
      if (!address) throw new RangeError('oa2: no memory for a document of ' + bytes.length + ' bytes');
      try {
        module.HEAPU8.set(bytes, address);
        const answer = run(address, bytes.length);
        if (answer.output !== undefined) answer.output = decoder.decode(answer.output);
        return answer;
      } finally {
        module._free(address);
        module.release();
      }
    }

    function convert(format, bytes, options) {
      const name = nameOf(options);
      const answer = call(bytes, (address, size) => module.convert(address, size, format, name));
      if (answer.reason !== undefined) throw failure(name, answer);
      return answer.output;
    }

    return {
      text: (bytes, options) => convert('text', bytes, options),
      html: (bytes, options) => convert('html', bytes, options),
      json: (bytes, options) => convert('json', bytes, options),
      // `oa2 info --json` as an object. A damaged document is described as
      // far as it is intact, with damage and complete: false; one that
      // cannot be read at all throws.
      async info(bytes, options) {
        const name = nameOf(options);
        const answer = call(bytes, (address, size) => module.info(address, size, name));
        if (answer.output === undefined) throw failure(name, answer);
        const info = JSON.parse(answer.output);
        info.sha256 = await sha256(bytes);
        if (answer.reason !== undefined) info.failure = failure(name, answer).message;
        return info;
      },
    };
  };
})(createOa2Module);

if (typeof module === 'object' && module.exports) module.exports = createOa2;
