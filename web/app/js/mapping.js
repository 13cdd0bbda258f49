// The mapping table: filter, edit one replacement, save, import, clear.
import { h, button, field, ask, pickFiles, notice } from './dom.js';
import { T } from './strings.js';
import { kindByLabel } from './kinds.js';
import { placeholderLabel, mappingConflicts, comparePlaceholders } from './spans.js';

export function buildMappingScreen(panel, app) {
  let pairs = [];
  let editing = null;
  const filter = h('input', { type: 'search', autocomplete: 'off' });
  const tbody = h('tbody');
  const empty = h('p', { class: 'hint' }, T.emptyMapping);
  const note = notice();

  async function load() {
    try {
      pairs = (await app.cmd('mapping')).sort((a, b) => comparePlaceholders(a[0], b[0]));
      draw();
    } catch (e) {
      note.fail(e);
    }
  }

  // A user's replacement is kept in the table under its own text; it is
  // shown as the 替换为 of the placeholder row of the same original, not
  // as a row of its own.
  function rowsOf(all) {
    const placeholders = all.filter(([p]) => placeholderLabel(p) !== null);
    const edited = new Map(all.filter(([p]) => placeholderLabel(p) === null).map(([p, t]) => [t, p]));
    return placeholders.map(([p, t]) => [p, t, edited.get(t) || '']);
  }

  function draw() {
    const q = filter.value.trim();
    const rows = rowsOf(pairs);
    const shown = q ? rows.filter(([p, t, r]) => p.includes(q) || t.includes(q) || r.includes(q)) : rows;
    empty.hidden = pairs.length > 0;
    tbody.replaceChildren(...shown.map(([placeholder, original, replacement]) => {
      const cells = [h('td', null, placeholder), h('td', null, original)];
      if (editing === placeholder) {
        const input = h('input', { type: 'text', 'aria-label': T.replacement + ' ' + placeholder });
        input.value = replacement || placeholder;
        // The placeholder itself, or nothing, takes the user's edit back.
        const saveBtn = button(T.save, () => setReplacement(placeholder, original, input.value.trim() === placeholder ? '' : input.value));
        input.addEventListener('keydown', (e) => {
          if (e.key === 'Enter') saveBtn.click();
          if (e.key === 'Escape') { editing = null; draw(); }
        });
        cells.push(h('td', null, input, saveBtn));
        queueMicrotask(() => input.focus());
      } else {
        cells.push(h('td', null, h('span', { class: 'replacement' }, replacement || placeholder), ' ',
          button(T.edit, () => { editing = placeholder; draw(); }, { 'aria-label': T.edit + ' ' + placeholder, disabled: editing !== null })));
      }
      return h('tr', null, ...cells);
    }));
  }

  async function setReplacement(placeholder, original, replacement) {
    const kind = kindByLabel(placeholderLabel(placeholder) || '');
    try {
      await app.cmd('set_replacement', { kind: kind ? kind.name : 'Custom', original, replacement });
      editing = null;
      await load();
    } catch (e) {
      note.fail(e);
    }
  }

  async function saveMapping() {
    try {
      const r = await app.cmd('export_mapping');
      app.save(r.download);
      return true;
    } catch (e) {
      note.fail(e);
      return false;
    }
  }

  async function importMapping() {
    const [file] = await pickFiles({ accept: '.otmap,application/json' });
    if (!file) return;
    let fileEntries = null;
    try {
      fileEntries = JSON.parse(await file.text()).entries;
    } catch (e) {
      fileEntries = null;
    }
    try {
      const before = await app.cmd('mapping');
      const count = await app.upload('import_mapping', [file]);
      await app.continueNumbering();
      const conflicts = mappingConflicts(fileEntries, before);
      const body = [h('p', null, T.imported(count)), h('p', null, T.importBody)];
      if (conflicts.length) {
        body.push(h('p', null, T.conflicts), h('ul', null, ...conflicts.map((c) => h('li', null, `${c.placeholder}：${c.session}（文件中为 ${c.file}）`))));
      }
      await load();
      app.refreshStatus();
      note.clear();
      await ask(T.importTitle, body, [{ label: '好的', value: 'ok', primary: true }]);
    } catch (e) {
      note.fail(e);
    }
  }

  async function clearMapping() {
    const choice = await ask(T.clearTitle, h('p', null, T.clearBody), [
      { label: T.saveMapping, value: 'save' },
      { label: T.clearConfirm, value: 'clear', primary: true },
      { label: T.cancel, value: null },
    ]);
    if (choice === 'save') {
      if (!(await saveMapping())) return;
      return clearMapping();
    }
    if (choice !== 'clear') return;
    try {
      // The numbering goes on after the cleared placeholders: an answer
      // that still holds them must restore to nobody rather than to
      // whoever is masked next.
      await app.cmd('reset_session');
      for (const fn of app.clearListeners) fn();
      await load();
      app.refreshStatus();
      note.say(T.cleared);
    } catch (e) {
      note.fail(e);
    }
  }

  filter.addEventListener('input', draw);
  panel.replaceChildren(
    h('div', { class: 'actionbar' },
      button(T.saveMapping, saveMapping, { class: 'primary' }),
      button(T.importMapping, importMapping, { 'aria-label': T.importMapping + T.tabs.mapping }),
      button(T.clearMapping, clearMapping, { 'aria-label': T.clearMapping + T.tabs.mapping })),
    note.el,
    h('p', { class: 'hint' }, T.idleNote),
    field(T.filter, filter),
    empty,
    h('div', { class: 'table-wrap' },
      h('table', { class: 'rows' },
        h('thead', null, h('tr', null, h('th', null, T.placeholder), h('th', null, T.original), h('th', null, T.replacement))),
        tbody)));
  app.statusListeners.push(() => { if (!panel.hidden) load(); });
  app.resetListeners.push(() => { pairs = []; editing = null; draw(); note.clear(); });
  return { shown: load };
}
