// The text screen: paste, detect, review, preview, commit, copy; beside it
// an AI answer is restored.
import { h, button, field, copyText } from './dom.js';
import { Review } from './review.js';
import { T } from './strings.js';
import { KINDS } from './kinds.js';
import { wellFormed, wireSpans, unresolvedPlaceholders } from './spans.js';

export function buildTextScreen(panel, app) {
  const source = h('textarea', { rows: '10', placeholder: T.sourceHint, spellcheck: false });
  const view = h('div', { class: 'view', tabindex: '0', role: 'document', 'aria-label': T.source, hidden: true });
  const findings = h('aside', { class: 'findings', 'aria-label': T.findings });
  const review = new Review({ view, panel: findings, notify: (m) => app.say(m) });
  const output = h('textarea', { rows: '6', readonly: true, 'aria-label': T.result });
  const outputNote = h('p', { class: 'hint', 'aria-live': 'polite' });
  let detected = false;

  function editing(on) {
    source.hidden = !on;
    view.hidden = on;
    editBtn.hidden = on;
  }

  async function detect() {
    const text = wellFormed(source.value);
    if (!text) {
      app.say(T.needText);
      source.focus();
      return;
    }
    detectBtn.disabled = true;
    outputNote.textContent = T.detecting;
    try {
      const spans = await app.cmd('detect', { text });
      review.setText(text);
      review.setSpans(spans);
      detected = true;
      editing(false);
      outputNote.textContent = '';
      app.say('');
    } catch (e) {
      outputNote.textContent = '';
      app.fail(e);
    } finally {
      detectBtn.disabled = false;
    }
  }

  function requireDetected() {
    if (!detected) {
      app.say(T.needDetect);
      return false;
    }
    return true;
  }

  async function preview() {
    if (!requireDetected()) return;
    try {
      const r = await app.cmd('preview', { text: review.text, spans: wireSpans(review.spans) });
      output.value = r.masked;
      outputNote.textContent = T.previewNote;
    } catch (e) {
      app.fail(e);
    }
  }

  async function commit() {
    if (!requireDetected()) return;
    try {
      output.value = await app.cmd('commit', { text: review.text, spans: wireSpans(review.spans) });
      const s = await app.refreshStatus();
      outputNote.textContent = T.committedNote(s ? s.mapping_count : 0);
    } catch (e) {
      app.fail(e);
    }
  }

  async function copy(area, note) {
    const ok = await copyText(area.value);
    note.textContent = ok ? T.copied : T.copyFailed;
  }

  // Editing the text drops its findings: they belong to the text they were
  // found in.
  source.addEventListener('input', () => {
    if (detected) {
      detected = false;
      review.setText('');
      outputNote.textContent = T.editedNotice;
    }
  });

  const detectBtn = button(T.detect, detect, { class: 'primary' });
  const editBtn = button(T.editSource, () => {
    editing(true);
    source.focus();
  }, { hidden: true });

  // Restoring an answer.
  const answer = h('textarea', { rows: '5', placeholder: T.answerHint, spellcheck: false });
  const restored = h('textarea', { rows: '5', readonly: true, 'aria-label': T.restored });
  const restoreNote = h('p', { class: 'hint', 'aria-live': 'polite' });
  async function restore() {
    const text = wellFormed(answer.value);
    if (!text) {
      app.say(T.needText);
      return;
    }
    try {
      restored.value = await app.cmd('restore', { text });
      const left = unresolvedPlaceholders(restored.value, KINDS.map((k) => k.label));
      restoreNote.textContent = left.length ? T.unresolved(left) : '';
      restoreNote.classList.toggle('warn', left.length > 0);
    } catch (e) {
      app.fail(e);
    }
  }

  panel.replaceChildren(
    h('div', { class: 'work' },
      h('div', { class: 'main-col' },
        field(T.source, source),
        view,
        h('div', { class: 'actionbar' },
          detectBtn, editBtn,
          button(T.preview, preview),
          button(T.commit, commit, { class: 'primary' }),
          button(T.copy, () => copy(output, outputNote), { 'aria-label': T.copy + T.result })),
        field(T.result, output),
        outputNote,
        h('section', { class: 'restore', 'aria-label': T.restore },
          field(T.answer, answer),
          h('div', { class: 'actionbar' },
            button(T.restore, restore, { class: 'primary' }),
            button(T.copy, () => copy(restored, restoreNote), { 'aria-label': T.copy + T.restored })),
          field(T.restored, restored),
          restoreNote)),
      findings));
  output.removeAttribute('aria-label');
  restored.removeAttribute('aria-label');
  return { shown() {} };
}
