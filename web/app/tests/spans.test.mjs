// The page's logic without the DOM: code-point offsets, span edits, folder
// paths, boxes, leftover placeholders, mapping comparison, upload splits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  wellFormed, TextIndex, addUserSpan, occurrences, addEveryOccurrence, relOf, clampBox,
  unresolvedPlaceholders, mappingConflicts, splitUploads, placeholderLabel, wireSpans,
  unescapePlaceholders, comparePlaceholders, skipReason,
} from '../js/spans.js';
import { KINDS, KIND_NAMES, applyScheme, labelOf } from '../js/kinds.js';

test('code points and UTF-16 offsets convert both ways around astral characters', () => {
  const text = 'a😀张𠮷b';
  const index = new TextIndex(text);
  assert.equal(index.count, 5);
  const table = [
    // [code point, UTF-16 offset]
    [0, 0], [1, 1], [2, 3], [3, 4], [4, 6], [5, 7],
  ];
  for (const [cp, unit] of table) {
    assert.equal(index.unit(cp), unit, `unit(${cp})`);
    assert.equal(index.point(unit), cp, `point(${unit})`);
  }
  // An offset inside a surrogate pair belongs to its character.
  assert.equal(index.point(2), 1);
  assert.equal(index.slice(3, 4), '𠮷');
  assert.equal(index.unit(99), text.length);
});

test('lone surrogates become U+FFFD and keep the length; pairs stay', () => {
  const cases = [
    ['ok', 'ok'],
    ['a\ud800b', 'a\ufffdb'],
    ['a\udc00', 'a\ufffd'],
    ['\udc00\ud800', '\ufffd\ufffd'],
    ['𠮷\ud83d', '𠮷\ufffd'],
    ['😀', '😀'],
  ];
  for (const [input, want] of cases) {
    assert.equal(wellFormed(input), want);
    assert.equal(wellFormed(input).length, input.length);
  }
  assert.equal(new TextIndex(wellFormed('x\ud800y')).count, 3);
});

test('a span the user adds replaces the findings it overlaps and is the user\'s', () => {
  const spans = [
    { start: 0, end: 2, kind: 'Person', source: 'Rule' },
    { start: 5, end: 9, kind: 'Phone', source: 'Rule' },
    { start: 12, end: 14, kind: 'Org', source: 'Ner' },
  ];
  const out = addUserSpan(spans, { start: 1, end: 6, kind: 'Custom' });
  assert.deepEqual(out, [
    { start: 1, end: 6, kind: 'Custom', source: 'User' },
    { start: 12, end: 14, kind: 'Org', source: 'Ner' },
  ]);
  // Touching spans do not overlap.
  assert.equal(addUserSpan(spans, { start: 2, end: 5, kind: 'Custom' }).length, 4);
  assert.deepEqual(wireSpans([{ start: 1, end: 2, kind: 'Person', source: 'Rule', label: '人名', text: 'x' }]),
    [{ start: 1, end: 2, kind: 'Person', source: 'Rule' }]);
});

test('typed text is added at every occurrence, in code points', () => {
  const text = '😀青松计划，又是青松计划';
  const index = new TextIndex(text);
  assert.deepEqual(occurrences(index, '青松计划'), [{ start: 1, end: 5 }, { start: 8, end: 12 }]);
  assert.deepEqual(occurrences(index, ''), []);
  assert.deepEqual(occurrences(new TextIndex('aaaa'), 'aa'), [{ start: 0, end: 2 }, { start: 2, end: 4 }]);
  const spans = addEveryOccurrence(index, [{ start: 2, end: 4, kind: 'Person', source: 'Ner' }], '青松计划', 'Custom');
  assert.deepEqual(spans.map((s) => [s.start, s.end, s.kind, s.source]), [[1, 5, 'Custom', 'User'], [8, 12, 'Custom', 'User']]);
});

test('a folder file\'s rel is its path inside the picked folder', () => {
  const cases = [
    ['picked/a.txt', ''],
    ['picked/sub/b.txt', 'sub'],
    ['picked/sub/deeper/c.txt', 'sub/deeper'],
    ['picked/./sub/../d.txt', 'sub'],
    ['a.txt', ''],
    ['', ''],
    ['picked\\win\\e.txt', 'win'],
  ];
  for (const [path, want] of cases) assert.equal(relOf(path), want, path);
});

test('drawn boxes are clamped to the page and ordered', () => {
  assert.deepEqual(clampBox([0.8, 0.9, 0.2, 0.1]), [0.2, 0.1, 0.8, 0.9]);
  assert.deepEqual(clampBox([-0.5, 0.2, 1.5, 0.4]), [0, 0.2, 1, 0.4]);
  assert.deepEqual(clampBox([NaN, 0, Infinity, 1]), [0, 0, 0, 1]);
});

test('placeholders left after a restore are listed once, in their written form', () => {
  const labels = KINDS.map((k) => k.label);
  assert.deepEqual(unresolvedPlaceholders('回复：[人名1]已确认，【手机号2】和[人名1]，[不存在3]，[1]', labels), ['[人名1]', '【手机号2】']);
  assert.deepEqual(unresolvedPlaceholders('回复：张三已确认。', labels), []);
});

