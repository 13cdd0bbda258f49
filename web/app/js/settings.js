// Settings: schemes, kinds by group, style, whitelist, dictionary, custom
// rules with a tester; personal-mode extras.
import { h, button, field, pickFiles, clear, notice, ask } from './dom.js';
import { T } from './strings.js';
import { KINDS, GROUPS, STYLES, KIND_NAMES, applyScheme } from './kinds.js';
import { kindSelect } from './review.js';
import { saveChanged } from './saved.js';

export function buildSettingsScreen(panel, app) {
  let settings = null;
  // The fields as last loaded or saved: a save sends only what differs.
  let baseline = null;
  let baseDict = '';
  let builtin = [];
  const schemesBox = h('div', { class: 'schemes' });
  const kindsBox = h('div', { class: 'kinds' });
  const styleBox = h('fieldset', { class: 'styles' }, h('legend', null, T.style));
  const whitelist = h('textarea', { rows: '4' });
  const dict = h('textarea', { rows: '4' });
  const rulesBox = h('div', { class: 'rules' });
  const schemeName = h('input', { type: 'text' });
  const schemeNameError = h('p', { class: 'field-error', id: 'scheme-name-error', hidden: true });
  const activeScheme = h('p', { class: 'active-scheme', 'aria-live': 'polite' });
  const schemeNotice = notice();
  const saveNotice = notice();
  // The personal mode's two switches, saved with the other settings.
  const autoReport = h('input', { type: 'checkbox' });
  const autoUpdate = h('input', { type: 'checkbox' });

  async function load() {
    try {
      const [sc, s, d] = await Promise.all([app.cmd('schemes'), app.cmd('get_settings'), app.cmd('get_dict')]);
      builtin = sc[0];
      settings = s;
      dict.value = d;
      baseDict = d;
      draw();
      baseline = collect();
      saveNotice.clear();
    } catch (e) {
      saveNotice.fail(e);
    }
  }

  // The scheme named in the settings, and whether the kinds were changed
  // by hand since it was applied.
  function describeActive() {
    const all = [...builtin, ...settings.my_schemes.filter((x) => x && typeof x === 'object')];
    const s = all.find((x) => (x.id ?? x.name) === settings.scheme);
    if (!s) {
      activeScheme.textContent = T.noActiveScheme;
      return;
    }
    const name = String(s.name ?? s.id);
    const on = new Set(Array.isArray(s.kinds) ? s.kinds : []);
    const off = new Set(currentDisabled());
    const same = KIND_NAMES.every((k) => on.has(k) !== off.has(k));
    activeScheme.textContent = same ? T.activeScheme(name) : T.activeSchemeChanged(name);
  }

  function currentDisabled() {
    const boxes = [...kindsBox.querySelectorAll('input[data-kind]')];
    return boxes.length ? boxes.filter((b) => !b.checked).map((b) => b.dataset.kind) : settings.disabled_kinds;
  }

  function draw() {
    const disabled = new Set(settings.disabled_kinds);
    // Schemes: built-in, then the user's own.
    clear(schemesBox);
    const all = [...builtin.map((s) => ({ s, mine: false })), ...settings.my_schemes.filter((s) => s && typeof s === 'object').map((s) => ({ s, mine: true }))];
    for (const { s, mine } of all) {
      const name = String(s.name ?? s.id ?? '');
      const current = settings.scheme === (s.id ?? s.name);
      schemesBox.append(h('div', { class: 'scheme' + (current ? ' current' : ''), 'aria-current': current ? 'true' : null },
        h('strong', null, name, mine ? '（' + T.myScheme + '）' : '', current ? h('span', { class: 'tag current-tag' }, T.current) : null),
        s.desc ? h('p', { class: 'hint' }, String(s.desc)) : null,
        h('div', { class: 'row' },
          button(T.apply, () => applyAndSave(s, name), { 'aria-label': T.apply + name }),
          button(T.exportScheme, () => exportScheme(s), { 'aria-label': T.exportScheme + name }))));
    }
    clear(kindsBox);
    for (const g of GROUPS) {
      const fs = h('fieldset', null, h('legend', null, g.name));
      for (const k of KINDS.filter((x) => x.group === g.id)) {
        const box = h('input', { type: 'checkbox', checked: !disabled.has(k.name), 'data-kind': k.name, onchange: describeActive });
        fs.append(h('label', { class: 'check' }, box, k.label));
      }
      kindsBox.append(fs);
    }
    styleBox.replaceChildren(h('legend', null, T.style), ...STYLES.map((st) => h('label', { class: 'check' },
      h('input', { type: 'radio', name: 'style', value: st.name, checked: settings.style === st.name }),
      st.label, st.restorable ? '' : h('span', { class: 'tag' }, T.notRestorable))));
    // The whitelist is one text, one term a line, as the server keeps it.
    whitelist.value = typeof settings.whitelist === 'string' ? settings.whitelist : '';
    autoReport.checked = settings.auto_report === true;
    autoUpdate.checked = settings.auto_update === true;
    clear(rulesBox);
    for (const r of settings.custom_rules) addRuleRow(r);
    describeActive();
  }

  function addRuleRow(rule) {
    const name = h('input', { type: 'text' });
    const pattern = h('input', { type: 'text', spellcheck: false });
    const kind = kindSelect(T.ruleKind, rule.kind || 'Custom');
    name.value = rule.name || '';
    pattern.value = rule.pattern || '';
    const error = h('p', { class: 'field-error', id: 'rule-error-' + Math.random().toString(36).slice(2, 10), hidden: true });
    pattern.setAttribute('aria-describedby', error.id);
    const row = h('div', { class: 'rule' },
      h('div', { class: 'row' }, field(T.ruleName, name), field(T.rulePattern, pattern), field(T.ruleKind, kind),
        button(T.removeRule, () => row.remove())),
      error);
    rulesBox.append(row);
  }

  // A refused pattern's reason, under its own field.
  function showRuleErrors(refused, rows) {
    rows.forEach((row, i) => {
      const found = refused.find(([k]) => k === i);
      const error = row.querySelector('.field-error');
      const pattern = row.querySelectorAll('input')[1];
      error.hidden = !found;
      error.textContent = found ? T.ruleError(i, found[1]) : '';
      if (found) pattern.setAttribute('aria-invalid', 'true');
      else pattern.removeAttribute('aria-invalid');
    });
  }

  function collect() {
    const kinds = [...kindsBox.querySelectorAll('input[data-kind]')];
    const style = styleBox.querySelector('input[name=style]:checked');
    return {
      ...settings,
      disabled_kinds: kinds.filter((b) => !b.checked).map((b) => b.dataset.kind),
      known_kinds: KIND_NAMES.slice(),
      style: style ? style.value : settings.style,
      whitelist: whitelist.value,
      ...(app.personal ? { auto_report: autoReport.checked, auto_update: autoUpdate.checked } : {}),
      custom_rules: [...rulesBox.querySelectorAll('.rule')].map((row) => {
        const [name, pattern] = row.querySelectorAll('input');
        return { name: name.value.trim(), pattern: pattern.value, kind: row.querySelector('select').value };
      }).filter((r) => r.pattern),
    };
  }

  async function store(next, withDict) {
    const done = await saveChanged(app, baseline, next, withDict ? { mine: dict.value, base: baseDict } : null);
    settings = done.settings;
    if (withDict) dict.value = baseDict = done.dict;
    draw();
    baseline = collect();
  }

  async function save() {
    const next = collect();
    // Rows are matched to the patterns sent: rows without a pattern are not.
    const rows = [...rulesBox.querySelectorAll('.rule')].filter((row) => row.querySelectorAll('input')[1].value);
    try {
      const refused = await app.cmd('check_rules', { patterns: next.custom_rules.map((r) => r.pattern) });
      showRuleErrors(refused, rows);
      if (refused.length) {
        saveNotice.say(T.ruleError(refused[0][0], refused[0][1]), true);
        rows[refused[0][0]]?.querySelectorAll('input')[1].focus();
        return;
      }
      await store(next, true);
      saveNotice.say(T.saved);
      describeActive();
      app.refreshStatus();
    } catch (e) {
      saveNotice.fail(e);
    }
  }

  async function applyAndSave(scheme, name) {
    try {
      await store(applyScheme(collect(), scheme));
      draw();
      schemeNotice.say(T.applied(name));
    } catch (e) {
      schemeNotice.fail(e);
    }
  }

  function nameError(message) {
    schemeNameError.textContent = message || '';
    schemeNameError.hidden = !message;
    if (message) schemeName.setAttribute('aria-invalid', 'true');
    else schemeName.removeAttribute('aria-invalid');
  }

  async function saveAsMine() {
    const name = schemeName.value.trim();
    if (!name) {
      nameError(T.needSchemeName);
      schemeName.focus();
      return;
    }
    nameError('');
    const cur = collect();
    const off = new Set(cur.disabled_kinds);
    const mine = { name, kinds: KIND_NAMES.filter((k) => !off.has(k)), style: cur.style };
    try {
      await store({ ...cur, scheme: name, my_schemes: [...cur.my_schemes.filter((s) => s?.name !== name), mine] });
      schemeName.value = '';
      draw();
      schemeNotice.say(T.applied(name));
    } catch (e) {
      schemeNotice.fail(e);
    }
  }

  async function exportScheme(scheme) {
    try {
      app.save((await app.cmd('export_scheme', { scheme })).download);
      schemeNotice.clear();
    } catch (e) {
      schemeNotice.fail(e);
    }
  }

  async function importScheme() {
    const [file] = await pickFiles({ accept: '.otscheme,application/json' });
    if (!file) return;
    try {
      const s = await app.upload('import_scheme', [file]);
      const known = new Set(KIND_NAMES);
      const mine = { ...s, name: typeof s.name === 'string' ? s.name : file.name.replace(/\.otscheme$/i, ''), kinds: (Array.isArray(s.kinds) ? s.kinds : []).filter((k) => known.has(k)) };
      const cur = collect();
      await store({ ...cur, my_schemes: [...cur.my_schemes.filter((x) => x?.name !== mine.name), mine] });
      draw();
      schemeNotice.say(T.schemeImported(mine.name));
    } catch (e) {
      schemeNotice.fail(e);
    }
  }

  // Rule tester.
  const testPattern = h('input', { type: 'text', spellcheck: false });
  const testText = h('textarea', { rows: '2' });
  const testOut = h('p', { class: 'hint', 'aria-live': 'polite' });
  async function test() {
    try {
      testOut.textContent = T.matches(await app.cmd('test_rule', { pattern: testPattern.value, text: testText.value }));
    } catch (e) {
      testOut.textContent = e.message;
    }
  }

  panel.replaceChildren(
    h('div', { class: 'settings' },
      h('section', null, h('h2', null, T.schemes), activeScheme, schemesBox,
        h('div', { class: 'row' }, field(T.schemeName, schemeName), button(T.saveAsMine, saveAsMine), button(T.importScheme, importScheme)),
        schemeNameError, schemeNotice.el),
      h('section', null, h('h2', null, T.kinds), kindsBox),
      h('section', null, styleBox),
      h('section', null, h('h2', null, T.whitelist), field(T.whitelist, whitelist, T.whitelistHint)),
      h('section', null, h('h2', null, T.dict), field(T.dict, dict, T.dictHint)),
      h('section', null, h('h2', null, T.rules), rulesBox, button(T.addRule, () => addRuleRow({})),
        h('h3', null, T.tester), field(T.rulePattern, testPattern), field(T.testText, testText), button(T.test, test), testOut),
      app.personal ? personalSection(app, autoReport, autoUpdate) : null,
      h('div', { class: 'actionbar sticky' }, button(T.saveSettings, save, { class: 'primary' }), saveNotice.el)));
  schemeName.setAttribute('aria-describedby', schemeNameError.id);
  return { shown: load };
}

