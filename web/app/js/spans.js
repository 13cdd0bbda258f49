// Text positions and span edits, without the DOM. The server counts text
// positions in Unicode scalar values; the page works in UTF-16 code units.
// Everything that crosses between the two goes through this module.

// Lone surrogates cannot travel as UTF-8: they become U+FFFD, one for one,
// so that UTF-16 lengths stay the same.
export function wellFormed(text) {
  let out = null;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0xd800 || c > 0xdfff) continue;
    const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
    if (c <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
      i++;
      continue;
    }
    if (out === null) out = text.split('');
    out[i] = '\ufffd';
  }
  return out === null ? text : out.join('');
}

// Offsets table of one text: units[k] is the UTF-16 offset of code point k,
// units[count] the text's length.
export class TextIndex {
  constructor(text) {
    this.text = text;
    const units = new Uint32Array(text.length + 1);
    let k = 0;
    for (let i = 0; i < text.length; i++) {
      units[k++] = i;
      const c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        const d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) i++;
      }
    }
    units[k] = text.length;
    this.count = k;
    this.units = units.subarray(0, k + 1);
  }

  // UTF-16 offset of code point `cp` (clamped to the text).
  unit(cp) {
    if (cp <= 0) return 0;
    if (cp >= this.count) return this.text.length;
    return this.units[cp];
  }

  // Code point that starts at or contains UTF-16 offset `u`.
  point(u) {
    let lo = 0;
    let hi = this.count;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.units[mid] <= u) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  slice(start, end) {
    return this.text.slice(this.unit(start), this.unit(end));
  }
}

function overlaps(a, b) {
  return a.start < b.end && b.start < a.end;
}

// Sorted by start, then end.
export function sortSpans(spans) {
  return spans.sort((a, b) => a.start - b.start || a.end - b.end);
}

// A span the user adds wins over every finding it overlaps (the server would
// keep the earlier one) and is marked as the user's.
export function addUserSpan(spans, span) {
  const added = { start: span.start, end: span.end, kind: span.kind, source: 'User' };
  const kept = spans.filter((s) => !overlaps(s, added));
  kept.push(added);
  return sortSpans(kept);
}

// Code-point ranges of every occurrence of `needle` in the indexed text,
// left to right, not overlapping.
export function occurrences(index, needle) {
  const out = [];
  if (!needle) return out;
  let from = 0;
  for (;;) {
    const at = index.text.indexOf(needle, from);
    if (at < 0) break;
    const start = index.point(at);
    const end = index.point(at + needle.length);
    out.push({ start, end });
    from = at + needle.length;
  }
  return out;
}

// Adds `needle` as `kind` wherever it occurs.
export function addEveryOccurrence(index, spans, needle, kind) {
  let out = spans;
  for (const r of occurrences(index, needle)) out = addUserSpan(out, { ...r, kind });
  return out;
}

// The form the server reads back: positions, kind and source only, of the
// spans the user kept.
export function wireSpans(spans) {
  const out = [];
  for (const s of spans) if (!s.dropped) out.push({ start: s.start, end: s.end, kind: s.kind, source: s.source });
  return out;
}

// AI tools that write Markdown escape the brackets of a placeholder
// ("\[人名1\]"); the escapes around a placeholder are dropped before it is
// restored. Nothing else in the text changes.
export function unescapePlaceholders(text) {
  return text.replace(/\\([[【［])([^\s\][【】［］\\]{1,8}?\d{1,6})\\([\]】］])/gu, '$1$2$3');
}

// Placeholders sorted as people read them: by label, then by number, so
// that "[人名2]" comes before "[人名10]".
export function comparePlaceholders(a, b) {
  const ma = /^(.*?)(\d+)(\D*)$/u.exec(a);
  const mb = /^(.*?)(\d+)(\D*)$/u.exec(b);
  if (!ma || !mb || ma[1] !== mb[1]) return a < b ? -1 : a > b ? 1 : 0;
  return Number(ma[2]) - Number(mb[2]) || (a < b ? -1 : a > b ? 1 : 0);
}

// The folder path of a picked file inside the picked folder: the browser
// gives "picked/sub/b.txt"; the server wants "sub". "." and ".." are dropped.
export function relOf(relativePath) {
  if (!relativePath) return '';
  const parts = relativePath.split(/[\\/]/).filter((p) => p !== '' && p !== '.' && p !== '..');
  return parts.slice(1, -1).join('/');
}

