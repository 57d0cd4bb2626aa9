// SPDX-License-Identifier: Apache-2.0
// The JavaScript API in Node against the native tool: for every document
// named, text, html and json equal `oa2 text|html|json FILE` byte for byte,
// and info equals `oa2 info --json FILE` (its SHA-256 from Node's crypto);
// a document the tool cannot read throws the tool's reason line.
//
// Usage: node node_test.mjs DIST OA2_TOOL DOCUMENT...
// Besides the documents named, files the tool refuses, made from the first
// of them and from the largest compound one when named: bytes that are no
// OASYS document, documents cut short, and a compound document whose
// stream's sector chain breaks, which info describes through the compound
// library's salvage table and chain check; and control characters in a
// name and in a document's words, which the line escapes as the tool does.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { isDeepStrictEqual } from 'node:util';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [dist, tool, ...documents] = process.argv.slice(2);
if (!tool || documents.length === 0) {
  console.error('usage: node node_test.mjs DIST OA2_TOOL DOCUMENT...');
  process.exit(2);
}
const { createOa2 } = await import(pathToFileURL(path.resolve(dist, 'oa2.mjs')).href);
const oa2 = await createOa2();

const failures = [];
function fail(what) {
  failures.push(what);
}

function runTool(args) {
  const ran = spawnSync(tool, args, { maxBuffer: 1 << 30 });
  if (ran.error) throw ran.error;
  return ran;
}

// The Error the API throws for a document the tool refuses: its message is
// the tool's line, which may go on to say what became of the output.
function checkRefusal(label, thrown, toolLine) {
  if (!(thrown instanceof Error)) return fail(`${label}: did not throw an Error`);
  if (toolLine !== thrown.message && !toolLine.startsWith(thrown.message + '; '))
    fail(`${label}: threw ${JSON.stringify(thrown.message)}, the tool says ${JSON.stringify(toolLine)}`);
  if (!toolLine.startsWith('oa2: ') || !toolLine.includes(`: ${thrown.reason}: `))
    fail(`${label}: reason ${thrown.reason} is not the tool's`);
}

function checkFormat(format, bytes, file) {
  const label = `${format} ${file}`;
  const ran = runTool([format, file]);
  let output;
  let thrown;
  try {
    output = oa2[format](bytes, { name: file });
  } catch (error) {
    thrown = error;
  }
  if (ran.status === 0 && refusedFiles.has(file)) fail(`${label}: the tool reads it`);
  if (ran.status === 0) {
    if (thrown) return fail(`${label}: threw ${thrown.message}`);
    if (!Buffer.from(output, 'utf8').equals(ran.stdout)) fail(`${label}: differs from the tool's output`);
  } else {
    checkRefusal(label, thrown, ran.stderr.toString('utf8').trim());
  }
}

async function checkInfo(bytes, file) {
  const label = `info ${file}`;
  const ran = runTool(['info', '--json', file]);
  let info;
  let thrown;
  try {
    info = await oa2.info(bytes, { name: file });
  } catch (error) {
    thrown = error;
  }
  if (ran.stdout.length === 0) return checkRefusal(label, thrown, ran.stderr.toString('utf8').trim());
  if (thrown) return fail(`${label}: threw ${thrown.message}`);
  const expected = JSON.parse(ran.stdout.toString('utf8'));
  const { failure, ...described } = info;
  if (!isDeepStrictEqual(described, expected)) fail(`${label}: differs from the tool's description`);
  if ((ran.status !== 0) !== (failure !== undefined)) fail(`${label}: failure ${failure} for exit status ${ran.status}`);
}

const folder = mkdtempSync(path.join(tmpdir(), 'oa2-web-'));
const first = readFileSync(documents[0]);
const compound = documents
  .filter((file) => file.includes('compound'))
  .map((file) => readFileSync(file))
  .sort((a, b) => b.length - a.length)[0];

// The compound file with the first link of its allocation table that
// leads on to another sector pointed far past its end.
function brokenChain(file) {
  const bytes = Buffer.from(file);
  const sectorSize = 1 << bytes.readUInt16LE(0x1e);
  const table = (bytes.readUInt32LE(0x4c) + 1) * sectorSize;
  for (let entry = table; entry < table + sectorSize; entry += 4)
    if (bytes.readUInt32LE(entry) < 0xfffffffa) {
      bytes.writeUInt32LE(0x00ffffff, entry);
      break;
    }
  return bytes;
}

// The compound file whose stream list names its first stream with a
// control character, which the line shows as the tool does, escaped.
function controlInName(file) {
  const bytes = Buffer.from(file);
  const key = bytes.indexOf('StreamName=');
  if (key >= 0) bytes[key + 'StreamName='.length] = 0x01;
  return bytes;
}

const refusedFiles = new Set();
const refused = [
  ['not-oasys.oa2', Buffer.from('plain text, not a document\n')],
  ['empty.oa2', Buffer.alloc(0)],
  ['one-byte.oa2', first.subarray(0, 1)],
  ['cut.oa2', first.subarray(0, Math.floor(first.length * 0.8))],
  ['a name\r\nwith\tcontrols\\.oa2', Buffer.from('plain text\n')],
  ...(compound
    ? [
        ['cut-compound.oa2', compound.subarray(0, 5000)],
        ['broken-chain.oa2', brokenChain(compound)],
        ['control-in-name.oa2', controlInName(compound)],
      ]
    : []),
];
for (const [name, bytes] of refused) {
  const file = path.join(folder, name);
  writeFileSync(file, bytes);
  documents.push(file);
  refusedFiles.add(file);
}

for (const file of documents) {
  try {
    const bytes = new Uint8Array(readFileSync(file));
    for (const format of ['text', 'html', 'json']) checkFormat(format, bytes, file);
    await checkInfo(bytes, file);
  } catch (error) {
    fail(`${file}: ${error}`);
  }
}

try {
  oa2.text('not bytes');
  fail('text of a string did not throw');
} catch (error) {
  if (!(error instanceof TypeError)) fail(`text of a string threw ${error}`);
}

rmSync(folder, { recursive: true });
for (const failure of failures) console.log('FAIL ' + failure);
console.log(`${documents.length} documents through the API, ${failures.length} failures`);
process.exit(failures.length ? 1 : 0);
