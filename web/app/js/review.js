// The review of findings over one text: the highlighted view and the
// findings panel beside it (grouped by kind; change kind, remove, add).
// Spans are kept in code points of the exact text they were found in.
import { h, clear, button, field } from './dom.js';
import { KINDS, kindOf, labelOf, GROUPS } from './kinds.js';
import { TextIndex, addUserSpan, addEveryOccurrence, sortSpans } from './spans.js';
import { T } from './strings.js';

export function kindSelect(label, value) {
  const sel = h('select', { 'aria-label': label });
  for (const g of GROUPS) {
    const og = h('optgroup', { label: g.name });
    for (const k of KINDS.filter((x) => x.group === g.id)) og.append(h('option', { value: k.name }, k.label));
    sel.append(og);
  }
  sel.value = value || 'Custom';
  return sel;
}

// Blocks of the view hold at least this many UTF-16 units; lists of up to
// OPEN_ENTRIES entries open every group, else groups above OPEN_GROUP
// entries start closed.
const BLOCK = 4096;
const OPEN_ENTRIES = 300;
const OPEN_GROUP = 50;

export class Review {
  constructor({ view, panel, notify }) {
    this.view = view; // the element that shows the text
    this.panel = panel; // the findings panel
    this.notify = notify || (() => {});
    this.index = new TextIndex('');
    this.spans = [];
    this.marks = new Map(); // span → mark element
    this.selectedKey = null;
    this.buildPanel();
  }

  get text() {
    return this.index.text;
  }

  // A new text (as received, never read back from a field): no findings.
  setText(text) {
    this.index = new TextIndex(text);
    this.spans = [];
    this.selectedKey = null;
    this.render();
  }

  setSpans(spans) {
    this.spans = sortSpans(spans.map((s) => ({ start: s.start, end: s.end, kind: s.kind, source: s.source })));
    this.selectedKey = null;
    this.render();
  }

  buildPanel() {
    this.heading = h('h2', { class: 'panel-title' }, T.findings);
    this.toggle = button(T.collapse, () => this.setCollapsed(!this.panel.classList.contains('collapsed')), {
      class: 'collapse-toggle',
      'aria-expanded': 'true',
    });
    this.addInput = h('input', { type: 'text', autocomplete: 'off' });
    this.addKind = kindSelect(T.addKind, 'Custom');
    const addForm = h(
      'form',
      { class: 'add-form', onsubmit: (e) => { e.preventDefault(); this.addTyped(); } },
      field(T.addText, this.addInput),
      field(T.addKind, this.addKind),
      h('div', { class: 'row' }, h('button', { type: 'submit' }, T.add), button(T.addSelection, () => this.addSelection())),
    );
    this.editor = h('div', { class: 'editor', hidden: true });
    this.list = h('div', { class: 'finding-list' });
    this.body = h('div', { class: 'panel-body' }, addForm, this.editor, this.list);
    clear(this.panel).append(h('div', { class: 'panel-head' }, this.heading, this.toggle), this.body);
  }

  setCollapsed(collapsed) {
    this.panel.classList.toggle('collapsed', collapsed);
    this.toggle.textContent = collapsed ? T.expand : T.collapse;
    this.toggle.setAttribute('aria-expanded', String(!collapsed));
  }

  // The whole view: plain text runs and one mark per span, cut into blocks
  // at line ends (outside spans) so that the browser lays out only the
  // blocks in sight.
  render() {
    const frag = document.createDocumentFragment();
    this.marks.clear();
    const text = this.index.text;
    let block = document.createElement('div');
    block.className = 'block';
    let blockStart = 0;
    let at = 0;
    const cut = (upTo) => {
      // Close the block after the last line end before `upTo`.
      const nl = text.lastIndexOf('\n', upTo - 1);
      if (nl < at || nl + 1 - blockStart < BLOCK) return;
      block.append(text.slice(at, nl + 1));
      frag.append(block);
      block = document.createElement('div');
      block.className = 'block';
      at = nl + 1;
      blockStart = at;
    };
    for (const s of this.spans) {
      const a = this.index.unit(s.start);
      const b = this.index.unit(s.end);
      if (a < at) continue;
      cut(a);
      if (a > at) block.append(text.slice(at, a));
      block.append(this.makeMark(s, text.slice(a, b)));
      at = b;
    }
    cut(text.length);
    if (at < text.length) block.append(text.slice(at));
    frag.append(block);
    this.view.replaceChildren(frag);
    this.renderList();
  }

