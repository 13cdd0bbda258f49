// The archive the page packs of the batch results it holds: read back by
// unzip (names, contents, checksums), named as the server names its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { storedZip, entryNames, archiveName, crc32, base64Bytes } from '../js/zip.js';

test('entry names take the folder and are made unique as the server makes them', () => {
  assert.deepEqual(entryNames([
    { rel: '', name: '合同（脱敏）.docx' },
    { rel: '', name: '合同（脱敏）.docx' },
    { rel: '', name: '合同（脱敏）.docx' },
    { rel: 'a', name: '合同（脱敏）.docx' },
    { rel: 'b', name: '合同（脱敏）.docx' },
  ]), ['合同（脱敏）.docx', '2-合同（脱敏）.docx', '3-2-合同（脱敏）.docx', 'a/合同（脱敏）.docx', 'b/合同（脱敏）.docx']);
  // The date is the one in UTC+8: 17:00 UTC is already the next day there.
  assert.equal(archiveName(new Date(Date.UTC(2026, 11, 31, 17, 0))), '脱敏结果-20270101.zip');
  assert.equal(archiveName(new Date(Date.UTC(2026, 11, 31, 15, 59))), '脱敏结果-20261231.zip');
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
});

test('the archive is read back whole by unzip, Chinese names and empty files included', async () => {
  const enc = new TextEncoder();
  const files = [
    { name: '甲（脱敏）.txt', bytes: enc.encode('甲：[人名1]，电话[手机号1]。') },
    { name: '报告/乙（脱敏）.txt', bytes: base64Bytes(Buffer.from('乙\n'.repeat(5000)).toString('base64')) },
    { name: '空（脱敏）.txt', bytes: new Uint8Array(0) },
  ];
  const dir = mkdtempSync(path.join(tmpdir(), 'ostrel-zip-'));
  const file = path.join(dir, 'out.zip');
  writeFileSync(file, Buffer.from(await storedZip(files).arrayBuffer()));
  execFileSync('unzip', ['-tq', file]);
  const listed = execFileSync('unzip', ['-Z1', file]).toString('utf8').split('\n').filter(Boolean);
  assert.deepEqual(listed, files.map((f) => f.name));
  for (const f of files) {
    assert.deepEqual(new Uint8Array(execFileSync('unzip', ['-p', file, f.name])), f.bytes, f.name);
  }
});
