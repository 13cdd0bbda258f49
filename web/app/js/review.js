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

  // The whole view: plain text runs and one mark per span.
  render() {
    const frag = document.createDocumentFragment();
    this.marks.clear();
    let at = 0;
    const text = this.index.text;
    for (const s of this.spans) {
      const a = this.index.unit(s.start);
      const b = this.index.unit(s.end);
      if (a < at) continue;
      if (a > at) frag.append(text.slice(at, a));
      const mark = this.makeMark(s, text.slice(a, b));
      frag.append(mark);
      at = b;
    }
    if (at < text.length) frag.append(text.slice(at));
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

  // Findings grouped by kind, one entry per distinct text.
  renderList() {
    const groups = new Map();
    for (const s of this.spans) {
      const t = this.index.slice(s.start, s.end);
      if (!groups.has(s.kind)) groups.set(s.kind, new Map());
      const g = groups.get(s.kind);
      const entry = g.get(t) || { text: t, count: 0, unsure: false };
      entry.count++;
      entry.unsure = entry.unsure || s.source === 'Unsure';
      g.set(t, entry);
    }
    this.heading.textContent = this.spans.length ? T.findingsCount(this.spans.length) : T.findings;
    const frag = document.createDocumentFragment();
    if (!this.spans.length) frag.append(h('p', { class: 'hint' }, T.noFindings));
    for (const k of KINDS) {
      const g = groups.get(k.name);
      if (!g) continue;
      const ul = h('ul');
      for (const e of g.values()) {
        const key = k.name + '\u0000' + e.text;
        const label = `${e.text}，${k.label}，${e.count} 处${e.unsure ? '，' + T.unsure : ''}`;
        ul.append(
          h('li', null, button([h('span', { class: 'ft' }, e.text), e.count > 1 ? ` ×${e.count}` : '', e.unsure ? h('span', { class: 'tag' }, T.unsure) : null],
            () => this.select(key), { class: 'finding g-' + k.group + (e.unsure ? ' unsure' : ''), 'aria-label': label, 'aria-pressed': String(key === this.selectedKey) })),
        );
      }
      frag.append(h('details', { open: true, class: 'group' }, h('summary', null, `${k.label}（${[...g.values()].reduce((a, e) => a + e.count, 0)}）`), ul));
    }
    this.list.replaceChildren(frag);
    this.renderEditor();
    if (this.onChange) this.onChange();
  }

  select(key) {
    this.selectedKey = key;
    this.renderList();
    this.editor.querySelector('select')?.focus();
  }

  renderEditor() {
    if (!this.selectedKey) {
      this.editor.hidden = true;
      return;
    }
    const [kind, text] = this.selectedKey.split('\u0000');
    const sel = kindSelect(T.changeKind, kind);
    sel.addEventListener('change', () => this.changeKind(kind, text, sel.value));
    this.editor.hidden = false;
    this.editor.replaceChildren(
      h('p', null, T.selected + '：', h('strong', null, text)),
      field(T.changeKind, sel),
      button(T.remove, () => this.remove(kind, text)),
    );
  }

  matching(kind, text) {
    return this.spans.filter((s) => s.kind === kind && this.index.slice(s.start, s.end) === text);
  }

  // Only the marks concerned change; the rest of the view stays.
  changeKind(kind, text, to) {
    for (const s of this.matching(kind, text)) {
      s.kind = to;
      s.source = 'User';
      const mark = this.marks.get(s);
      if (mark) this.styleMark(mark, s);
    }
    this.selectedKey = to + '\u0000' + text;
    this.renderList();
  }

  remove(kind, text) {
    const gone = new Set(this.matching(kind, text));
    for (const s of gone) {
      const mark = this.marks.get(s);
      if (mark) mark.replaceWith(document.createTextNode(mark.textContent));
      this.marks.delete(s);
    }
    this.spans = this.spans.filter((s) => !gone.has(s));
    this.selectedKey = null;
    this.renderList();
    this.view.normalize();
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