function personalSection(app, autoReport, autoUpdate) {
  const message = h('textarea', { rows: '3' });
  const contact = h('input', { type: 'text' });
  const out = h('p', { class: 'hint', 'aria-live': 'polite' });
  const sentIds = [];
  const run = (fn) => async () => {
    try {
      out.textContent = await fn();
    } catch (e) {
      out.textContent = e.message;
    }
  };
  app.on('update-progress', (v) => {
    if (Array.isArray(v)) out.textContent = T.updateProgress(v[0], v[1]);
  });
  const switchRow = (box, label, hint) => {
    box.id = box.id || 'f' + Math.random().toString(36).slice(2, 10);
    const hintEl = h('p', { class: 'hint', id: box.id + '-hint' }, hint);
    box.setAttribute('aria-describedby', hintEl.id);
    return h('div', { class: 'field' }, h('label', { class: 'check' }, box, label), hintEl);
  };
  return h('section', null, h('h2', null, T.personal),
    switchRow(autoReport, T.autoReport, T.autoReportHint),
    switchRow(autoUpdate, T.autoUpdate, T.autoUpdateHint),
    field(T.feedback, message, T.feedbackHint), field(T.contact, contact),
    h('div', { class: 'row' },
      button(T.sendFeedback, run(async () => {
        // The user sees the text as it will leave, masked on this computer,
        // and sends it from there; the server masks it again the same way.
        const text = message.value;
        if (!text.trim()) return T.needText;
        out.textContent = T.feedbackMasking;
        const shown = await app.cmd('preview_report', { message: text });
        const body = [h('p', null, T.feedbackPreviewBody), h('div', { class: 'preview-text report-preview' }, shown.message)];
        if (contact.value) body.push(h('p', null, T.feedbackContactSent(contact.value)));
        const choice = await ask(T.feedbackPreviewTitle, body, [
          { label: T.feedbackSend, value: 'send', primary: true },
          { label: T.feedbackBack, value: null },
        ]);
        if (choice !== 'send') {
          message.focus();
          return T.feedbackNotSent;
        }
        const r = await app.cmd('report_error', { message: text, kind: 'feedback', contact: contact.value });
        if (r && Number.isInteger(r.id)) sentIds.push(r.id);
        return T.sent;
      })),
      button(T.reportStatus, run(async () => JSON.stringify(await app.cmd('report_status', { ids: sentIds })))),
      button(T.openLogs, run(async () => { await app.cmd('reveal_log'); return ''; })),
      button(T.checkUpdate, run(async () => {
        const u = await app.cmd('check_update');
        return u ? T.newVersion(u.version) : T.noUpdate;
      })),
      button(T.installUpdate, run(async () => app.cmd('install_update')))),
    out);
}

// With automatic update checks on (personal mode), one check when the page
// opens; a newer version is said in the page's notice.
export async function checkUpdateOnOpen(app) {
  if (!app.personal) return;
  try {
    const settings = await app.cmd('get_settings');
    if (!settings || settings.auto_update !== true) return;
    const update = await app.cmd('check_update');
    if (update && update.version) app.say(T.updateAvailable(update.version));
  } catch {
    // An unreachable update service is no news for the user here; the
    // button in the settings says why.
  }
}
