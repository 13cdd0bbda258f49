// The review of findings over one text: the highlighted view and the
// findings panel beside it (grouped by kind; change kind, drop or keep each
// place, add). Spans are kept in code points of the exact text they were
// found in. A dropped span stays in the list, struck through, so that it
// can be taken back; only the kept ones are masked. The review owns its
// undo and redo: every change is one step.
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
// entries start closed. HISTORY steps of undo are kept.
const BLOCK = 4096;
const OPEN_ENTRIES = 300;
const OPEN_GROUP = 50;
const HISTORY = 100;

const copySpan = (s) => ({ start: s.start, end: s.end, kind: s.kind, source: s.source, dropped: s.dropped === true });

// Where the spans of `before` are in `after`, for spans whose text the
// edit left alone: those before the first change keep their place, those
// after the last one move with it; spans the edit touched are lost (null).
function editMove(before, after) {
  const a = [...before];
  const b = [...after];
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const shift = b.length - a.length;
  return (s) => {
    if (s.end <= head) return { ...s };
    if (s.start >= a.length - tail) return { ...s, start: s.start + shift, end: s.end + shift };
    return null;
  };
}

// Fresh findings of the edited text with the review's decisions on them:
// a kind changed, a place left unmasked, a name added by hand.
function withDecisions(fresh, carried) {
  let out = fresh.map(copySpan);
  for (const c of carried) {
    const same = out.find((f) => f.start === c.start && f.end === c.end);
    if (same) {
      same.kind = c.kind;
      same.dropped = c.dropped;
      if (c.source === 'User') same.source = 'User';
    } else if (c.source === 'User') {
      out = addUserSpan(out, c);
      out.find((f) => f.start === c.start && f.end === c.end).dropped = c.dropped;
    }
  }
  return sortSpans(out);
}

// Chips of one group and the kind switches are one stop of the Tab key
// each: the arrow keys, Home and End move between them.
function rove(container, active) {
  const stop = container.roveStop;
  if (!active && stop && container.contains(stop)) return;
  const next = active || container.querySelector(':scope > li > button[aria-pressed="true"]') ||
    container.querySelector(':scope > li > button, :scope > button');
  if (stop && stop !== next) stop.tabIndex = -1;
  if (next) next.tabIndex = 0;
  container.roveStop = next;
}