  makeMark(span, text) {
    const mark = document.createElement('mark');
    mark.textContent = text;
    this.styleMark(mark, span);
    this.marks.set(span, mark);
    return mark;
  }

  styleMark(mark, span) {
    const k = kindOf(span.kind);
    mark.className = 'g-' + (k ? k.group : 'other') + (span.source === 'Unsure' ? ' unsure' : '');
    const label = labelOf(span.kind) + (span.source === 'Unsure' ? '·' + T.unsure : '');
    mark.dataset.label = label;
    mark.title = label;
  }

  // Findings grouped by kind, one entry per distinct text. Large groups
  // start closed and build their entries when opened.
  renderList() {
    this.entries = new Map();
    this.groups = new Map();
    for (const s of this.spans) {
      const t = this.index.slice(s.start, s.end);
      const key = s.kind + '\u0000' + t;
      let e = this.entries.get(key);
      if (!e) {
        e = { key, kind: s.kind, text: t, count: 0, unsure: false, li: null };
        this.entries.set(key, e);
        this.group(s.kind).items.set(key, e);
      }
      e.count++;
      e.unsure = e.unsure || s.source === 'Unsure';
      this.group(s.kind).count++;
    }
    const frag = document.createDocumentFragment();
    if (!this.spans.length) frag.append(h('p', { class: 'hint' }, T.noFindings));
    const open = this.entries.size <= OPEN_ENTRIES;
    for (const k of KINDS) {
      const g = this.groups.get(k.name);
      if (!g) continue;
      this.buildGroup(g, open || g.items.size <= OPEN_GROUP);
      frag.append(g.details);
    }
    this.list.replaceChildren(frag);
    this.updateHeading();
    this.renderEditor();
    if (this.onChange) this.onChange();
  }

  group(kind) {
    let g = this.groups.get(kind);
    if (!g) {
      g = { kind, items: new Map(), count: 0, details: null, summary: null, ul: null, built: false };
      this.groups.set(kind, g);
    }
    return g;
  }

  buildGroup(g, open) {
    g.summary = h('summary');
    g.ul = h('ul');
    g.details = h('details', { class: 'group' }, g.summary, g.ul);
    g.details.addEventListener('toggle', () => {
      if (g.details.open && !g.built) this.fillGroup(g);
    });
    this.updateSummary(g);
    if (open) {
      this.fillGroup(g);
      g.details.open = true;
    }
  }

  fillGroup(g) {
    g.built = true;
    const frag = document.createDocumentFragment();
    for (const e of g.items.values()) frag.append(this.entryItem(e));
    g.ul.replaceChildren(frag);
  }

  entryItem(e) {
    const k = kindOf(e.kind);
    const label = `${e.text}，${k.label}，${e.count} 处${e.unsure ? '，' + T.unsure : ''}`;
    e.li = h('li', null, button(
      [h('span', { class: 'ft' }, e.text), e.count > 1 ? ` ×${e.count}` : '', e.unsure ? h('span', { class: 'tag' }, T.unsure) : null],
      () => this.select(e.key),
      { class: 'finding g-' + k.group + (e.unsure ? ' unsure' : ''), 'aria-label': label, 'aria-pressed': String(e.key === this.selectedKey) }));
    return e.li;
  }

  updateSummary(g) {
    g.summary.textContent = `${labelOf(g.kind)}（${g.count}）`;
  }

  updateHeading() {
    this.heading.textContent = this.spans.length ? T.findingsCount(this.spans.length) : T.findings;
  }

  // Takes one entry out of its group (dropping the group when it empties).
  detach(e) {
    const g = this.groups.get(e.kind);
    g.items.delete(e.key);
    g.count -= e.count;
    this.entries.delete(e.key);
    if (e.li) e.li.remove();
    e.li = null;
    if (!g.items.size) {
      g.details.remove();
      this.groups.delete(e.kind);
    } else {
      this.updateSummary(g);
    }
  }

  // Puts one entry into the group of its kind, in the kinds' order.
  attach(e) {
    const old = this.entries.get(e.key);
    if (old) {
      old.count += e.count;
      old.unsure = old.unsure || e.unsure;
      this.group(e.kind).count += e.count;
      if (old.li) old.li.replaceWith(this.entryItem(old));
      this.updateSummary(this.groups.get(e.kind));
      return;
    }
    this.entries.set(e.key, e);
    let g = this.groups.get(e.kind);
    if (!g) {
      g = this.group(e.kind);
      g.items.set(e.key, e);
      g.count = e.count;
      this.buildGroup(g, true);
      const order = KINDS.findIndex((k) => k.name === e.kind);
      const next = [...this.groups.values()]
        .filter((x) => x !== g && x.details && KINDS.findIndex((k) => k.name === x.kind) > order)
        .sort((a, b) => KINDS.findIndex((k) => k.name === a.kind) - KINDS.findIndex((k) => k.name === b.kind))[0];
      this.list.querySelector(':scope > p.hint')?.remove();
      this.list.insertBefore(g.details, next ? next.details : null);
      return;
    }
    g.items.set(e.key, e);
    g.count += e.count;
    if (g.built) g.ul.append(this.entryItem(e));
    this.updateSummary(g);
  }