test('an imported table lists the placeholders whose text differs from the session', () => {
  const out = mappingConflicts({ '[人名1]': '李四', '[人名2]': '王五', '[手机号1]': '138' }, [['[人名1]', '张三'], ['[手机号1]', '138']]);
  assert.deepEqual(out, [{ placeholder: '[人名1]', file: '李四', session: '张三' }]);
  assert.deepEqual(mappingConflicts(undefined, []), []);
  assert.equal(placeholderLabel('[人名12]'), '人名');
  assert.equal(placeholderLabel('【手机号1】'), '手机号');
  assert.equal(placeholderLabel('张三'), null);
});

test('uploads are split below the request limit; a file too large alone is set apart', () => {
  const f = (name, size) => ({ name, size });
  const { groups, tooLarge } = splitUploads([f('a', 60), f('b', 50), f('c', 120), f('d', 10), f('e', 100)], 100);
  assert.deepEqual(groups.map((g) => g.map((x) => x.name)), [['a'], ['b', 'd'], ['e']]);
  assert.deepEqual(tooLarge.map((x) => x.name), ['c']);
});

test('the kind table holds the 44 kinds in order with unique labels; schemes switch kinds', () => {
  assert.equal(KINDS.length, 44);
  assert.equal(KIND_NAMES[0], 'Person');
  assert.equal(KIND_NAMES[43], 'Custom');
  assert.equal(new Set(KINDS.map((k) => k.label)).size, 44);
  assert.equal(labelOf('Phone'), '手机号');
  const s = applyScheme({ style: 'Placeholder', scheme: 'general', disabled_kinds: [], known_kinds: [] },
    { id: 'mine', kinds: ['Person', 'Phone', 'NoSuchKind'], style: 'Stars' });
  assert.equal(s.disabled_kinds.length, 42);
  assert.ok(!s.disabled_kinds.includes('Person'));
  assert.equal(s.style, 'Stars');
  assert.equal(s.scheme, 'mine');
  assert.equal(s.known_kinds.length, 44);
});

test('escaped placeholders from Markdown answers are unescaped, nothing else', () => {
  const cases = [
    ['\\[人名1\\]应于十日内联系\\[手机号12\\]', '[人名1]应于十日内联系[手机号12]'],
    ['\\【人名1\\】', '【人名1】'],
    ['\\[not a placeholder\\]', '\\[not a placeholder\\]'],
    ['a \\[x\\] b', 'a \\[x\\] b'],
    ['[人名1] stays', '[人名1] stays'],
  ];
  for (const [input, want] of cases) assert.equal(unescapePlaceholders(input), want, input);
});

test('placeholders sort by label, then by number', () => {
  const sorted = ['[人名10]', '[地址1]', '[人名2]', '[人名1]'].sort(comparePlaceholders);
  assert.deepEqual(sorted.slice(0, 3), ['[人名1]', '[人名2]', '[人名10]']);
});

test('only kept spans go to the server', () => {
  const spans = [
    { start: 0, end: 2, kind: 'Person', source: 'Rule', dropped: false },
    { start: 3, end: 5, kind: 'Person', source: 'Rule', dropped: true },
  ];
  assert.deepEqual(wireSpans(spans), [{ start: 0, end: 2, kind: 'Person', source: 'Rule' }]);
});

test('a skipped batch file gets the reason the server had', () => {
  const cases = [
    ['.hidden.docx', '隐藏文件或临时文件'],
    ['sub/~$lock.docx', '隐藏文件或临时文件'],
    ['合同（脱敏）.docx', '文件名带“（脱敏）”，已是脱敏结果'],
    ['a.exe', '不支持的文件类型：.exe'],
    ['README', '不支持的文件类型'],
    ['a.DOCX', '服务器没有接收这个文件'],
  ];
  for (const [name, want] of cases) assert.equal(skipReason(name), want, name);
});

test('two views scroll together: anchors meet, the distance between them is shared out', async () => {
  const { followScroll } = await import('../js/spans.js');
  // The masked view's anchors are higher up (placeholders are shorter).
  const left = [100, 400, 1000];
  const right = [80, 300, 600];
  const follow = (pos) => followScroll(3, (i) => left[i], (i) => right[i], pos, 2000, 900);
  const table = [
    [0, 0], [50, 40], [100, 80], [250, 190], [400, 300], [700, 450], [1000, 600],
    [1500, 750], [2000, 900], [2600, 900],
  ];
  for (const [pos, want] of table) assert.equal(follow(pos), want, `at ${pos}`);
  // Backwards through the same anchors gives the positions back.
  const back = (pos) => followScroll(3, (i) => right[i], (i) => left[i], pos, 900, 2000);
  for (const [pos, want] of table.slice(0, -1)) assert.equal(back(want), pos, `back from ${want}`);
  // No anchors: in proportion over the whole length; a view that does not
  // scroll stays at its top.
  assert.equal(followScroll(0, null, null, 500, 1000, 300), 150);
  assert.equal(followScroll(0, null, null, 500, 0, 0), 0);
  assert.equal(followScroll(0, null, null, 0, 0, 300), 0);
});