function roveKeys(container) {
  container.addEventListener('keydown', (e) => {
    const from = e.target.closest('button');
    if (!from || e.altKey || e.ctrlKey || e.metaKey) return;
    const items = [...container.querySelectorAll(':scope > li > button, :scope > button')];
    const i = items.indexOf(from);
    if (i < 0) return;
    const to = { ArrowRight: i + 1, ArrowDown: i + 1, ArrowLeft: i - 1, ArrowUp: i - 1, Home: 0, End: items.length - 1 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    const next = items[(to + items.length) % items.length];
    rove(container, next);
    next.focus();
  });
  container.addEventListener('focusin', (e) => {
    const b = e.target.closest('button');
    if (b) rove(container, b);
  });
}

// A review as the tab keeps it ({text, spans, past, future}), checked after
// reading it back: null when it is not one; undo steps that are not whole
// are left out.
export function keptReview(r) {
  const list = (x) => Array.isArray(x) && x.every((s) => s && Number.isInteger(s.start) && Number.isInteger(s.end) && typeof s.kind === 'string');
  const steps = (x) => (Array.isArray(x) ? x.filter((st) => st && list(st.spans)) : []);
  if (!r || typeof r.text !== 'string' || !list(r.spans)) return null;
  return { text: r.text, spans: r.spans, past: steps(r.past), future: steps(r.future) };
}

// Keeps `copy` (a screen's work with its review) under `key` of the tab's
// session storage, or removes it for null. Too large with its undo steps,
// the decisions alone are kept; refused, nothing is, and the work lives as
// long as the page.
export function keepInTab(key, copy) {
  try {
    if (!copy) {
      window.sessionStorage.removeItem(key);
      return;
    }
    try {
      window.sessionStorage.setItem(key, JSON.stringify(copy));
    } catch {
      const review = copy.review && { ...copy.review, past: [], future: [] };
      window.sessionStorage.setItem(key, JSON.stringify({ ...copy, review }));
    }
  } catch {
    try {
      window.sessionStorage.removeItem(key);
    } catch {
      // nothing to remove
    }
  }
}

export class Review {
  constructor({ view, panel, notify, emptyHint }) {
    this.view = view; // the element that shows the text
    this.panel = panel; // the findings panel
    this.notify = notify || (() => {});
    this.emptyHint = emptyHint || T.noFindings;
    this.index = new TextIndex('');
    this.spans = [];
    this.marks = new Map(); // span → mark element
    this.markSpans = new WeakMap(); // mark element → span
    this.selectedKey = null;
    this.place = 0; // the place of the selected entry shown in the view
    this.past = [];
    this.future = [];
    this.buildPanel();
    this.render();
    this.view.addEventListener('click', (e) => {
      const mark = e.target.closest && e.target.closest('mark');
      const span = mark && this.markSpans.get(mark);
      if (span) this.openSpan(span);
    });
  }

  get text() {
    return this.index.text;
  }

  // The spans that are masked.
  get kept() {
    return this.spans.filter((s) => !s.dropped);
  }

  // A new text (as received, never read back from a field): no findings.
  setText(text) {
    this.index = new TextIndex(text);
    this.spans = [];
    this.selectedKey = null;
    this.past = [];
    this.future = [];
    this.render();
  }

  setSpans(spans) {
    this.spans = sortSpans(spans.map(copySpan));
    this.selectedKey = null;
    this.past = [];
    this.future = [];
    this.render();
  }

  // The review as it stands, to be carried over to an edited text.
  keep() {
    return { text: this.text, spans: this.spans.map(copySpan), past: this.past, future: this.future };
  }

  // The fresh findings of an edited text with the decisions of the review
  // `kept` (of the text before the edit) where their text is unchanged.
  // Undo steps are carried over the same way.
  setSpansAfterEdit(spans, kept) {
    if (!kept || !kept.spans.length) {
      this.setSpans(spans);
      return;
    }
    const move = editMove(kept.text, this.text);
    const fresh = sortSpans(spans.map(copySpan));
    const carry = (list) => withDecisions(fresh, list.map(move).filter(Boolean));
    this.spans = carry(kept.spans);
    const snap = (x) => ({ ...x, spans: carry(x.spans) });
    this.past = kept.past.map(snap);
    this.future = kept.future.map(snap);
    this.selectedKey = null;
    this.render();
  }

  // ---- undo and redo --------------------------------------------------------

  snapshot() {
    return { spans: this.spans.map(copySpan), selectedKey: this.selectedKey, place: this.place };
  }

  // Called before every change.
  record() {
    this.past.push(this.snapshot());
    if (this.past.length > HISTORY) this.past.shift();
    this.future = [];
  }

  restoreSnapshot(snap) {
    this.spans = snap.spans;
    this.render();
    if (snap.selectedKey && this.entries.has(snap.selectedKey)) {
      this.selectedKey = snap.selectedKey;
      this.place = snap.place;
      this.markSelected();
      this.renderEditor();
    }
  }

  get canUndo() {
    return this.past.length > 0;
  }

  get canRedo() {
    return this.future.length > 0;
  }

  undo() {
    if (!this.past.length) {
      this.notify(T.nothingToUndo);
      return false;
    }
    this.future.push(this.snapshot());
    this.restoreSnapshot(this.past.pop());
    return true;
  }

  redo() {
    if (!this.future.length) {
      this.notify(T.nothingToRedo);
      return false;
    }
    this.past.push(this.snapshot());
    this.restoreSnapshot(this.future.pop());
    return true;
  }

  changed() {
    if (this.onChange) this.onChange();
  }

  // ---- panel ------------------------------------------------------------------

  buildPanel() {
    this.heading = h('h2', { class: 'panel-title', tabindex: '-1' }, T.findings);
    this.toggle = button(T.collapse, () => this.setCollapsed(!this.panel.classList.contains('collapsed')), {
      class: 'collapse-toggle',
      'aria-expanded': 'true',
    });
    this.dropped = h('p', { class: 'hint', hidden: true });
    this.addInput = h('input', { type: 'text', autocomplete: 'off' });
    this.addKind = kindSelect(T.addKind, 'Custom');
    const addForm = h(
      'form',
      { class: 'add-form', onsubmit: (e) => { e.preventDefault(); this.addTyped(); } },
      field(T.addText, this.addInput),
      field(T.addKind, this.addKind),
      h('div', { class: 'row' }, h('button', { type: 'submit' }, T.add), button(T.addSelection, () => this.addSelection())),
    );
    this.editor = h('div', { class: 'editor', hidden: true, role: 'group', 'aria-label': T.selected });
    this.editor.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.closeEditor();
      }
    });
    // Nothing to add to before there is a text.
    this.addForm = addForm;
    addForm.hidden = true;
    this.switches = h('div', { class: 'switches', role: 'group', 'aria-label': T.kindSwitches });
    roveKeys(this.switches);
    this.list = h('div', { class: 'finding-list' });
    this.body = h('div', { class: 'panel-body' }, this.dropped, addForm, this.editor, this.switches, this.list);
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
    this.markSpans.set(mark, span);
    return mark;
  }

  styleMark(mark, span) {
    const k = kindOf(span.kind);
    mark.className = 'g-' + (k ? k.group : 'other') + (span.source === 'Unsure' ? ' unsure' : '') + (span.dropped ? ' dropped' : '');
    const label = labelOf(span.kind) + (span.source === 'Unsure' ? '·' + T.unsure : '') + (span.dropped ? '·' + T.droppedTag : '');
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
        e = { key, kind: s.kind, text: t, count: 0, live: 0, unsure: false, li: null };
        this.entries.set(key, e);
        this.group(s.kind).items.set(key, e);
      }
      e.count++;
      if (!s.dropped) {
        e.live++;
        this.group(s.kind).count++;
      }
      e.unsure = e.unsure || s.source === 'Unsure';
    }
    const frag = document.createDocumentFragment();
    this.addForm.hidden = !this.text;
    if (!this.spans.length) frag.append(h('p', { class: 'hint' }, this.text ? T.noFindings : this.emptyHint));
    const open = this.entries.size <= OPEN_ENTRIES;
    for (const k of KINDS) {
      const g = this.groups.get(k.name);
      if (!g) continue;
      this.buildGroup(g, open || g.items.size <= OPEN_GROUP);
      frag.append(g.details);
    }
    this.list.replaceChildren(frag);
    this.renderSwitches();
    this.updateHeading();
    if (this.selectedKey && !this.entries.has(this.selectedKey)) this.selectedKey = null;
    this.renderEditor();
    this.changed();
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
    roveKeys(g.ul);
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
    rove(g.ul);
  }

  entryItem(e) {
    const k = kindOf(e.kind);
    // Every count of the panel is of the places that will be masked; the
    // places left unmasked are named beside it.
    const off = e.live === 0;
    const left = e.count - e.live;
    const label = `${e.text}，${k.label}，${T.placesCount(e.live, left)}${e.unsure ? '，' + T.unsure : ''}`;
    e.li = h('li', null, button(
      [h('span', { class: 'ft' }, e.text), e.live > 1 ? ` ×${e.live}` : '',
        left && !off ? h('span', { class: 'tag' }, T.leftCount(left)) : null,
        e.unsure ? h('span', { class: 'tag' }, T.unsure) : null],
      () => this.select(e.key),
      { class: 'finding g-' + k.group + (e.unsure ? ' unsure' : '') + (off ? ' dropped' : ''), 'aria-label': label, 'aria-pressed': String(e.key === this.selectedKey), tabindex: '-1' }));
    return e.li;
  }

  updateSummary(g) {
    g.summary.textContent = `${labelOf(g.kind)}（${g.count}）`;
  }

  updateHeading() {
    const n = this.spans.reduce((a, s) => a + (s.dropped ? 0 : 1), 0);
    this.heading.textContent = this.spans.length ? T.findingsCount(n) : T.findings;
    const left = this.spans.length - n;
    this.dropped.hidden = left === 0;
    this.dropped.textContent = left ? T.leftAlso(left) : '';
  }

  // One switch per kind found in this text: off drops every place of the
  // kind, on keeps them all again.
  renderSwitches() {
    const frag = document.createDocumentFragment();
    for (const k of KINDS) {
      const g = this.groups.get(k.name);
      if (!g) continue;
      let total = 0;
      for (const e of g.items.values()) total += e.count;
      const on = g.count > 0;
      frag.append(button(T.kindSwitch(k.label, g.count), () => this.switchKind(k.name, !on), {
        role: 'switch',
        'aria-checked': String(on),
        class: 'switch g-' + k.group,
        tabindex: '-1',
        title: total > g.count ? T.leftAlso(total - g.count) : undefined,
      }));
    }
    const focused = this.switches.contains(document.activeElement) ? document.activeElement.textContent.replace(/（\d+）$/, '') : null;
    this.switches.replaceChildren(frag);
    this.switches.hidden = !this.groups.size;
    const again = focused && [...this.switches.children].find((b) => b.textContent.replace(/（\d+）$/, '') === focused);
    rove(this.switches, again);
    if (again) again.focus();
  }

  // Re-draws one entry and its group after its places changed.
  refreshEntry(e) {
    e.count = 0;
    e.live = 0;
    for (const s of this.matching(e.kind, e.text)) {
      e.count++;
      if (!s.dropped) e.live++;
    }
    const g = this.groups.get(e.kind);
    if (g) {
      g.count = 0;
      for (const x of g.items.values()) g.count += x.live;
      this.updateSummary(g);
      if (e.li) this.replaceItem(e.li, e);
    }
  }

  // A chip drawn again keeps its group's Tab stop and the focus.
  replaceItem(li, e) {
    const ul = li.parentNode;
    const had = li.contains(document.activeElement);
    const wasStop = ul && ul.roveStop === li.firstChild;
    li.replaceWith(this.entryItem(e));
    if (!ul) return;
    rove(ul, wasStop || had ? e.li.firstChild : null);
    if (had) e.li.firstChild.focus();
  }

  // Takes one entry out of its group (dropping the group when it empties).
  detach(e) {
    const g = this.groups.get(e.kind);
    g.items.delete(e.key);
    g.count -= e.live;
    this.entries.delete(e.key);
    const ul = e.li && e.li.parentNode;
    if (e.li) e.li.remove();
    e.li = null;
    if (ul) rove(ul);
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
      old.live += e.live;
      old.unsure = old.unsure || e.unsure;
      this.group(e.kind).count += e.live;
      if (old.li) this.replaceItem(old.li, old);
      this.updateSummary(this.groups.get(e.kind));
      return;
    }
    this.entries.set(e.key, e);
    let g = this.groups.get(e.kind);
    if (!g) {
      g = this.group(e.kind);
      g.items.set(e.key, e);
      g.count = e.live;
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
    g.count += e.live;
    if (g.built) {
      g.ul.append(this.entryItem(e));
      rove(g.ul);
    }
    this.updateSummary(g);
  }

  // ---- selection and the editor ---------------------------------------------

  markSelected() {
    for (const e of this.entries.values()) {
      if (e.li) e.li.firstChild.setAttribute('aria-pressed', String(e.key === this.selectedKey));
    }
  }

  select(key, place = 0) {
    const before = this.entries.get(this.selectedKey);
    if (before && before.li) before.li.firstChild.setAttribute('aria-pressed', 'false');
    this.selectedKey = key;
    this.place = place;
    const now = this.entries.get(key);
    if (now && now.li) now.li.firstChild.setAttribute('aria-pressed', 'true');
    this.renderEditor();
    this.showPlace();
    this.editor.querySelector('select')?.focus();
  }

  // A click on a highlight opens the editor of its finding at that place.
  openSpan(span) {
    const t = this.index.slice(span.start, span.end);
    const key = span.kind + '\u0000' + t;
    const g = this.groups.get(span.kind);
    if (g && !g.built) {
      g.details.open = true;
      this.fillGroup(g);
    }
    this.select(key, Math.max(0, this.matching(span.kind, t).indexOf(span)));
  }

  closeEditor() {
    const e = this.entries.get(this.selectedKey);
    this.selectedKey = null;
    this.markSelected();
    this.clearCurrent();
    this.renderEditor();
    if (e && e.li) e.li.firstChild.focus();
    else this.heading.focus();
  }

  selectedPlaces() {
    const e = this.selectedKey && this.entries && this.entries.get(this.selectedKey);
    return e ? this.matching(e.kind, e.text) : [];
  }

  clearCurrent() {
    if (this.current) this.current.classList.remove('current');
    this.current = null;
  }

  // Puts the selected place in view and marks it.
  showPlace() {
    this.clearCurrent();
    const places = this.selectedPlaces();
    if (!places.length) return;
    this.place = Math.min(Math.max(0, this.place), places.length - 1);
    const mark = this.marks.get(places[this.place]);
    if (!mark) return;
    mark.classList.add('current');
    this.current = mark;
    const view = this.view;
    if (!view.hidden) {
      const top = mark.offsetTop - view.offsetTop;
      if (top < view.scrollTop || top > view.scrollTop + view.clientHeight - 24) {
        view.scrollTop = Math.max(0, top - view.clientHeight / 3);
      }
      // A view taller than the window (a document's) scrolls the page too.
      const box = mark.getBoundingClientRect();
      if (box.top < 0 || box.bottom > window.innerHeight) mark.scrollIntoView({ block: 'center', inline: 'nearest' });
    }
  }

  step(by) {
    const places = this.selectedPlaces();
    if (!places.length) return;
    this.place = (this.place + by + places.length) % places.length;
    this.renderEditor();
    this.showPlace();
  }

  renderEditor() {
    const e = this.selectedKey && this.entries && this.entries.get(this.selectedKey);
    if (!e) {
      this.editor.hidden = true;
      this.editor.replaceChildren();
      return;
    }
    const focused = this.editor.contains(document.activeElement) ? document.activeElement.dataset.role : null;
    // The editor follows the selected entry, so that a kind change keeps
    // the focus where it is.
    const current = () => this.entries.get(this.selectedKey);
    const sel = kindSelect(T.changeKind, e.kind);
    sel.dataset.role = 'kind';
    sel.addEventListener('change', () => {
      const cur = current();
      if (cur) this.changeKind(cur.kind, cur.text, sel.value);
    });
    const places = this.matching(e.kind, e.text);
    this.place = Math.min(this.place, Math.max(0, places.length - 1));
    const here = places[this.place];
    const all = e.live === 0
      ? button(T.restoreAll, () => { const cur = current(); if (cur) this.keepAll(cur.kind, cur.text); }, { 'data-role': 'all' })
      : button(T.remove, () => { const cur = current(); if (cur) this.remove(cur.kind, cur.text); }, { 'data-role': 'all' });
    const placeBtn = here
      ? button(here.dropped ? T.keepPlace : T.dropPlace, () => this.togglePlace(here), { 'data-role': 'place' })
      : null;
    this.editor.hidden = false;
    this.editor.replaceChildren(
      h('p', null, T.selected + '：', h('strong', null, e.text)),
      field(T.changeKind, sel),
      h('div', { class: 'row places' },
        button(T.prevPlace, () => this.step(-1), { 'data-role': 'prev', disabled: places.length < 2 }),
        h('span', { class: 'place-count', 'aria-live': 'polite' }, T.placeOf(this.place + 1, places.length)),
        button(T.nextPlace, () => this.step(1), { 'data-role': 'next', disabled: places.length < 2 })),
      h('div', { class: 'row' }, placeBtn, all, button(T.closeEditor, () => this.closeEditor(), { 'data-role': 'close' })),
    );
    if (focused) this.editor.querySelector(`[data-role="${focused}"]`)?.focus();
  }

  matching(kind, text) {
    return this.spans.filter((s) => s.kind === kind && this.index.slice(s.start, s.end) === text);
  }

  // ---- changes ------------------------------------------------------------------

  // Only the marks and the one list entry concerned change; the rest of the
  // view stays as it is.
  changeKind(kind, text, to) {
    if (kind === to) return;
    this.record();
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
      const moved = { key: to + '\u0000' + text, kind: to, text, count: e.count, live: e.live, unsure: false, li: null };
      this.attach(moved);
      this.selectedKey = moved.key;
      const now = this.entries.get(moved.key);
      if (now && now.li) now.li.firstChild.setAttribute('aria-pressed', 'true');
    }
    this.renderSwitches();
    this.changed();
  }

  setDropped(spans, dropped) {
    const touched = new Set();
    for (const s of spans) {
      if (s.dropped === dropped) continue;
      s.dropped = dropped;
      const mark = this.marks.get(s);
      if (mark) this.styleMark(mark, s);
      touched.add(s.kind + '\u0000' + this.index.slice(s.start, s.end));
    }
    for (const key of touched) {
      const e = this.entries.get(key);
      if (e) this.refreshEntry(e);
    }
    this.updateHeading();
    this.renderSwitches();
    this.renderEditor();
    if (this.selectedKey) this.showPlace();
    this.changed();
  }

  // Every place of a finding is left unmasked; it stays listed.
  remove(kind, text) {
    this.record();
    this.setDropped(this.matching(kind, text), true);
  }

  keepAll(kind, text) {
    this.record();
    this.setDropped(this.matching(kind, text), false);
  }

  togglePlace(span) {
    this.record();
    this.setDropped([span], !span.dropped);
  }

  switchKind(kind, on) {
    this.record();
    this.setDropped(this.spans.filter((s) => s.kind === kind), !on);
  }

  addTyped() {
    const needle = this.addInput.value;
    if (!needle) {
      this.notify(T.needText);
      return;
    }
    const before = this.spans;
    const snap = this.snapshot();
    const added = addEveryOccurrence(this.index, this.spans, needle, this.addKind.value);
    if (added === before) {
      this.notify(T.notFound);
      return;
    }
    this.past.push(snap);
    this.future = [];
    this.spans = added;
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
    this.record();
    this.spans = addUserSpan(this.spans, { ...r, kind: this.addKind.value });
    this.render();
  }
}