  select(key) {
    const before = this.entries.get(this.selectedKey);
    if (before && before.li) before.li.firstChild.setAttribute('aria-pressed', 'false');
    this.selectedKey = key;
    const now = this.entries.get(key);
    if (now && now.li) now.li.firstChild.setAttribute('aria-pressed', 'true');
    this.renderEditor();
    this.editor.querySelector('select')?.focus();
  }

  renderEditor() {
    const e = this.selectedKey && this.entries && this.entries.get(this.selectedKey);
    if (!e) {
      this.editor.hidden = true;
      return;
    }
    // The editor follows the selected entry, so that a kind change keeps
    // the focus where it is.
    const current = () => this.entries.get(this.selectedKey);
    const sel = kindSelect(T.changeKind, e.kind);
    sel.addEventListener('change', () => {
      const cur = current();
      if (cur) this.changeKind(cur.kind, cur.text, sel.value);
    });
    this.editor.hidden = false;
    this.editor.replaceChildren(
      h('p', null, T.selected + '：', h('strong', null, e.text)),
      field(T.changeKind, sel),
      button(T.remove, () => {
        const cur = current();
        if (cur) this.remove(cur.kind, cur.text);
      }),
    );
  }

  matching(kind, text) {
    return this.spans.filter((s) => s.kind === kind && this.index.slice(s.start, s.end) === text);
  }

  // Only the marks and the one list entry concerned change; the rest of the
  // view stays as it is.
  changeKind(kind, text, to) {
    if (kind === to) return;
    const spans = this.matching(kind, text);
    for (const s of spans) {
      s.kind = to;
      s.source = 'User';
      const mark = this.marks.get(s);
      if (mark) this.styleMark(mark, s);
    }
    const e = this.entries.get(kind + '\u0000' + text);
    if (e) {
      this.detach(e);
      const moved = { key: to + '\u0000' + text, kind: to, text, count: e.count, unsure: false, li: null };
      this.attach(moved);
      this.selectedKey = moved.key;
      const now = this.entries.get(moved.key);
      if (now && now.li) now.li.firstChild.setAttribute('aria-pressed', 'true');
    }
    if (this.onChange) this.onChange();
  }

  remove(kind, text) {
    const gone = new Set(this.matching(kind, text));
    for (const s of gone) {
      const mark = this.marks.get(s);
      if (mark) mark.replaceWith(document.createTextNode(mark.textContent));
      this.marks.delete(s);
    }
    this.spans = this.spans.filter((s) => !gone.has(s));
    const e = this.entries.get(kind + '\u0000' + text);
    if (e) this.detach(e);
    if (!this.spans.length) this.list.replaceChildren(h('p', { class: 'hint' }, T.noFindings));
    this.selectedKey = null;
    this.updateHeading();
    this.renderEditor();
    if (this.onChange) this.onChange();
  }

  addTyped() {
    const needle = this.addInput.value;
    if (!needle) {
      this.notify(T.needText);
      return;
    }
    const before = this.spans;
    this.spans = addEveryOccurrence(this.index, this.spans, needle, this.addKind.value);
    if (this.spans === before) {
      this.notify(T.notFound);
      return;
    }
    this.addInput.value = '';
    this.render();
  }

  // The selection inside the view, as code points of the text.
  selectionRange() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
    const r = sel.getRangeAt(0);
    if (!this.view.contains(r.startContainer) || !this.view.contains(r.endContainer)) return null;
    const before = document.createRange();
    before.selectNodeContents(this.view);
    before.setEnd(r.startContainer, r.startOffset);
    const a = before.toString().length;
    const b = a + r.toString().length;
    const start = this.index.point(a);
    const end = this.index.point(b);
    return end > start ? { start, end } : null;
  }

  addSelection() {
    const r = this.selectionRange();
    if (!r) {
      this.notify(T.noSelection);
      return;
    }
    this.spans = addUserSpan(this.spans, { ...r, kind: this.addKind.value });
    this.render();
  }
}