// A drawn box as the server takes it: four fractions in 0–1, left ≤ right
// and top ≤ bottom.
export function clampBox(box) {
  const c = box.map((v) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0));
  return [Math.min(c[0], c[2]), Math.min(c[1], c[3]), Math.max(c[0], c[2]), Math.max(c[1], c[3])];
}

// Placeholders that a restore left in the text: "[人名1]", "【手机号2】" and
// the like, for the given labels.
export function unresolvedPlaceholders(text, labels) {
  const found = [];
  const re = /[[【［]\s*([^\s\][【】［］]{1,8}?)\s*(\d{1,6})\s*[\]】］]/gu;
  const known = new Set(labels);
  for (const m of text.matchAll(re)) {
    if (known.has(m[1]) && !found.includes(m[0])) found.push(m[0]);
  }
  return found;
}

// Placeholders whose text in an imported mapping file differs from what the
// session keeps (the session's text wins on the server).
export function mappingConflicts(fileEntries, sessionPairs) {
  const session = new Map(sessionPairs);
  const out = [];
  for (const [placeholder, text] of Object.entries(fileEntries || {})) {
    if (session.has(placeholder) && session.get(placeholder) !== text) {
      out.push({ placeholder, file: text, session: session.get(placeholder) });
    }
  }
  return out;
}

// Splits files into upload requests that stay under `limit` bytes each; a
// file that alone is too large is returned apart.
export function splitUploads(files, limit) {
  const groups = [];
  const tooLarge = [];
  let current = [];
  let size = 0;
  for (const f of files) {
    if (f.size > limit) {
      tooLarge.push(f);
      continue;
    }
    if (current.length && size + f.size > limit) {
      groups.push(current);
      current = [];
      size = 0;
    }
    current.push(f);
    size += f.size;
  }
  if (current.length) groups.push(current);
  return { groups, tooLarge };
}

// The kind of a placeholder from its label: "[人名12]" → "人名".
export function placeholderLabel(placeholder) {
  const m = /^[[【［](.*?)\d+[\]】］]$/u.exec(placeholder);
  return m ? m[1] : null;
}

// The extensions the server opens, by the kinds of its file table (the
// opened_extensions_current test holds the two the same).
export const OPENED_EXTENSIONS = [
  'doc', 'docx', 'docm', 'xls', 'xlsx', 'xlsm', 'ppt', 'pptx', 'pptm',
  'txt', 'csv', 'md', 'pdf', 'jpg', 'jpeg', 'png', 'tif', 'tiff', 'bmp', 'webp',
];

// Why a batch left a file out, by the same rules the server applies.
export function skipReason(name) {
  const last = name.split(/[\\/]/).pop() || '';
  if (last.startsWith('.') || last.startsWith('~$')) return '隐藏文件或临时文件';
  if (name.includes('（脱敏）')) return '文件名带“（脱敏）”，已是脱敏结果';
  const dot = last.lastIndexOf('.');
  const ext = dot > 0 ? last.slice(dot + 1).toLowerCase() : '';
  if (!OPENED_EXTENSIONS.includes(ext)) return ext ? `不支持的文件类型：.${ext}` : '不支持的文件类型';
  return '服务器没有接收这个文件';
}

// Where one of two scrolled views should be when the other is at `pos`:
// anchor i sits at from(i) in the view scrolled and at to(i) in the other
// (both in order down the text); between two anchors, and between the ends
// and the anchors, the distance is shared out in proportion. `fromEnd`,
// `toEnd`: the largest scroll of each view.
export function followScroll(count, from, to, pos, fromEnd, toEnd) {
  let lo = 0;
  let hi = count; // the first anchor below pos
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (from(mid) <= pos) lo = mid + 1;
    else hi = mid;
  }
  const a = lo > 0 ? [from(lo - 1), to(lo - 1)] : [0, 0];
  const b = lo < count ? [from(lo), to(lo)] : [Math.max(fromEnd, a[0]), Math.max(toEnd, a[1])];
  const f = b[0] > a[0] ? (pos - a[0]) / (b[0] - a[0]) : 0;
  return Math.max(0, Math.min(toEnd, a[1] + f * (b[1] - a[1])));
}
